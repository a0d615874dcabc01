// Which package a program opens (ChoosePackage), the list of recent packages the windows keep, and
// how the Package menu shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hex/TextLines.h"
#include "models/PackageChooser.h"
#include "models/PathTexts.h"
#include "models/RecentPackages.h"
#include "run/BaseFolder.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;

// Folders of a scratch tree: "pkg" holds script.ini, "program" holds a copy of the program with
// its package, "bare" holds nothing; "gone" is not there.
struct Tree {
  test::ScratchDir dir{"choose_package"};
  Tree() {
    for (const char* folder : {"pkg", "program", "bare"}) fs::create_directories(dir.Path() / folder);
    dir.Write("pkg/script.ini", "");
    dir.Write("program/script.ini", "");
  }
  std::string operator/(const std::string& name) const { return (dir.Path() / name).string(); }
};

TEST(ChoosePackage, InItsOrder) {
  const Tree t;
  struct Case {
    const char* name;
    PackageClues clues;
    PackageChoice chosen;
  };
  const std::string bare = t / "bare";
  const std::string program = t / "program";
  const Case cases[] = {
      {"--base-dir first, the script kept as given",
       {t / "bare/", t / "pkg/script.ini", program, {t / "pkg"}},
       {bare, t / "pkg/script.ini", PackageSource::kBaseDir}},
      {"a script: its folder",
       {"", t / "pkg/service.ini", program, {bare}},
       {t / "pkg", t / "pkg/service.ini", PackageSource::kArgument}},
      {"a script in the current folder",
       {"", "script.ini", program, {}},
       {".", "script.ini", PackageSource::kArgument}},
      {"a folder in the script's place",
       {"", t / "pkg/", program, {bare}},
       {t / "pkg", std::nullopt, PackageSource::kArgument}},
      {"the program's folder holding script.ini",
       {"", std::nullopt, program, {bare}},
       {program, std::nullopt, PackageSource::kProgramFolder}},
      {"a program's folder without script.ini: the last package still there",
       {"", std::nullopt, bare, {t / "gone", t / "pkg", bare}},
       {t / "pkg", std::nullopt, PackageSource::kRecent}},
      {"none", {"", std::nullopt, bare, {t / "gone"}}, {"", std::nullopt, PackageSource::kNone}},
      {"an empty script is none", {"", "", "", {}}, {"", std::nullopt, PackageSource::kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageChoice chosen = ChoosePackage(c.clues);
    EXPECT_EQ(chosen.folder, c.chosen.folder);
    EXPECT_EQ(chosen.script, c.chosen.script);
    EXPECT_EQ(chosen.source, c.chosen.source);
  }
}

std::vector<std::string> ListAt(const std::string& path) {
  return hex::ReadTextLines(path).value_or(std::vector<std::string>{});
}

// The list: most recent first, once each, at most five, absolute; kept 0600 in a 0700 folder,
// never through a symbolic link; a folder not there now stays in it.
TEST(RecentPackages, MostRecentFirstAtMostFive) {
  const test::ScratchDir dir("recent_packages");
  const std::string path = (dir.Path() / "config/orbex-updater/recent-packages").string();
  RecentPackages recent(path);
  EXPECT_TRUE(recent.Folders().empty());
  std::vector<std::string> all;
  for (int i = 1; i <= 6; ++i) all.push_back((dir.Path() / ("p" + std::to_string(i))).string());
  for (const std::string& folder : all) EXPECT_EQ(recent.Add(folder), "");
  const std::vector<std::string> newest_five{all[5], all[4], all[3], all[2], all[1]};
  EXPECT_EQ(recent.Folders(), newest_five);
  EXPECT_EQ(ListAt(path), newest_five);
  // Opened again: first, and not twice; a relative folder is made absolute.
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  EXPECT_EQ(recent.Add("./p3/"), "");
  fs::current_path(before);
  EXPECT_EQ(RecentPackages(path).Folders(),
            (std::vector<std::string>{all[2], all[5], all[4], all[3], all[1]}));

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A name that cannot be a line is refused; the list stays as it was.
  EXPECT_NE(recent.Add(all[0] + "\nx"), "");
  EXPECT_EQ(ListAt(path).front(), all[2]);
}

TEST(RecentPackages, ReadsOnlyAbsoluteFoldersOnce) {
  const test::ScratchDir dir("recent_read");
  dir.Write("list", "/a\r\nrelative\n\n/b\n/a\n/c\n/d\n/e\n/f\n");
  EXPECT_EQ(RecentPackages((dir.Path() / "list").string()).Folders(),
            (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e"}));
  EXPECT_TRUE(RecentPackages("").Folders().empty());
}

TEST(RecentPackages, NeverWrittenThroughASymbolicLink) {
  const test::ScratchDir dir("recent_link");
  dir.Write("target", "keep\n");
  fs::create_symlink(dir.Path() / "target", dir.Path() / "list");
  RecentPackages recent((dir.Path() / "list").string());
  EXPECT_NE(recent.Add("/pkg"), "");
  EXPECT_EQ(hex::ReadFileBytes((dir.Path() / "target").string()), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "list"));
}

TEST(RecentPackages, DefaultPathFollowsXdgConfigHome) {
  const test::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
  EXPECT_EQ(RecentPackages::DefaultPath(), "/x/config/orbex-updater/recent-packages");
  const test::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
  const test::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(RecentPackages::DefaultPath(), "/home/u/.config/orbex-updater/recent-packages");
}

// The menu: "&N" and the path shown from the user's home, escaped, '&' doubled, its middle left
// out when long; a folder not there greyed; items past the list hidden.
TEST(PackageChooser, ShowsTheRecentList) {
  const test::ScratchDir dir("chooser");
  const test::ScopedEnv home("HOME", dir.Path().string());
  const std::string there = (dir.Path() / "R&D pkg").string();
  const std::string long_name = (dir.Path() / std::string(70, 'x')).string();
  fs::create_directories(there);
  fs::create_directories(long_name);
  const std::string list = (dir.Path() / "list").string();
  RecentPackages(list).Add("/media/stick\x01/gone");
  RecentPackages(list).Add(long_name);
  RecentPackages(list).Add(there);

  PackageChooser chooser(list);
  struct Shown {
    std::string caption;
    bool enabled;
  };
  const Shown shown[] = {
      {"&1 ~/R&&D pkg", true},
      // 72 characters cut to 60: 28 before the "...", 29 after.
      {"&2 ~/" + std::string(26, 'x') + "..." + std::string(29, 'x'), true},
      {"&3 /media/stick\\x01/gone (not found)", false},
  };
  for (size_t i = 0; i < chooser.recent_items.size(); ++i) {
    SCOPED_TRACE(i);
    const MenuItemModel& item = chooser.recent_items[i];
    EXPECT_EQ(item.Visible(), i < std::size(shown));
    if (i >= std::size(shown)) continue;
    EXPECT_EQ(item.Caption(), shown[i].caption);
    EXPECT_EQ(item.Enabled(), shown[i].enabled);
  }
  EXPECT_EQ(chooser.RecentChoice(0)->folder, there);
  EXPECT_FALSE(chooser.RecentChoice(2));  // not there
  EXPECT_FALSE(chooser.RecentChoice(3));  // past the list

  // Another window opened a package meanwhile: the menu shows it as it opens.
  RecentPackages(list).Add(long_name);
  chooser.RefreshRecent();
  EXPECT_EQ(chooser.RecentFolders().front(), long_name);
}

TEST(PathTexts, ShownAndElided) {
  struct Case {
    std::string path, home, shown;
  };
  const Case cases[] = {
      {"/home/u/pkg", "/home/u", "~/pkg"},
      {"/home/u", "/home/u/", "~"},
      {"/home/user2/pkg", "/home/u", "/home/user2/pkg"},
      {"/media/\xff\x1b[2J/\xc3\xa9t\xc3\xa9", "", "/media/\\xFF\\x1B[2J/\xc3\xa9t\xc3\xa9"},
      {"/x", "/", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownPath(c.path, c.home), c.shown) << c.path;

  EXPECT_EQ(ElidedMiddle("/short", 10), "/short");
  EXPECT_EQ(ElidedMiddle("/media/stick/package", 10), "/me...kage");
  // Counted in characters, cut between them.
  EXPECT_EQ(ElidedMiddle("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5), "\xc3\xa9...\xc3\xa9");
}

}  // namespace
}  // namespace orbex
