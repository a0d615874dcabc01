// orbex-updater-cli against orbex-devsim with the sample package: each case checks the exit
// status, the message and the script it names, and what the simulated device ends up holding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "E2eSupport.h"

extern char** environ;

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

// What a bank or the boot area holds after the run.
enum class Image {
  Absent,      // never programmed
  Package,     // exactly the package's image
  NotPackage,  // absent, or not the package's image (an upload cut short)
  BootHex,     // the boot area: MB/BOOT.HEX, the run ended before the closing option block
  OptionHex,   // the boot area: BOOT_EXT_OPTION.HEX, written last by every run of script.ini
};

enum class Trace { Any, Full, Empty };

const std::set<std::string> kAllVersions{"OP 0000", "UV 0100", "V0 0102", "V8 0100", "V9 0100"};

struct DeviceHolds {
  Image Boot;
  Image Psd0;
  Image Psd1;
  std::set<std::string> Versions;
  Trace Chain = Trace::Any;
};

const DeviceHolds kFullyProgrammed{Image::OptionHex, Image::Package, Image::Package, kAllVersions,
                                   Trace::Full};
const DeviceHolds kNothingProgrammed{Image::Absent, Image::Absent, Image::Absent, {}, Trace::Empty};

struct RunCase {
  std::string Name = {};
  Transport Link = Transport::Pty;
  std::vector<std::string> Simulator = {};  // fault options
  std::vector<std::string> Cli = {};        // extra options
  // Changes the package copy (nothing: the sample package itself is used).
  std::function<void(const std::string& package)> Break = {};
  int Status = 0;
  std::string Error = {};        // "" for a completed run; "{pkg}" stands for the package folder
  std::string ErrorScript = {};  // the script named under the error, relative to the package
  DeviceHolds Holds = kFullyProgrammed;
  std::vector<std::string> Shown = {};  // status lines that must be on stdout
  std::function<void(const std::string& stateDir)> Extra = {};
};

void ReplaceLine(const std::string& file, int number, const std::string& text) {
  std::istringstream in(ReadFile(file));
  std::string out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) out += (n == number ? text : line) + "\n";
  WriteFile(file, out);
}

std::string Expand(std::string text, const std::string& package) {
  const size_t at = text.find("{pkg}");
  if (at != std::string::npos) text.replace(at, 5, package);
  return text;
}

void ExpectImage(const std::string& state, const std::string& dumped, Image expected,
                 const std::string& package, const std::string& packageFile) {
  SCOPED_TRACE(dumped);
  const auto held = HexImage(state + "/" + dumped);
  switch (expected) {
    case Image::Absent:
      EXPECT_FALSE(held.has_value());
      return;
    case Image::NotPackage:
      if (held) {
        EXPECT_NE(*held, HexImage(package + "/" + packageFile));
      }
      return;
    case Image::Package:
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, HexImage(package + "/" + packageFile));
      return;
    case Image::BootHex:
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, HexImage(package + "/MB/BOOT.HEX"));
      return;
    case Image::OptionHex:
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, HexImage(package + "/BOOT_EXT_OPTION.HEX"));
      return;
  }
}

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.Name; }

class CliAgainstDevice : public testing::TestWithParam<RunCase> {};

TEST_P(CliAgainstDevice, EndsAsExpected) {
  const RunCase& c = GetParam();
  TempDir dir;
  std::string package = PackageDir();
  if (c.Break) {
    package = CopyPackage(dir.Path());
    c.Break(package);
  }
  Simulator device(c.Link, c.Simulator, dir);
  std::vector<std::string> args{"--base-dir", package, "--timeout", "2"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  args.insert(args.end(), c.Cli.begin(), c.Cli.end());
  const CliRun run = RunCli(args, dir);
  ASSERT_TRUE(device.Stop()) << "the simulator did not end cleanly";
  SCOPED_TRACE("stdout:\n" + run.Out + "stderr:\n" + run.Err);

  EXPECT_EQ(run.Status, c.Status);
  if (c.Error.empty()) {
    EXPECT_EQ(run.Err, "");
    EXPECT_NE(run.Out.find("Program operation completed\n"), std::string::npos);
  } else {
    const std::string error = Expand(c.Error, package);
    // The status box shows the error; stderr repeats it with the script it happened in.
    EXPECT_NE(run.Out.find(error + "\n"), std::string::npos);
    EXPECT_NE(run.Err.find("Error: " + error + "\nScript: " + package + "/" + c.ErrorScript + "\n"),
              std::string::npos);
  }
  for (const std::string& shown : c.Shown) EXPECT_NE(run.Out.find(shown + "\n"), std::string::npos) << shown;

  const std::string& state = device.StateDir();
  ExpectImage(state, "boot.hex", c.Holds.Boot, package, "MB/BOOT.HEX");
  ExpectImage(state, "psd0.hex", c.Holds.Psd0, package, "MB/PSD_BANK0.HEX");
  ExpectImage(state, "psd1.hex", c.Holds.Psd1, package, "MB/PSD_BANK1.HEX");
  EXPECT_EQ(LineSet(state + "/versions.txt"), c.Holds.Versions);
  const std::string trace = ReadFile(device.TraceFile());
  if (c.Holds.Chain == Trace::Full) {
    EXPECT_EQ(trace, ReadFile(DataDir() + "/chain_trace.txt"));
  } else if (c.Holds.Chain == Trace::Empty) {
    EXPECT_EQ(trace, "");
  }
  // Over a serial line the device code is asked at 9600 bit/s and the card programmed at 57600.
  if (c.Link == Transport::Pty && c.Status == 0) {
    EXPECT_EQ(ReadFile(state + "/speeds.txt"), "var 9600\nraw 57600\n");
  }
  if (c.Extra) c.Extra(state);
}

const std::string kNoAnswer = "No answer from the device";

const RunCase kCases[] = {
    {.Name = "pty_completes",
     .Shown = {"Synchronize...", "Device ID : AAAA", "ID Number : 2A5C3E1B", "Program operation completed"}},
    {.Name = "tcp_completes", .Link = Transport::Tcp},
    {.Name = "udp_completes", .Link = Transport::Udp},
    {.Name = "retransmissions_300_served",
     .Simulator = {"--retry", "line:3x300@P0"},
     .Extra = [](const std::string& state) { EXPECT_EQ(Counter(state, "retries"), 300); }},
    {.Name = "retransmission_301_fails",
     .Simulator = {"--retry", "line:3x301@P0"},
     .Status = 1,
     .Error = "Too Many Transmission Error !!!",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::NotPackage, Image::Absent, {}}},
    {.Name = "random_retransmissions_served",
     .Simulator = {"--retry-prob", "0.1", "--seed", "7"},
     .Extra = [](const std::string& state) { EXPECT_GT(Counter(state, "retries"), 0); }},
    {.Name = "refusal_at_erase",
     .Simulator = {"--refuse", "erase@P0"},
     .Status = 1,
     .Error = "Error while erasing !!!",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::NotPackage, Image::Absent, {}, Trace::Empty}},
    {.Name = "refusal_at_line",
     .Simulator = {"--refuse", "line:2@P1"},
     .Status = 1,
     .Error = "Error while writing!!!",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Package, Image::NotPackage, {}, Trace::Empty}},
    {.Name = "refusal_at_verify",
     .Simulator = {"--refuse", "verify@PB"},
     .Status = 1,
     .Error = "Checksum Error",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Absent, Image::Absent, {}, Trace::Empty}},
    {.Name = "refusal_at_version_write",
     .Simulator = {"--refuse", "version@V0"},
     .Status = 1,
     .Error = "Error while writing version number !!!",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Package, Image::Package, {}, Trace::Empty}},
    {.Name = "unknown_instruction",
     .Simulator = {"--unknown", "RS"},
     .Status = 1,
     .Error = "Instruction unknown",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Package, Image::Package, {"V0 0102", "V8 0100"}, Trace::Full}},
    {.Name = "silent_device",
     .Simulator = {"--silent-after", "0"},
     .Status = 3,
     .Error = kNoAnswer,
     .ErrorScript = "script.ini",
     .Holds = kNothingProgrammed,
     .Shown = {"Switch ON device while pushing the ENTER button"}},
    {.Name = "device_falls_silent",
     .Simulator = {"--silent-after", "30"},
     .Status = 3,
     .Error = kNoAnswer,
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::NotPackage, Image::Absent, Image::Absent, {}, Trace::Empty}},
    {.Name = "dropped_link",
     .Simulator = {"--drop-after", "400"},
     .Status = 3,
     .Error = kNoAnswer,
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::NotPackage, Image::Absent, Image::Absent, {}, Trace::Empty}},
    {.Name = "dropped_tcp_link",
     .Link = Transport::Tcp,
     .Simulator = {"--drop-after", "400"},
     .Status = 3,
     .Error = kNoAnswer,
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::NotPackage, Image::Absent, Image::Absent, {}, Trace::Empty}},
    {.Name = "noise_before_sync_answers", .Simulator = {"--noise", "xyz", "--noise-scope", "sync"}},
    // An answer the boot loader cannot read leaves the run waiting on a quiet link.
    {.Name = "noise_before_every_answer",
     .Simulator = {"--noise", "xyz", "--noise-scope", "raw"},
     .Status = 3,
     .Error = kNoAnswer,
     .ErrorScript = "script.ini",
     .Holds = kNothingProgrammed},
    {.Name = "wrong_tdo_data",
     .Simulator = {"--wrong-tdo", "1"},
     .Status = 1,
     .Error = "Error while executing Effect file line : 8",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Package, Image::Package, {"V0 0102"}}},
    {.Name = "wrong_tdo_sum_repeated",
     .Simulator = {"--wrong-tdo-sum", "1"},
     .Extra = [](const std::string& state) { EXPECT_EQ(Counter(state, "tdo_resends"), 1); }},
    {.Name = "missing_file",
     .Break = [](const std::string& package) { std::filesystem::remove(package + "/MB/PSD_BANK1.HEX"); },
     .Status = 1,
     .Error = "{pkg}/MB/PSD_BANK1.HEX File not found !!!",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Package, Image::Absent, {}, Trace::Empty}},
    {.Name = "syntax_error_in_card_script",
     .Break = [](const std::string& package) { ReplaceLine(package + "/MB/script.ini", 14, "wiat 100"); },
     .Status = 1,
     .Error = "Syntax Error in script file line : 14",
     .ErrorScript = "MB/script.ini",
     .Holds = {Image::BootHex, Image::Package, Image::Package, {"V0 0102", "V8 0100"}, Trace::Full}},
    {.Name = "syntax_error_in_main_script",
     .Break = [](const std::string& package) { ReplaceLine(package + "/script.ini", 3, "C1"); },
     .Status = 1,
     .Error = "Syntax Error in script file line : 3",
     .ErrorScript = "script.ini",
     .Holds = kNothingProgrammed},
    {.Name = "manual_without_mcu",
     .Cli = {"--manual", "--no-mcu"},
     .Holds = {Image::OptionHex,
               Image::Absent,
               Image::Absent,
               {"OP 0000", "UV 0100", "V8 0100", "V9 0100"},
               Trace::Full}},
    {.Name = "manual_without_prom1",
     .Cli = {"--manual", "--no-prom1"},
     .Holds = {Image::OptionHex,
               Image::Package,
               Image::Package,
               {"OP 0000", "UV 0100", "V0 0102", "V9 0100"},
               Trace::Empty}},
    {.Name = "manual_without_motherboard",
     .Cli = {"--manual", "--no-motherboard"},
     .Holds =
         {Image::OptionHex, Image::Absent, Image::Absent, {"OP 0000", "UV 0100", "V9 0100"}, Trace::Empty}},
    // Components already at their versions are skipped in Auto mode.
    {.Name = "components_at_version_skipped",
     .Simulator = {"--comp-version", "0=0102", "--comp-version", "8=0100"},
     .Holds =
         {Image::OptionHex, Image::Absent, Image::Absent, {"OP 0000", "UV 0100", "V9 0100"}, Trace::Empty}},
    // A card that does not answer its ping has its card line skipped.
    {.Name = "absent_card_skipped",
     .Simulator = {"--cards", "5"},
     .Holds =
         {Image::OptionHex, Image::Package, Image::Package, {"OP 0000", "V0 0102", "V8 0100"}, Trace::Full}},
    {.Name = "read_id",
     .Cli = {"--read-id"},
     .Holds = kNothingProgrammed,
     .Shown = {"Device ID : AAAA", "ID Number : A1", "ID Number : 2A5C3E1B", "Program operation completed"}},
    {.Name = "read_id_of_another_device",
     .Link = Transport::Udp,
     .Simulator = {"--device-id", "00AB", "--device-code", "40"},
     .Cli = {"--read-id"},
     .Holds = kNothingProgrammed,
     .Shown = {"Device ID : 00AB"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliAgainstDevice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.Name; });

std::vector<QJsonObject> JsonLines(const std::string& text) {
  std::vector<QJsonObject> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    objects.push_back(document.object());
  }
  return objects;
}

std::vector<QJsonObject> Events(const std::vector<QJsonObject>& objects, const char* name) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& object : objects)
    if (object.value("event").toString() == QLatin1String(name)) found.push_back(object);
  return found;
}

// JSON events, the raw exchanges and the log file of one completed run.
TEST(CliReports, JsonEventsExchangesAndLog) {
  TempDir dir;
  Simulator device(Transport::Tcp, {}, dir);
  std::vector<std::string> args{"--base-dir", PackageDir(), "--json", "--verbose", "--log", dir / "run.log"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  const CliRun run = RunCli(args, dir);
  device.Stop();
  ASSERT_EQ(run.Status, 0) << run.Err;

  const std::vector<QJsonObject> events = JsonLines(run.Out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (QJsonObject{{"event", "done"}, {"result", "completed"}}));
  // Each line names its event first, the other fields in their documented order.
  EXPECT_TRUE(run.Out.ends_with("\n{\"event\":\"done\",\"result\":\"completed\"}\n")) << run.Out;
  EXPECT_NE(run.Out.find("\n{\"event\":\"device\",\"id\":\"AAAA\"}\n"), std::string::npos);
  EXPECT_NE(run.Out.find("\n{\"event\":\"progress\",\"bar\":3,\"position\":0,\"max\":"), std::string::npos);
  EXPECT_NE(run.Out.find("\n{\"event\":\"status\",\"text\":\"Device ID : AAAA\"}\n"), std::string::npos);
  const std::vector<QJsonObject> devices = Events(events, "device");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].value("id").toString(), "AAAA");
  const std::vector<QJsonObject> statuses = Events(events, "status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().value("text").toString(), "Program operation completed");
  // The whole-script bar ends full.
  QJsonObject lastOfBar3;
  for (const QJsonObject& progress : Events(events, "progress"))
    if (progress.value("bar").toInt() == 3) lastOfBar3 = progress;
  EXPECT_GT(lastOfBar3.value("max").toInt(), 0);
  EXPECT_EQ(lastOfBar3.value("position"), lastOfBar3.value("max"));
  // The first exchange is the device-code query, the first answer the device code, escaped.
  const std::vector<QJsonObject> exchanges = Events(events, "exchange");
  ASSERT_GE(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0], (QJsonObject{{"event", "exchange"}, {"direction", "sent"}, {"data", "?"}}));
  const auto answer = std::find_if(exchanges.begin(), exchanges.end(), [](const QJsonObject& exchange) {
    return exchange.value("direction").toString() == "received";
  });
  ASSERT_NE(answer, exchanges.end());
  EXPECT_EQ(answer->value("data").toString(), "DEV32\\r\\n");

  const std::string log = ReadFile(dir / "run.log");
  EXPECT_NE(log.find(" status: Device ID : AAAA\n"), std::string::npos);
  EXPECT_NE(log.find(" sent: ?\n"), std::string::npos);
  EXPECT_NE(log.find(" received: DEV32\\r\\n\n"), std::string::npos);
  EXPECT_NE(log.find(" done: completed\n"), std::string::npos);
  // Every line starts with its time stamp.
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_TRUE(line.size() > 24 && line[4] == '-' && line[13] == ':') << line;
}

// SIGINT stops the run as STOP does: the link is closed and the CLI exits with 130.
TEST(CliReports, InterruptStopsTheRun) {
  TempDir dir;
  Simulator device(Transport::Pty, {"--silent-after", "20"}, dir);
  std::vector<std::string> args{CliPath(), "--base-dir", PackageDir(), "--timeout", "0", "--json"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  Process cli(args, dir / "cli.out", dir / "cli.err");
  ASSERT_TRUE(cli.WaitForOutput("\"id\":\"AAAA\"", 10s)) << cli.Err();
  cli.Signal(SIGINT);
  const std::optional<int> status = cli.Wait(10s);
  device.Stop();
  EXPECT_EQ(status, 130);
  const std::vector<QJsonObject> events = JsonLines(cli.Out());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (QJsonObject{{"event", "done"}, {"result", "stopped"}}));
  EXPECT_EQ(Events(events, "error").size(), 0u);
  EXPECT_NE(cli.Err().find("Interrupted"), std::string::npos);
}

// On a terminal's stderr a live progress line is drawn and cleared again; stdout keeps only the
// status lines.
TEST(CliReports, ProgressLineOnlyOnATerminal) {
  TempDir dir;
  Simulator device(Transport::Tcp, {}, dir);
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string outFile = dir / "cli.out";
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  std::vector<std::string> args{CliPath(), "--base-dir", PackageDir()};
  for (const std::string& option : device.Connection()) args.push_back(option);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  // Read the terminal until the program closes it (the pty then reports an error or hang-up).
  std::string terminal;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      terminal.append(buffer, static_cast<size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int status = -1;
  waitpid(pid, &status, 0);
  close(master);
  device.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << terminal;
  EXPECT_NE(terminal.find("\r[#"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("%  part "), std::string::npos) << terminal;
  // The line is cleared before the program ends, so the shell's prompt starts on a clean line.
  EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << terminal;
  const std::string out = ReadFile(outFile);
  EXPECT_TRUE(out.ends_with("\nProgram operation completed\n")) << out;
  EXPECT_EQ(out.find('['), std::string::npos) << out;
}

// Without connection options the connection saved in Updater.prm is used, and the file stays as
// it was: the command line never writes it.
TEST(CliReports, SavedConnectionIsUsedAndKept) {
  TempDir dir;
  Simulator device(Transport::Tcp, {}, dir);
  const std::string address = device.Address();
  const std::string package = CopyPackage(dir.Path());
  const std::string saved =
      "CON_TYPE=TCP\r\nCOM_PORT=NA\r\nREMOTE_IP=" + address.substr(0, address.find(':')) +
      "\r\nREMOTE_PORT=" + address.substr(address.find(':') + 1) + "\r\nLOCAL_PORT=10500\r\n";
  WriteFile(package + "/Updater.prm", saved);
  const CliRun run = RunCli({"--base-dir", package, "--quiet"}, dir);
  device.Stop();
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(LineSet(device.StateDir() + "/versions.txt"), kAllVersions);
  EXPECT_EQ(ReadFile(package + "/Updater.prm"), saved);
}

}  // namespace
}  // namespace orbex::e2e
