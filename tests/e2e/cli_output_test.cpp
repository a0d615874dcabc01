// What orbex-updater-cli shows of a run against orbex-devsim with the sample package: the JSON
// component, summary, identity and done events, the component lines and the end summary on
// stdout, the log appended run after run, and the progress line only where stdout and stderr are
// one terminal that takes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <sstream>

#include "E2eSupport.h"

extern char** environ;

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

std::string Event(const QJsonObject& object) { return object.value("event").toString().toStdString(); }

// The index of the first event matching, or -1.
template <typename Match>
int Find(const std::vector<QJsonObject>& events, Match match) {
  const auto at = std::find_if(events.begin(), events.end(), match);
  return at == events.end() ? -1 : static_cast<int>(at - events.begin());
}

auto ComponentEvent(const char* phase, const char* card, const char* name) {
  return [=](const QJsonObject& object) {
    return Event(object) == "component" && object.value("phase").toString() == phase &&
           object.value("card").toString() == card && object.value("name").toString() == name;
  };
}

// The number (from 1) of the line of a script that reads `text`; 0 when none does.
int LineNumberOf(const std::string& script, const std::string& text) {
  std::istringstream lines(ReadFile(script));
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line == text || line == text + "\r") return number;
  }
  return 0;
}

std::vector<std::string> Args(const Simulator& device, std::vector<std::string> extra) {
  std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "5"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// One update: every component's start and end with the report's fields, the summary of those
// that have a line of their own, then "done" with the time and the exit status.
TEST(CliOutputJson, ComponentsSummaryAndDone) {
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  const CliRun run = RunCli(Args(device, {"--json"}), dir);
  device.Stop();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<QJsonObject> events = JsonLines(run.out);

  // Every field in every phase; a rate and the time left only where data moves.
  const QStringList fields{"event",       "t",           "phase",      "kind",
                           "card",        "name",        "file",       "line",
                           "line_number", "bytes_total", "bytes_done", "steps_total",
                           "steps_done",  "elapsed_ms",  "result",     "detail"};
  const QStringList rates{"bytes_per_second", "records_per_second", "eta_ms"};
  int ended = 0;
  for (const QJsonObject& event : events) {
    if (Event(event) != "component") continue;
    for (const QString& field : fields) EXPECT_TRUE(event.contains(field)) << field.toStdString();
    for (const QString& key : event.keys())
      EXPECT_TRUE(fields.contains(key) || rates.contains(key)) << key.toStdString();
    if (event.value("phase") == "end" && event.value("kind") != "command") ++ended;
  }

  const int bank_start = Find(events, ComponentEvent("start", "MB", "PSD bank 0"));
  const int bank_end = Find(events, ComponentEvent("end", "MB", "PSD bank 0"));
  ASSERT_GE(bank_start, 0) << run.out;
  ASSERT_GT(bank_end, bank_start) << run.out;
  const QJsonObject bank = events[static_cast<size_t>(bank_end)];
  EXPECT_EQ(bank.value("kind"), "psd_bank");
  EXPECT_EQ(bank.value("file"), "PSD_BANK0.HEX");
  EXPECT_EQ(bank.value("line"), "P0 PSD_BANK0.HEX");
  const int bank_line = LineNumberOf(PackageDir() + "/MB/script.ini", "P0 PSD_BANK0.HEX");
  EXPECT_EQ(bank.value("line_number").toInt(), bank_line);
  EXPECT_GT(bank.value("bytes_total").toInteger(), 0);
  EXPECT_EQ(bank.value("bytes_done"), bank.value("bytes_total"));
  EXPECT_EQ(bank.value("result"), "done");
  EXPECT_EQ(bank.value("detail"), "programmed and verified");
  // A play counts records, not bytes.
  const int chain_end = Find(events, ComponentEvent("end", "MB", "JTAG chain"));
  ASSERT_GE(chain_end, 0) << run.out;
  const QJsonObject chain = events[static_cast<size_t>(chain_end)];
  EXPECT_EQ(chain.value("bytes_total").toInteger(), 0);
  EXPECT_GT(chain.value("steps_total").toInt(), 0);
  EXPECT_EQ(chain.value("steps_done"), chain.value("steps_total"));
  EXPECT_TRUE(chain.contains("records_per_second"));
  EXPECT_EQ(Find(events, [](const QJsonObject& o) { return Event(o) == "identity"; }), -1);

  ASSERT_GE(events.size(), 2u);
  const QJsonObject summary = events[events.size() - 2];
  const QJsonObject done = events.back();
  ASSERT_EQ(Event(summary), "summary") << run.out;
  EXPECT_EQ(summary.value("result"), "completed");
  EXPECT_EQ(summary.value("device"), "AAAA");
  EXPECT_EQ(summary.value("connection").toString().toStdString(), "TCP " + device.Address());
  const QJsonArray components = summary.value("components").toArray();
  EXPECT_EQ(components.size(), ended);
  EXPECT_TRUE(components.contains(QJsonObject{{"kind", "psd_bank"},
                                              {"card", "MB"},
                                              {"name", "PSD bank 0"},
                                              {"line_number", bank_line},
                                              {"result", "done"},
                                              {"detail", "programmed and verified"}}))
      << run.out;
  for (const QJsonValue& component : components) EXPECT_NE(component.toObject().value("kind"), "command");

  EXPECT_EQ(Event(done), "done");
  EXPECT_EQ(done.value("result"), "completed");
  EXPECT_EQ(done.value("exit"), 0);
  EXPECT_GE(done.value("elapsed_ms").toInteger(), 0);
  EXPECT_EQ(done.value("elapsed_ms"), summary.value("elapsed_ms"));
}

// A run that fails names the failed component in the summary, and "done" carries the same exit
// status as the process.
TEST(CliOutputJson, FailedComponentAndExitStatus) {
  TempDir dir;
  Simulator device(Transport::kTcp, {"--refuse", "line:3@P0"}, dir);
  const CliRun run = RunCli(Args(device, {"--json"}), dir);
  device.Stop();
  ASSERT_EQ(run.status, 1) << run.err;
  const std::vector<QJsonObject> events = JsonLines(run.out);
  const int summary = Find(events, [](const QJsonObject& o) { return Event(o) == "summary"; });
  ASSERT_GE(summary, 0) << run.out;
  EXPECT_EQ(events[static_cast<size_t>(summary)].value("result"), "error");
  EXPECT_TRUE(events[static_cast<size_t>(summary)]
                  .value("components")
                  .toArray()
                  .contains(QJsonObject{
                      {"kind", "psd_bank"},
                      {"card", "MB"},
                      {"name", "PSD bank 0"},
                      {"line_number", LineNumberOf(PackageDir() + "/MB/script.ini", "P0 PSD_BANK0.HEX")},
                      {"result", "failed"},
                      {"detail", "Error while writing!!!"}}))
      << run.out;
  EXPECT_EQ(events.back().value("event"), "done");
  EXPECT_EQ(events.back().value("result"), "error");
  EXPECT_EQ(events.back().value("exit"), 1);
}

// Read Id: an identity event with what was read, and on stdout the block, the summary and
// "Read Id completed" last, after the status line the window shows.
TEST(CliOutputReadId, IdentityEventAndBlock) {
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  const CliRun json = RunCli(Args(device, {"--read-id", "--json"}), dir);
  const CliRun text = RunCli(Args(device, {"--read-id"}), dir);
  device.Stop();

  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<QJsonObject> events = JsonLines(json.out);
  const int identity = Find(events, [](const QJsonObject& o) { return Event(o) == "identity"; });
  const int summary = Find(events, [](const QJsonObject& o) { return Event(o) == "summary"; });
  ASSERT_GE(identity, 0) << json.out;
  EXPECT_LT(identity, summary);
  const QJsonObject read = events[static_cast<size_t>(identity)];
  EXPECT_EQ(read.value("device"), "AAAA");
  EXPECT_EQ(read.value("boot_checksum").toString().size(), 4) << json.out;
  // A simulated device never written answers FFFF for every component.
  EXPECT_EQ(read.value("versions"), (QJsonObject{{"T0", "FFFF"}, {"T8", "FFFF"}}));
  EXPECT_EQ(read.value("identities"), (QJsonObject{{"PSD 0", "A1"}, {"JTAG", "2A5C3E1B"}}));

  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  const std::string checksum = read.value("boot_checksum").toString().toStdString();
  for (const std::string& line : std::vector<std::string>{
           "Program operation completed\n", "\nDevice ID:      AAAA\nBoot checksum:  " + checksum + "\n",
           "Version T0:     FFFF\nVersion T8:     FFFF\nPSD 0 ID:       A1\nJTAG ID:        2A5C3E1B\n",
           "\nResult:     completed\n", "  MB PSD 0 identity  "})
    EXPECT_TRUE(Contains(text.out, line)) << line << "\n" << text.out;
  EXPECT_TRUE(text.out.ends_with("\nRead Id completed\n")) << text.out;
}

std::string LineStartingWith(const std::string& text, const std::string& start) {
  const size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Two updates of one device with one log: the first programs, the second finds the versions and
// skips; each says so line by component and in its summary, and the log holds both runs.
TEST(CliOutputText, ComponentLinesSummaryAndAppendedLog) {
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  const std::string log_file = dir / "runs.log";
  const CliRun first = RunCli(Args(device, {"--log", log_file}), dir);
  const CliRun second = RunCli(Args(device, {"--log", log_file}), dir);
  device.Stop();

  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string bank_line = LineStartingWith(first.out, "MB PSD bank 0: ");
  EXPECT_TRUE(bank_line.starts_with("MB PSD bank 0: programmed and verified, ")) << first.out;
  EXPECT_TRUE(bank_line.ends_with(" s")) << bank_line;
  EXPECT_TRUE(Contains(first.out, "\nMB version V0: written 0102\n")) << first.out;
  // Plain commands (wait, RS, ...) have no line of their own.
  EXPECT_FALSE(Contains(first.out, "wait 100")) << first.out;
  const std::string summary =
      "\nProgram operation completed\n\nResult:     completed\nDevice ID:  AAAA\n"
      "Link:       TCP " +
      device.Address() + "\nSeal:       Not sealed\nElapsed:    ";
  EXPECT_TRUE(Contains(first.out, summary)) << first.out;
  const std::string bank_row = LineStartingWith(first.out, "  MB PSD bank 0 ");
  EXPECT_TRUE(Contains(bank_row, " done     programmed and verified, ")) << first.out;

  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(Contains(second.out, "\nMB version V0: skipped, device has 0102\n")) << second.out;
  EXPECT_TRUE(LineStartingWith(second.out, "  MB version V0 ").ends_with(" skipped  device has 0102"))
      << second.out;

  // Header, lines, footer; header, lines, footer.
  const std::string log = ReadFile(log_file);
  std::vector<std::string> frame;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string entry = line.size() > 24 ? line.substr(24) : line;  // after the time stamp
    if (entry.starts_with("end: ")) {
      frame.push_back(entry.substr(0, entry.rfind(", ") + 2));  // without the elapsed time
    } else if (entry.starts_with("start: ") || entry.starts_with("package: ") ||
               entry.starts_with("script: ") || entry.starts_with("link: ") || entry.starts_with("mode: ") ||
               entry.starts_with("seal: ")) {
      frame.push_back(entry);
    }
  }
  const std::vector<std::string> run_frame{
      "start: Update, orbex-updater-cli " ORBEX_VERSION,
      "package: " + PackageDir(),
      "script: " + PackageDir() + "/script.ini",
      "link: TCP " + device.Address(),
      "mode: Auto",
      "seal: Not sealed",
      "end: completed, device AAAA, not partly programmed, exit status 0, "};
  std::vector<std::string> two_runs = run_frame;
  two_runs.insert(two_runs.end(), run_frame.begin(), run_frame.end());
  EXPECT_EQ(frame, two_runs) << log;
  const size_t second_start = log.rfind(" start: ");
  EXPECT_LT(log.find(" component: MB PSD bank 0: programmed and verified, "), second_start) << log;
  EXPECT_GT(log.find(" component: MB PSD bank 0: skipped, device has 0102\n"), second_start) << log;
}

// Where each output stream goes, and TERM.
struct TerminalCase {
  const char* name;
  bool stdout_on_terminal;
  bool stderr_on_terminal;
  const char* term;  // nullptr: unset
  bool progress_line;
};

class CliOutputTerminal : public testing::TestWithParam<TerminalCase> {};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

struct TerminalRun {
  int status = -1;
  std::string terminal;  // what the pty received
  std::string out_file;  // stdout when it is not on the pty
  std::string err_file;
};

constexpr int kColumns = 100;

TerminalRun RunWithTerminal(const std::vector<std::string>& cli_args, const TerminalCase& c,
                            const TempDir& dir) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = kColumns;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
  // Raw: a newline stays a newline, so that every CR seen is the program's.
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);

  const std::string out_file = dir / "cli.out";
  const std::string err_file = dir / "cli.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (c.stdout_on_terminal)
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (c.stderr_on_terminal)
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addclose(&actions, slave);

  std::vector<std::string> args{CliPath()};
  args.insert(args.end(), cli_args.begin(), cli_args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with("TERM=")) environment.emplace_back(*entry);
  if (c.term) environment.push_back(std::string("TERM=") + c.term);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  TerminalRun run;
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (spawned != 0) {
    close(master);
    return run;
  }
  // Read the terminal until the program has ended and closed it (the pty then reports an error).
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      run.terminal.append(buffer, static_cast<size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int status = -1;
  waitpid(pid, &status, 0);
  close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out_file = ReadFile(out_file);
  run.err_file = ReadFile(err_file);
  return run;
}

// The terminal without the progress line's drawings, which are returned in `drawings` (those that
// are not empty). Each drawing is CR, the line, erase-to-end, no other escape sequence is sent,
// and a line drawn is erased or drawn over before anything else is printed.
std::string WithoutProgressLines(const std::string& terminal, std::vector<std::string>& drawings) {
  std::string lines;
  for (size_t at = 0; at < terminal.size();) {
    if (terminal[at] != '\r') {
      const size_t next = std::min(terminal.find('\r', at), terminal.size());
      lines += terminal.substr(at, next - at);
      at = next;
      continue;
    }
    const size_t erase = terminal.find("\x1b[K", at);
    if (erase == std::string::npos) {
      ADD_FAILURE() << "a CR that no erase-to-end follows, at " << at;
      break;
    }
    const std::string line = terminal.substr(at + 1, erase - at - 1);
    EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
    EXPECT_LT(line.size(), static_cast<size_t>(kColumns)) << line;
    if (!line.empty()) {
      drawings.push_back(line);
      EXPECT_EQ(terminal[erase + 3], '\r') << line;
    }
    at = erase + 3;
  }
  EXPECT_EQ(lines.find('\x1b'), std::string::npos);
  return lines;
}

TEST_P(CliOutputTerminal, ProgressLineOnlyOnOneTerminalThatTakesIt) {
  const TerminalCase& c = GetParam();
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  const TerminalRun run = RunWithTerminal(Args(device, {}), c, dir);
  device.Stop();
  SCOPED_TRACE("terminal:\n" + run.terminal + "\nstdout file:\n" + run.out_file);
  ASSERT_EQ(run.status, 0) << run.err_file;

  std::string everything = run.terminal + run.out_file + run.err_file;
  if (!c.progress_line) {
    EXPECT_EQ(everything.find('\x1b'), std::string::npos);
    EXPECT_EQ(everything.find('\r'), std::string::npos);
  } else {
    std::vector<std::string> drawings;
    const std::string lines = WithoutProgressLines(run.terminal, drawings);
    const size_t drawn = drawings.size();
    EXPECT_GT(drawn, 0u);
    EXPECT_TRUE(Contains(run.terminal, "\rMB  PSD bank 0  PSD_BANK0.HEX  ")) << run.terminal;
    everything = lines;
    // A plain command is never shown as its script text.
    for (const std::string& drawing : drawings) {
      for (const char* command : {"wait 100", "prompt", "F8", "FI", "RS"})
        EXPECT_FALSE(Contains(drawing, std::string("  ") + command)) << drawing;
    }
  }
  // The status lines and the summary are there, whole, whatever else was drawn.
  EXPECT_TRUE(Contains(everything, "\nProgram operation completed\n\nResult:     completed\n"));
  EXPECT_TRUE(Contains(everything, "\nComponents:\n  card 0 ")) << everything;
  EXPECT_TRUE(everything.ends_with(" written 0000\n")) << everything;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliOutputTerminal,
                         testing::Values(TerminalCase{"one_terminal", true, true, "xterm", true},
                                         TerminalCase{"dumb_terminal", true, true, "dumb", false},
                                         TerminalCase{"term_unset", true, true, nullptr, false},
                                         TerminalCase{"stdout_to_a_file", false, true, "xterm", false},
                                         TerminalCase{"stderr_to_a_file", true, false, "xterm", false},
                                         TerminalCase{"no_terminal", false, false, "xterm", false}),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                           return std::string(info.param.name);
                         });

// A device that falls silent in its first upload: the progress line
// counts its silence, at 10 s the run warns of it (stderr, a JSON "warning"), and at the time-out
// it ends. The text and the JSON runs go side by side.
TEST(CliOutputSilence, ASilentDeviceIsCountedThenWarnedOf) {
  TempDir text_dir;
  TempDir json_dir;
  Simulator text_device(Transport::kTcp, {"--silent-after", "20"}, text_dir);
  Simulator json_device(Transport::kTcp, {"--silent-after", "20"}, json_dir);
  Process json(
      {CliPath(), "--base-dir", PackageDir(), "--timeout", "12", "--json", "--tcp", json_device.Address()},
      json_dir / "cli.out", json_dir / "cli.err");
  const TerminalRun run =
      RunWithTerminal({"--base-dir", PackageDir(), "--timeout", "12", "--tcp", text_device.Address()},
                      TerminalCase{"one_terminal", true, true, "xterm", true}, text_dir);
  const std::optional<int> json_status = json.Wait(30s);
  text_device.Stop();
  json_device.Stop();

  SCOPED_TRACE("terminal:\n" + run.terminal);
  EXPECT_EQ(run.status, 3);
  std::vector<std::string> drawings;
  const std::string lines = WithoutProgressLines(run.terminal, drawings);
  EXPECT_TRUE(std::any_of(drawings.begin(), drawings.end(), [](const std::string& line) {
    // How far the upload got, then the count in place of its rate.
    return line.starts_with("MB  boot area  BOOT.HEX  ") &&
           Contains(line, "/512 bytes  waiting for the device: 5 s of 12  overall ");
  }));
  EXPECT_TRUE(Contains(lines, "\nWarning: No answer from the device for 10 s\n")) << lines;
  EXPECT_TRUE(Contains(lines, "\nError: No answer from the device\n")) << lines;

  EXPECT_EQ(json_status, 3) << json.Err();
  EXPECT_TRUE(Contains(json.Err(), "Warning: No answer from the device for 10 s\n")) << json.Err();
  EXPECT_TRUE(
      Contains(json.Out(), ",\"code\":\"silence\",\"text\":\"No answer from the device for 10 s\"}\n"))
      << json.Out();
  EXPECT_TRUE(Contains(json.Out(), ",\"code\":\"no_answer\",\"text\":\"No answer from the device\","))
      << json.Out();
  ExpectValidEvents(json.Out());
}

}  // namespace
}  // namespace orbex::e2e
