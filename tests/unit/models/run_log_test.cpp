// The run log: where it lives, its header and footer around each run, and that a log which cannot be
// written costs the run nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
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
  // A null value unsets the variable. The old value is copied into a string first, because setenv
  // may invalidate the pointer that getenv returned. tzset makes a changed TZ count for local time
  // at once.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
    ::tzset();
  }
  // A variable that was not set before is unset again rather than left empty.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
    ::tzset();
  }
  // A copy would put the old value back a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RunLog, DefaultPathFollowsTheStateFolder) {
  struct Case {
    const char* xdg_state_home;
    const char* home;
    std::string path;
  };
  // Each case sets both variables, null meaning unset, so the result never depends on the
  // environment the test runs in. With neither set there is no path at all, and the result is
  // empty.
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
  // The temporary path lives until the end of this statement, which is long enough because setenv
  // copies the value.
  ScopedEnv xdg("XDG_STATE_HOME", (scratch.Path() / "state").c_str());
  // Keeps the expected stamps independent of the machine's time zone.
  ScopedEnv tz("TZ", "UTC");
  // 2024-03-05 14:07:09.250 UTC, one second more at each reading.
  auto now = std::chrono::system_clock::from_time_t(1709647629) + std::chrono::milliseconds(250);
  // Hands out the current value and then moves it on. Both logs share it by reference, so the
  // stamps number the readings: 16 lines run from 14:07:09 to 14:07:24, one reading each, and the
  // dropped line below takes none.
  const RunLog::Clock clock = [&now] { return std::exchange(now, now + std::chrono::seconds(1)); };
  RunLog log(RunLog::DefaultPath(), clock);
  RunLog row(RunLog::DefaultPath(), clock, "10.0.0.7:10600 (UDP)");  // a station row's runs

  log.Write("status", "before any run");  // outside a run: not logged
  log.Begin({"Update", "Talvenor Orbex Updater 1.20.0.0", "/pkg", "/pkg/script.ini", "COM3 (/dev/ttyUSB0)",
             "Auto", "Not sealed"});
  log.Write("status", "Synchronize...");
  log.Write("error", std::string("ID Number : \x1b[2J") + '\x7f');  // device text, escaped
  // 83,200 ms is 83 whole seconds, shown as 1:23, and the device number is padded to four hex
  // digits, 0AB1.
  log.End({"error", 0x0AB1, true, std::nullopt, 83'200});
  // The empty last field writes no seal line, so the one expected at 14:07:23 comes from the Write
  // that follows.
  row.Begin({"Read Id", "Talvenor Orbex Updater 1.20.0.0", "/pkg", "/pkg/readid.ini", "10.0.0.7:10600 (UDP)",
             "Read Id", ""});
  row.Write("seal", "Sealed by 1234ABCD (line 3)");  // known once the run has read its package
  // Device 0 is shown as "none"; a missing device, as in the "clean" footer tested further down,
  // drops that part instead.
  row.End({"completed", 0, false, std::nullopt, 0});

  const std::string path = (scratch.Path() / "state/orbex-updater/runs.log").string();
  EXPECT_EQ(log.Path(), path);
  const Lines expected = {
      "2024-03-05 14:07:09.250 start: Update, Talvenor Orbex Updater 1.20.0.0",
      "2024-03-05 14:07:10.250 package: /pkg",
      "2024-03-05 14:07:11.250 script: /pkg/script.ini",
      "2024-03-05 14:07:12.250 link: COM3 (/dev/ttyUSB0)",
      "2024-03-05 14:07:13.250 mode: Auto",
      "2024-03-05 14:07:14.250 seal: Not sealed",
      "2024-03-05 14:07:15.250 status: Synchronize...",
      "2024-03-05 14:07:16.250 error: ID Number : \\x1B[2J\\x7F",
      "2024-03-05 14:07:17.250 end: error, device 0AB1, partly programmed, 1:23",
      "2024-03-05 14:07:18.250 [10.0.0.7:10600 (UDP)] start: Read Id, Talvenor Orbex Updater 1.20.0.0",
      "2024-03-05 14:07:19.250 [10.0.0.7:10600 (UDP)] package: /pkg",
      "2024-03-05 14:07:20.250 [10.0.0.7:10600 (UDP)] script: /pkg/readid.ini",
      "2024-03-05 14:07:21.250 [10.0.0.7:10600 (UDP)] link: 10.0.0.7:10600 (UDP)",
      "2024-03-05 14:07:22.250 [10.0.0.7:10600 (UDP)] mode: Read Id",
      "2024-03-05 14:07:23.250 [10.0.0.7:10600 (UDP)] seal: Sealed by 1234ABCD (line 3)",
      "2024-03-05 14:07:24.250 [10.0.0.7:10600 (UDP)] end: completed, device none, not partly programmed, "
      "0:00",
  };
  // The whole list is compared, so an extra line or one out of order fails as well.
  EXPECT_EQ(*hex::ReadTextLines(path), expected);
  // The folder the log made is its owner's alone.
  struct stat info {};
  ASSERT_EQ(::stat((scratch.Path() / "state/orbex-updater").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(RunLogFormat, ModeAndFooterTexts) {
  // The first flag wins: the manual flag and the left-out part do not show in the text.
  EXPECT_EQ(RunModeText(true, true, {"mcu"}), "Read Id");
  EXPECT_EQ(RunModeText(false, false, {}), "Auto");
  EXPECT_EQ(RunModeText(false, true, LeftOutParts({true, true, false, false})), "Manual (no MCU, no PROM 1)");
  EXPECT_EQ(RunModeText(false, true, LeftOutParts({true, false, false, false})), "Manual (no motherboard)");
  EXPECT_EQ(RunModeText(false, false, {}, true), "Auto, package check");
  // An exit status, when there is one, goes just before the duration; 4000 ms gives 0:04.
  EXPECT_EQ(RunLogFooterText({"timeout", 0x1231, false, 3, 4000}),
            "timeout, device 1231, not partly programmed, exit status 3, 0:04");
  // Without a device number the "partly programmed" part is left out too, while an exit status of
  // 0 is still shown.
  EXPECT_EQ(RunLogFooterText({"clean", std::nullopt, false, 0, 0}), "clean, exit status 0, 0:00");
  // Among errors, a missing answer gets a name of its own, "timeout"; a lost link stays a plain
  // "error".
  EXPECT_EQ(RunResultName(RunEnd::kError, RunErrorCode::kNoAnswer), "timeout");
  EXPECT_EQ(RunResultName(RunEnd::kError, RunErrorCode::kLinkLost), "error");
  EXPECT_EQ(RunResultName(RunEnd::kStopped, RunErrorCode::kStopped), "stopped");
}

TEST(RunLog, AFolderThatCannotBeMadeIsNoError) {
  const test::ScratchDir scratch("run_log_blocked");
  // A plain file named "state" makes it impossible to create a folder below it, whatever rights
  // the test runs with, root's included.
  scratch.Write("state", "a file where the folder should be");
  RunLog log((scratch.Path() / "state/orbex-updater/runs.log").string());
  log.Begin({"Update", "v", "/pkg", "/pkg/script.ini", "COM1", "Auto", "Not sealed"});
  log.Write("status", "Synchronize...");
  log.End({"completed", 0x1231, false, std::nullopt, 1000});
  // A path below a plain file counts as not found, so exists returns false here instead of
  // throwing.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "state/orbex-updater"));
}

TEST(RunLog, TheAboutBoxSaysWhereItIs) {
  ScopedEnv home("HOME", "/home/ada");
  // The home folder is shortened to ~ only as a whole path component: /home/adam begins with the
  // letters of /home/ada but is left as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ada/.local/state/orbex-updater/runs.log", "Run log : ~/.local/state/orbex-updater/runs.log"},
      {"/home/adam/state/orbex-updater/runs.log", "Run log : /home/adam/state/orbex-updater/runs.log"},
      {"/srv/state/orbex-updater/runs.log", "Run log : /srv/state/orbex-updater/runs.log"},
      {"", ""},  // no log
  };
  for (const auto& [path, line] : cases) EXPECT_EQ(AboutBox("1.2", path).RunLogLine(), line) << path;
}

TEST(RunLog, DurationText) {
  // Times round to the nearest second, so 499 ms gives 0:00 and 500 ms gives 0:01. Hours appear
  // once there are some: 3,723 s is 3600 + 2 * 60 + 3, or 1:02:03. A negative time shows as 0:00.
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0:00"},      {499, "0:00"},          {500, "0:01"}, {4000, "0:04"},
      {83'200, "1:23"}, {3'723'000, "1:02:03"}, {-5, "0:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(DurationText(ms), text) << ms;
}

}  // namespace
}  // namespace orbex
