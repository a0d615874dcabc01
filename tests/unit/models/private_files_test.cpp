// The files the updater keeps for its user under the XDG folders (the run log, the station's link
// list): the user's alone, whatever rights their folder and file had, and never written through a
// symbolic link in the file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "hex/TextLines.h"
#include "models/RunLog.h"
#include "models/StationLinks.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;

// Pairs a file's name with a call that has its production writer write that file at a given path,
// so both tests below run the same body for each file.
struct Writer {
  const char* name;
  std::function<void(const std::string& path)> write;
};

const Writer kWriters[] = {
    {"runs.log",
     [](const std::string& path) {
       RunLog log(path);
       log.Begin({"Update", "v", "/pkg", "/pkg/script.ini", "COM1", "Auto", ""});
       log.End({"completed", 0x1231, false, std::nullopt, 1000});
     }},
    {"station-links",
     [](const std::string& path) {
       std::string error;
       const LinkSettings link{.type = ConnectionType::kSerial,
                               .serial_port = "COM3",
                               .remote_address = "",
                               .remote_port = 0,
                               .local_port = 0,
                               .com_devices = {}};
       // The error text is not looked at: the tests judge a writer only by what it leaves on disk.
       SaveStationLinks(path, {link}, {}, error);
     }},
};

// Follows symbolic links, as stat does. The mask keeps the setuid, setgid and sticky bits too, so
// a stray one fails the comparison. If stat fails, the test is marked failed and the zeroed struct
// gives 0.
mode_t RightsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFiles, FolderAndFileAreTheUsersAlone) {
  struct Case {
    const char* name;
    std::optional<mode_t> folder;  // the folder's rights before; nothing: no folder yet
    std::optional<mode_t> file;    // the file's rights before; nothing: no file yet
  };
  // A file's rights are given only together with a folder's, since the file is laid down inside
  // that folder.
  const Case cases[] = {
      {"made new", std::nullopt, std::nullopt},
      {"folder found open to others", 0755, std::nullopt},
      {"folder and file found open to others", 0755, 0644},
      {"file found readable by all", 0700, 0666},
  };
  for (const Writer& writer : kWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.name) + ", " + c.name);
      // Made afresh for each case, so no case starts with a folder or file that an earlier one
      // left.
      const test::ScratchDir scratch("private_files");
      const fs::path folder = scratch.Path() / "xdg" / "orbex-updater";
      const fs::path file = folder / writer.name;
      if (c.folder) {
        fs::create_directories(folder);
        // Set by chmod because the rights given at creation are cut by the umask; 0755 here is
        // exactly 0755.
        ASSERT_EQ(::chmod(folder.c_str(), *c.folder), 0);
      }
      if (c.file) {
        scratch.Write("xdg/orbex-updater/" + std::string(writer.name), "# earlier\n");
        ASSERT_EQ(::chmod(file.c_str(), *c.file), 0);
      }
      writer.write(file.string());
      EXPECT_EQ(RightsOf(folder), 0700u);
      EXPECT_EQ(RightsOf(file), 0600u);
      // In the cases that start without a file, this shows that content was written, which the
      // rights alone would not.
      EXPECT_GT(fs::file_size(file), 0u);
    }
  }
}

TEST(PrivateFiles, ASymbolicLinkInTheFilesPlaceIsNotFollowed) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const test::ScratchDir scratch("private_files_link");
    const std::string bytes = "export PATH=/usr/bin\n";
    scratch.Write("bashrc", bytes);
    fs::create_directories(scratch.Path() / "xdg" / "orbex-updater");
    const fs::path file = scratch.Path() / "xdg" / "orbex-updater" / writer.name;
    fs::create_symlink(scratch.Path() / "bashrc", file);
    writer.write(file.string());
    // Comparing the whole content catches an append as well as a truncation through the link.
    EXPECT_EQ(hex::ReadFileBytes((scratch.Path() / "bashrc").string()), bytes);
    // is_symlink looks at the link itself, so a writer that renamed a new file over it would fail
    // here.
    EXPECT_TRUE(fs::is_symlink(file));
    // A chmod through the link would reach this file and show as 0600.
    EXPECT_EQ(RightsOf(scratch.Path() / "bashrc"), 0644u);
  }
}

}  // namespace
}  // namespace orbex
