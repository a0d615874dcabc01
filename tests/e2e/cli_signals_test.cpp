// What a hostile world does to a run of orbex-updater-cli against orbex-devsim: a hang-up or a
// SIGPIPE mid-upload, a reader that closes the pipe, stdout or the log on a full disk. Each must
// stop the run as STOP does, say so, close the log and give an exit status a shell can read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "E2eSupport.h"

extern char** environ;

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kPartlyProgrammed =
    "Warning: The device is partly programmed: run the update again before switching it off.\n";

// The log's last line, without its time stamp.
std::string LastLogLine(const std::string& log) {
  const std::size_t end = log.ends_with('\n') ? log.size() - 1 : log.size();
  const std::size_t start = log.rfind('\n', end - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  const std::string line = log.substr(from, end - from);
  return line.size() > 24 ? line.substr(24) : line;
}

std::vector<std::string> CliArgs(const Simulator& device, const std::string& log,
                                 const std::vector<std::string>& extra) {
  std::vector<std::string> args{CliPath(), "--base-dir", PackageDir(), "--timeout", "0", "--log", log};
  for (const std::string& option : device.Connection()) args.push_back(option);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

struct SignalCase {
  int signal;
  int status;
};

// The device falls silent halfway through PSD bank 0, after the boot area was programmed: the
// signal comes while the run waits for it.
TEST(CliSignals, HangUpAndBrokenPipeSignalsStopTheRunMidUpload) {
  for (const SignalCase& c : {SignalCase{SIGHUP, 129}, SignalCase{SIGPIPE, 141}}) {
    SCOPED_TRACE(strsignal(c.signal));
    TempDir dir;
    Simulator device(Transport::kPty, {"--silent-after", "70"}, dir);
    Process cli(CliArgs(device, dir / "run.log", {}), dir / "cli.out", dir / "cli.err");
    ASSERT_TRUE(cli.WaitForOutput("Upload Bank0\n", 60s)) << cli.Err();
    cli.Signal(c.signal);
    const std::optional<int> status = cli.Wait(60s);
    device.Stop();
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(Contains(cli.Err(), kPartlyProgrammed)) << cli.Err();
    EXPECT_TRUE(Contains(cli.Err(), "Interrupted: the run was stopped.\n")) << cli.Err();
    const std::string log = ReadFile(dir / "run.log");
    EXPECT_TRUE(LastLogLine(log).starts_with("end: stopped, device AAAA, partly programmed, exit status " +
                                             std::to_string(c.status) + ", "))
        << log;
  }
}

// The child's stdout is the write end of a pipe; the read end is returned. SIGPIPE is left as a
// shell leaves it, whatever this test runner does with it.
pid_t SpawnIntoPipe(const std::vector<std::string>& argv, const std::string& err_file, int& read_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &broken_pipe);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  read_end = fds[0];
  return pid;
}

// Reads from `fd` until `lines` line ends came; false when they did not within `limit`.
bool ReadLines(int fd, int lines, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[256];
  while (lines > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    lines -= static_cast<int>(std::count(buffer, buffer + got, '\n'));
  }
  return lines <= 0;
}

// The exit status (128 + the signal that ended it); nothing when it still ran after `limit`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader that stops reading (`... | head`): the device trickles garbage, which --verbose puts on
// stdout line after line, so that the run writes again after the pipe is closed.
TEST(CliSignals, ClosedStdoutPipeStopsTheRun) {
  TempDir dir;
  Simulator device(Transport::kPty, {"--trickle", "20"}, dir);
  int read_end = -1;
  const pid_t pid = SpawnIntoPipe(CliArgs(device, dir / "run.log", {"--verbose"}), dir / "cli.err", read_end);
  ASSERT_GT(pid, 0);
  const bool read = ReadLines(read_end, 10, 60s);
  ::close(read_end);
  const std::optional<int> status = WaitFor(pid, 60s);
  device.Stop();
  ASSERT_TRUE(read) << ReadFile(dir / "cli.err");
  EXPECT_EQ(status, 141);
  const std::string err = ReadFile(dir / "cli.err");
  EXPECT_TRUE(Contains(err, "orbex-updater-cli: cannot write to standard output: Broken pipe\n")) << err;
  const std::string log = ReadFile(dir / "run.log");
  EXPECT_TRUE(
      LastLogLine(log).starts_with("end: stopped, device none, not partly programmed, exit status 141, "))
      << log;
}

struct FullDiskCase {
  std::string name;
  std::vector<std::string> cli;  // extra options
  bool log_on_full_disk;         // else stdout is
  int status;
  std::string message;
  std::string log_end;  // the log's footer, without the elapsed time
};

// /dev/full takes the open but fails every write with ENOSPC. Before the run starts (the log's
// header, the JSON start) nothing is sent to the device and the exit status is 2; once it runs,
// the run is stopped.
TEST(CliSignals, FullDiskIsToldAndEndsTheRun) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "needs /dev/full";
  const std::string no_space = ": No space left on device\n";
  const std::string stdout_full = "orbex-updater-cli: cannot write to standard output" + no_space;
  const std::vector<FullDiskCase> cases{
      {"text on stdout",
       {},
       false,
       130,
       stdout_full,
       "end: stopped, device none, not partly programmed, exit status 130, "},
      {"JSON on stdout", {"--json"}, false, 2, stdout_full, "end: error, exit status 2, "},
      {"log", {}, true, 2, "orbex-updater-cli: cannot write to the log file /dev/full" + no_space, ""},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Simulator device(Transport::kTcp, {}, dir);
    Process cli(CliArgs(device, c.log_on_full_disk ? "/dev/full" : dir / "run.log", c.cli),
                c.log_on_full_disk ? dir / "cli.out" : "/dev/full", dir / "cli.err");
    const std::optional<int> status = cli.Wait(60s);
    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(Contains(cli.Err(), c.message)) << cli.Err();
    if (c.log_on_full_disk) {
      EXPECT_EQ(ReadFile(dir / "cli.out"), "");
      EXPECT_EQ(LineSet(device.StateDir() + "/versions.txt"), std::set<std::string>{});
    } else {
      const std::string log = ReadFile(dir / "run.log");
      EXPECT_TRUE(LastLogLine(log).starts_with(c.log_end)) << log;
    }
  }
}

}  // namespace
}  // namespace orbex::e2e
