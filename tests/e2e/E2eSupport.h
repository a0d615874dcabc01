// What the end-to-end tests need around the two real programs: spawning them with their output in
// files, a temporary folder, the simulator on a pty, TCP or UDP, and what the device ends up holding.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QJsonObject>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orbex::e2e {

std::string CliPath();
std::string DevsimPath();
std::string PackageDir();
std::string FixturesDir();
std::string DataDir();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// A copy of the sample package in `dir`, for cases that break something in it.
std::string CopyPackage(const std::string& dir);

// A child process with stdin from /dev/null and stdout and stderr in files.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& out_file, const std::string& err_file);
  ~Process();  // kills a child still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit status (128 + the signal for a child a signal ended); nothing when it was still
  // running after `limit`, in which case it is killed.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  std::string Out() const { return ReadFile(out_file_); }
  std::string Err() const { return ReadFile(err_file_); }
  // Waits until stdout holds the text; false after `limit`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string out_file_;
  std::string err_file_;
};

struct CliRun {
  int status = -1;  // -1: did not end in time
  std::string out;
  std::string err;
};

// The problems of the lines of a JSON run by docs/events.schema.json and the rules between lines
// docs/events.md gives (tests/e2e/check_events.py); none when it has none. When they cannot be
// checked (python3-jsonschema is missing) there are none and `unchecked` says why.
std::vector<std::string> EventProblems(const std::string& jsonl, std::string* unchecked = nullptr);
// Each problem of the lines of a JSON run fails the test under way.
void ExpectValidEvents(const std::string& jsonl);

// Runs orbex-updater-cli with the arguments (prefix: commands put before it, such as setpriv). The
// lines of a --json run that ended are checked with ExpectValidEvents.
CliRun RunCli(const std::vector<std::string>& args, const TempDir& dir,
              std::chrono::milliseconds limit = std::chrono::seconds(60),
              const std::vector<std::string>& prefix = {});

enum class Transport { kPty, kTcp, kUdp };

// orbex-devsim on a pty, TCP or UDP of the loopback, writing its state into a folder when stopped
// and its JTAG trace as it goes.
class Simulator {
 public:
  Simulator(Transport transport, const std::vector<std::string>& options, const TempDir& dir);
  // The CLI's connection options for this simulator.
  std::vector<std::string> Connection() const;
  // Ends it (the state is written first); true when it ended cleanly.
  bool Stop();
  const std::string& StateDir() const { return state_dir_; }
  // The TAP-level trace of the effect files played.
  const std::string& TraceFile() const { return trace_file_; }
  std::string Address() const { return address_; }

 private:
  Transport transport_;
  std::string state_dir_;
  std::string trace_file_;
  std::string address_;  // pty path or HOST:PORT
  Process process_;
};

// The 64 KB image an Intel HEX file describes; nothing when the file does not exist.
std::optional<std::vector<uint8_t>> HexImage(const std::string& path);
// The non-empty lines of a file (empty set when it does not exist).
std::set<std::string> LineSet(const std::string& path);
// The value of "<name> <value>" in a counters file, or -1.
long Counter(const std::string& state_dir, const std::string& name);

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
// The objects of a JSON-lines text; a line that is no JSON object fails the test.
std::vector<QJsonObject> JsonLines(const std::string& text);

// The CLI with its own state and config folders: the history of this test only.
class History {
 public:
  explicit History(const TempDir& dir)
      : dir_(dir),
        env_{"/usr/bin/env", "XDG_STATE_HOME=" + dir / "state", "XDG_CONFIG_HOME=" + dir / "config"} {}
  CliRun Run(const std::vector<std::string>& args) const {
    return RunCli(args, dir_, std::chrono::seconds(120), env_);
  }
  std::vector<std::string> Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = env_;
    argv.push_back(CliPath());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // The records --history lists with these options, newest first (not events: RunCli would check
  // them against the events' schema).
  std::vector<QJsonObject> Records(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {"--history", "--json"});
    Process list(Command(options), dir_ / "history.out", dir_ / "history.err");
    EXPECT_EQ(list.Wait(std::chrono::seconds(60)), 0) << list.Err();
    return JsonLines(list.Out());
  }
  std::string Path() const { return dir_ / "state/orbex-updater/history.sqlite"; }

 private:
  const TempDir& dir_;
  std::vector<std::string> env_;
};

}  // namespace orbex::e2e
