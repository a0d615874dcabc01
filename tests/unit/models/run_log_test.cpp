// The run log: where it lives, its header and footer around each run, and that a log which cannot be
// written costs the run nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "hex/TextLines.h"
#include "models/AboutBox.h"
#include "models/RunLog.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

using Lines = std::vector<std::string>;

// Sets an environment variable for the scope, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
    ::tzset();
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
    ::tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RunLog, DefaultPathFollowsTheStateFolder) {
  struct Case {
    const char* xdg_state_home;
    const char* home;
    std::string path;
  };
  const Case cases[] = {
      {"/srv/state", "/home/ada", "/srv/state/orbex-updater/runs.log"},
      {nullptr, "/home/ada", "/home/ada/.local/state/orbex-updater/runs.log"},
      {"relative/state", "/home/ada",
       "/home/ada/.local/state/orbex-updater/runs.log"},  // only absolute counts
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg_state_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(RunLog::DefaultPath(), c.path);
  }
}

TEST(RunLog, EachRunBetweenItsHeaderAndFooter) {
  const test::ScratchDir scratch("run_log");
  ScopedEnv xdg("XDG_STATE_HOME", (scratch.Path() / "state").c_str());
  ScopedEnv tz("TZ", "UTC");
  // 2024-03-05 14:07:09 UTC, one second more at each reading.
  std::time_t now = 1709647629;
  RunLog log(RunLog::DefaultPath(), [&now] { return std::chrono::system_clock::from_time_t(now++); });
  const RunLogHeader header{
      "Update", "Talvenor Orbex Updater 1.20.0.0", "/pkg", "/pkg/script.ini", "COM3 (/dev/ttyUSB0)", "Auto"};

  log.Write("status", "before any run");  // outside a run: not logged
  log.Begin(header);
  log.Write("status", "Synchronize...");
  log.Write("error", std::string("ID Number : \x1b[2J") + '\x7f');  // device text, escaped
  log.End("Failed", 83'200);
  log.Begin({"Read Id", "Talvenor Orbex Updater 1.20.0.0", "/pkg", "/pkg/readid.ini",
             "LAN 10.0.0.7:10600 (UDP)", "Manual"});
  log.End("Completed", 0);

  const std::string path = (scratch.Path() / "state/orbex-updater/runs.log").string();
  EXPECT_EQ(log.Path(), path);
  const Lines expected = {
      "=== 2024-03-05 14:07:09  Update  Talvenor Orbex Updater 1.20.0.0",
      "package: /pkg",
      "script:  /pkg/script.ini",
      "link:    COM3 (/dev/ttyUSB0)",
      "mode:    Auto",
      "14:07:10 status: Synchronize...",
      "14:07:11 error: ID Number : \\x1B[2J\\x7F",
      "=== Failed after 1:23",
      "",
      "=== 2024-03-05 14:07:12  Read Id  Talvenor Orbex Updater 1.20.0.0",
      "package: /pkg",
      "script:  /pkg/readid.ini",
      "link:    LAN 10.0.0.7:10600 (UDP)",
      "mode:    Manual",
      "=== Completed after 0:00",
      "",
  };
  EXPECT_EQ(*hex::ReadTextLines(path), expected);
  // The folder the log made is its owner's alone.
  struct stat info {};
  ASSERT_EQ(::stat((scratch.Path() / "state/orbex-updater").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(RunLog, AFolderThatCannotBeMadeIsNoError) {
  const test::ScratchDir scratch("run_log_blocked");
  scratch.Write("state", "a file where the folder should be");
  RunLog log((scratch.Path() / "state/orbex-updater/runs.log").string());
  log.Begin({"Update", "v", "/pkg", "/pkg/script.ini", "COM1", "Auto"});
  log.Write("status", "Synchronize...");
  log.End("Completed", 1000);
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "state/orbex-updater"));
}

TEST(RunLog, TheAboutBoxSaysWhereItIs) {
  ScopedEnv home("HOME", "/home/ada");
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ada/.local/state/orbex-updater/runs.log", "Run log : ~/.local/state/orbex-updater/runs.log"},
      {"/home/adam/state/orbex-updater/runs.log", "Run log : /home/adam/state/orbex-updater/runs.log"},
      {"/srv/state/orbex-updater/runs.log", "Run log : /srv/state/orbex-updater/runs.log"},
      {"", ""},  // no log
  };
  for (const auto& [path, line] : cases) EXPECT_EQ(AboutBox("1.2", path).RunLogLine(), line) << path;
}

TEST(RunLog, DurationText) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0:00"},      {499, "0:00"},          {500, "0:01"}, {4000, "0:04"},
      {83'200, "1:23"}, {3'723'000, "1:02:03"}, {-5, "0:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(DurationText(ms), text) << ms;
}

}  // namespace
}  // namespace orbex
