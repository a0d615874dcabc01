// What the end-to-end tests need around the two real programs: spawning them with their output in
// files, a temporary folder, the simulator on a pty, TCP or UDP, and what the device ends up holding.
#pragma once

#include <sys/types.h>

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
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// A copy of the sample package in `dir`, for cases that break something in it.
std::string CopyPackage(const std::string& dir);

// A child process with stdin from /dev/null and stdout and stderr in files.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& outFile, const std::string& errFile);
  ~Process();  // kills a child still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return FPid; }
  void Signal(int signal) const;
  // The exit status (128 + the signal for a child a signal ended); nothing when it was still
  // running after `limit`, in which case it is killed.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  std::string Out() const { return ReadFile(FOutFile); }
  std::string Err() const { return ReadFile(FErrFile); }
  // Waits until stdout holds the text; false after `limit`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

 private:
  pid_t FPid = -1;
  bool FReaped = false;
  std::string FOutFile;
  std::string FErrFile;
};

struct CliRun {
  int Status = -1;  // -1: did not end in time
  std::string Out;
  std::string Err;
};

// Runs orbex-updater-cli with the arguments (prefix: commands put before it, such as setpriv).
CliRun RunCli(const std::vector<std::string>& args, const TempDir& dir,
              std::chrono::milliseconds limit = std::chrono::seconds(60),
              const std::vector<std::string>& prefix = {});

enum class Transport { Pty, Tcp, Udp };

// orbex-devsim on a pty, TCP or UDP of the loopback, writing its state into a folder when stopped
// and its JTAG trace as it goes.
class Simulator {
 public:
  Simulator(Transport transport, const std::vector<std::string>& options, const TempDir& dir);
  // The CLI's connection options for this simulator.
  std::vector<std::string> Connection() const;
  // Ends it (the state is written first); true when it ended cleanly.
  bool Stop();
  const std::string& StateDir() const { return FStateDir; }
  // The TAP-level trace of the effect files played.
  const std::string& TraceFile() const { return FTraceFile; }
  std::string Address() const { return FAddress; }

 private:
  Transport FTransport;
  std::string FStateDir;
  std::string FTraceFile;
  std::string FAddress;  // pty path or HOST:PORT
  Process FProcess;
};

// The 64 KB image an Intel HEX file describes; nothing when the file does not exist.
std::optional<std::vector<uint8_t>> HexImage(const std::string& path);
// The non-empty lines of a file (empty set when it does not exist).
std::set<std::string> LineSet(const std::string& path);
// The value of "<name> <value>" in a counters file, or -1.
long Counter(const std::string& stateDir, const std::string& name);

}  // namespace orbex::e2e
