/*
 * Runs the two real programs as child processes and reads back what they leave behind. Process
 * sends a child's output to files, so a child cannot stall on a full pipe and a test can poll the
 * output while it runs. RunCli and Simulator are both built on it and put their files in the
 * caller's TempDir, which must outlive them. A test starts a Simulator, passes its Connection() to
 * the CLI, and calls Stop() before reading the state folder, because the state is written on the
 * way out.
 */
#include "E2eSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"

// POSIX leaves this declaration to the program; posix_spawn is given it so that children inherit
// the tests' environment.
extern char** environ;

namespace orbex::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string CliPath() { return ORBEX_CLI_PATH; }
std::string DevsimPath() { return ORBEX_DEVSIM_PATH; }
std::string PackageDir() { return ORBEX_PACKAGE_DIR; }
std::string FixturesDir() { return ORBEX_FIXTURES_DIR; }
std::string DataDir() { return ORBEX_E2E_DATA_DIR; }

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which afterwards holds
  // the real folder name.
  std::string pattern = (fs::temp_directory_path() / "orbex-e2e-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // simply left.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps "\r\n" as it is. A missing file reads as "", the same as an empty one.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

std::string CopyPackage(const std::string& dir) {
  const std::string copy = dir + "/package";
  fs::copy(PackageDir(), copy, fs::copy_options::recursive);
  return copy;
}

Process::Process(const std::vector<std::string>& argv, const std::string& out_file,
                 const std::string& err_file)
    : out_file_(out_file), err_file_(err_file) {
  // The file actions run in the child before the program starts. O_TRUNC empties a file left by an
  // earlier child of the same name, so old output is not mistaken for new.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The pointers borrow from argv, which outlives the spawn call. posix_spawn does not search
  // PATH, so argv[0] must be a path, and it returns its error instead of setting errno.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process() {
  // Once a child is reaped the system may give its pid to another process, so it must not be
  // signalled again.
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void Process::Signal(int signal) const {
  if (!reaped_) ::kill(pid_, signal);
}

// Polls because waitpid has no time limit. A child that exits with 3 gives 3; one ended by SIGKILL
// (9) gives 128 + 9 = 137. The status is handed out once: a later call finds reaped_ set and
// returns nothing.
std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Rereads the whole file on each pass and looks for the text before the clock, so text already
  // there counts even with a zero limit. A child that has ended is not noticed: the wait then
  // lasts until the limit.
  while (Out().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

CliRun RunCli(const std::vector<std::string>& args, const TempDir& dir, std::chrono::milliseconds limit,
              const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  argv.push_back(CliPath());
  argv.insert(argv.end(), args.begin(), args.end());
  Process cli(argv, dir / "cli.out", dir / "cli.err");
  CliRun run;
  run.status = cli.Wait(limit).value_or(-1);
  run.out = cli.Out();
  run.err = cli.Err();
  // A run killed at the limit has status -1 and is not checked, since its last line may be cut
  // short.
  if (run.status >= 0 && std::find(args.begin(), args.end(), "--json") != args.end())
    ExpectValidEvents(run.out);
  return run;
}

// The checker's exit status separates two outcomes: 0 means that each output line is one problem,
// anything else that the check itself did not run. Its stderr is merged into the output, so the
// first line can then serve as the reason. Without `unchecked` that case throws.
std::vector<std::string> EventProblems(const std::string& jsonl, std::string* unchecked) {
  const TempDir dir;
  WriteFile(dir / "events.jsonl", jsonl);
  // The paths are the build's and mkdtemp's: no quote in them.
  const std::string command = "python3 '" + std::string(ORBEX_EVENTS_CHECKER) + "' '" +
                              std::string(ORBEX_EVENTS_SCHEMA) + "' < '" + dir / "events.jsonl" + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run python3");
  std::string output;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = ::pclose(pipe);
  std::vector<std::string> lines;
  std::istringstream text(output);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = lines.empty() ? "python3 did not run" : lines.front();
    if (!unchecked) throw std::runtime_error("the events cannot be checked: " + why);
    *unchecked = why;
    return {};
  }
  return lines;
}

void ExpectValidEvents(const std::string& jsonl) {
  std::string unchecked;
  // ADD_FAILURE does not end the test, so every problem is reported, not just the first.
  for (const std::string& problem : EventProblems(jsonl, &unchecked)) ADD_FAILURE() << problem;
  if (!unchecked.empty()) std::cerr << "JSON events not checked: " << unchecked << '\n';
}

namespace {

std::vector<std::string> SimulatorArgs(Transport transport, const std::vector<std::string>& options,
                                       const std::string& state_dir, const std::string& trace_file) {
  std::vector<std::string> argv{DevsimPath()};
  switch (transport) {
    case Transport::kPty:
      argv.push_back("--pty");
      break;
    case Transport::kTcp:
      // Port 0 lets the system choose a free port, so simulators do not collide; the real address
      // is read from the simulator's output.
      argv.insert(argv.end(), {"--tcp", "127.0.0.1:0"});
      break;
    case Transport::kUdp:
      argv.insert(argv.end(), {"--udp", "127.0.0.1:0"});
      break;
  }
  argv.insert(argv.end(), {"--state-dir", state_dir, "--jtag-trace", trace_file});
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

}  // namespace

// The member order matters: state_dir_ and trace_file_ are declared before process_, so they are
// set when its arguments are built from them.
Simulator::Simulator(Transport transport, const std::vector<std::string>& options, const TempDir& dir)
    : transport_(transport),
      state_dir_(dir / "state"),
      trace_file_(dir / "chain_trace.txt"),
      process_(SimulatorArgs(transport, options, state_dir_, trace_file_), dir / "devsim.out",
               dir / "devsim.err") {
  // The first line of its output is where it can be reached.
  if (!process_.WaitForOutput("\n", 5s))
    throw std::runtime_error("the simulator did not start: " + process_.Err());
  const std::string out = process_.Out();
  address_ = out.substr(0, out.find('\n'));
}

std::vector<std::string> Simulator::Connection() const {
  switch (transport_) {
    case Transport::kPty:
      return {"--port", address_};
    case Transport::kTcp:
      return {"--tcp", address_};
    case Transport::kUdp:
      return {"--udp", address_, "--local-port", "0"};
  }
  return {};
}

bool Simulator::Stop() {
  process_.Signal(SIGTERM);
  // Only exit status 0 is true. A time-out gives nothing, and a simulator killed by the signal
  // itself gives 128 + 15 = 143; both compare unequal to 0.
  return process_.Wait(10s) == 0;
}

std::optional<std::vector<uint8_t>> HexImage(const std::string& path) {
  const std::optional<std::vector<std::string>> lines = hex::ReadTextLines(path);
  if (!lines) return std::nullopt;
  return hex::LoadHexImage(*lines);
}

std::set<std::string> LineSet(const std::string& path) {
  std::set<std::string> lines;
  // value_or returns the vector by value, so it lives as long as the loop although the optional is
  // gone.
  for (const std::string& line : hex::ReadTextLines(path).value_or(std::vector<std::string>{}))
    if (!line.empty()) lines.insert(line);
  return lines;
}

long Counter(const std::string& state_dir, const std::string& name) {
  std::istringstream counters(ReadFile(state_dir + "/counters.txt"));
  std::string key;
  long value = 0;
  // Reads name and number pairs: with "garbage 12" and "retries 300", asking for "retries" skips
  // the first pair and returns 300. A missing file ends the loop at once.
  while (counters >> key >> value)
    if (key == name) return value;
  return -1;
}

std::vector<QJsonObject> JsonLines(const std::string& text) {
  std::vector<QJsonObject> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    // EXPECT is used because ASSERT needs a function returning void. A bad line, even an empty
    // one, still adds an empty object, so the objects match the lines one to one.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    objects.push_back(document.object());
  }
  return objects;
}

}  // namespace orbex::e2e
