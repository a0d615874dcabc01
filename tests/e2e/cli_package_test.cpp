// Which package orbex-updater-cli plays when no --base-dir names it: the folder of the script
// given, else the last package the window opened, else none; and a whole update from a package
// folder the user cannot write, which the run leaves as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The files and folders under `folder`, with their sizes and rights.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> listing;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    listing.push_back(entry.path().string() + " " + std::to_string(info.st_size) + " " +
                      std::to_string(info.st_mode) + " " + std::to_string(info.st_mtime));
  }
  std::sort(listing.begin(), listing.end());
  return listing;
}

TEST(CliPackage, ChosenWithoutBaseDir) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  const std::string config = dir / "config";
  fs::create_directories(config + "/orbex-updater");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string recent;  // the window's list of recent packages
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      // The card scripts are found beside the script given, not beside the program.
      {"the script's folder",
       {package + "/script.ini", "--check"},
       "",
       0,
       "Seal: Not sealed\nNo problems: 3 scripts, 5 files checked.\n",
       ""},
      {"a folder in the script's place",
       {package, "--check"},
       "",
       0,
       "Seal: Not sealed\nNo problems: 3 scripts, 5 files checked.\n",
       ""},
      {"the last package the window opened",
       {"--check"},
       dir / "gone\n" + package + "\n",
       0,
       "Seal: Not sealed\nNo problems: 3 scripts, 5 files checked.\n",
       ""},
      {"none",
       {"--check"},
       "",
       2,
       "",
       "orbex-updater-cli: no update package: name its folder with --base-dir DIR, or its main script\n"},
      {"none needed to list the ports", {"--list-ports", "--json"}, "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(config + "/orbex-updater/recent-packages", c.recent);
    const CliRun run = RunCli(c.args, dir, 30s, {"/usr/bin/env", "XDG_CONFIG_HOME=" + config});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.args.front() != "--list-ports") {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
  }
}

// As root every folder can be written, so the run goes to an unprivileged user; nothing when that
// cannot be arranged here.
std::optional<std::vector<std::string>> AsUserWhoCannotWrite(const std::string& folder, const TempDir& dir) {
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  // The user can reach the folder and cannot write it.
  std::vector<std::string> probe = prefix;
  probe.insert(probe.end(), {"/bin/sh", "-c", "test -r \"$0\" && ! test -w \"$0\"", folder});
  Process check(probe, dir / "probe.out", dir / "probe.err");
  if (check.Wait(10s) != 0) return std::nullopt;
  prefix.insert(prefix.end(),
                {"/usr/bin/env", "HOME=" + dir / "home", "XDG_CONFIG_HOME=" + dir / "home/.config"});
  return prefix;
}

// A copy of the sample package no one may write, until the test is done.
class ReadOnlyPackage {
 public:
  explicit ReadOnlyPackage(const TempDir& dir) : path_(CopyPackage(dir.Path())) { SetWritable(false); }
  ~ReadOnlyPackage() { SetWritable(true); }
  ReadOnlyPackage(const ReadOnlyPackage&) = delete;
  ReadOnlyPackage& operator=(const ReadOnlyPackage&) = delete;
  const std::string& Path() const { return path_; }

 private:
  void SetWritable(bool writable) {
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_))
      fs::permissions(entry.path(), writable ? fs::perms::owner_write : write, how);
    fs::permissions(path_, writable ? fs::perms::owner_write : write, how);
  }
  std::string path_;
};

TEST(CliPackage, UpdateFromAFolderTheUserCannotWrite) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const ReadOnlyPackage read_only(dir);
  const std::string& package = read_only.Path();
  const std::optional<std::vector<std::string>> prefix = AsUserWhoCannotWrite(package, dir);
  if (!prefix) GTEST_SKIP() << "needs a user who can read the package and cannot write it (as root: setpriv)";
  const std::vector<std::string> before = Listing(package);

  Simulator device(Transport::kTcp, {}, dir);
  std::vector<std::string> args{package + "/script.ini", "--timeout", "5"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  const CliRun run = RunCli(args, dir, 60s, *prefix);
  ASSERT_TRUE(device.Stop());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Program operation completed\n")) << run.out;
  EXPECT_EQ(HexImage(device.StateDir() + "/psd0.hex"), HexImage(package + "/MB/PSD_BANK0.HEX"));
  EXPECT_EQ(Listing(package), before);
}

}  // namespace
}  // namespace orbex::e2e
