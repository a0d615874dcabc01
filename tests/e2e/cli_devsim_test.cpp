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
  kAbsent,      // never programmed
  kPackage,     // exactly the package's image
  kNotPackage,  // absent, or not the package's image (an upload cut short)
  kBootHex,     // the boot area: MB/BOOT.HEX, the run ended before the closing option block
  kOptionHex,   // the boot area: BOOT_EXT_OPTION.HEX, written last by every run of script.ini
};

enum class Trace { kAny, kFull, kEmpty };

const std::set<std::string> kAllVersions{"OP 0000", "UV 0100", "V0 0102", "V8 0100", "V9 0100"};

struct DeviceHolds {
  Image boot;
  Image psd0;
  Image psd1;
  std::set<std::string> versions;
  Trace chain = Trace::kAny;
};

const DeviceHolds kFullyProgrammed{Image::kOptionHex, Image::kPackage, Image::kPackage, kAllVersions,
                                   Trace::kFull};
const DeviceHolds kNothingProgrammed{Image::kAbsent, Image::kAbsent, Image::kAbsent, {}, Trace::kEmpty};

struct RunCase {
  std::string name = {};
  Transport link = Transport::kPty;
  std::vector<std::string> simulator = {};  // fault options
  std::vector<std::string> cli = {};        // extra options
  // Changes the package copy (nothing: the sample package itself is used).
  std::function<void(const std::string& package)> change_package = {};
  int status = 0;
  std::string error = {};         // "" for a completed run; "{pkg}" stands for the package folder
  std::string error_script = {};  // the script named under the error, relative to the package
  DeviceHolds holds = kFullyProgrammed;
  std::vector<std::string> shown = {};  // status lines that must be on stdout
  std::function<void(const std::string& state_dir)> extra = {};
};

void ReplaceLine(const std::string& file, int number, const std::string& text) {
  std::istringstream in(ReadFile(file));
  std::string out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) out += (n == number ? text : line) + "\n";
  WriteFile(file, out);
}

std::string Expand(std::string text, const std::string& package) {
  for (size_t at = text.find("{pkg}"); at != std::string::npos; at = text.find("{pkg}", at + package.size()))
    text.replace(at, 5, package);
  return text;
}

void ExpectImage(const std::string& state, const std::string& dumped, Image expected,
                 const std::string& package, const std::string& package_file) {
  SCOPED_TRACE(dumped);
  const auto held = HexImage(state + "/" + dumped);
  switch (expected) {
    case Image::kAbsent:
      EXPECT_FALSE(held.has_value());
      return;
    case Image::kNotPackage:
      if (held) {
        EXPECT_NE(*held, HexImage(package + "/" + package_file));
      }
      return;
    case Image::kPackage:
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, HexImage(package + "/" + package_file));
      return;
    case Image::kBootHex:
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, HexImage(package + "/MB/BOOT.HEX"));
      return;
    case Image::kOptionHex:
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, HexImage(package + "/BOOT_EXT_OPTION.HEX"));
      return;
  }
}

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class CliAgainstDevice : public testing::TestWithParam<RunCase> {};

TEST_P(CliAgainstDevice, EndsAsExpected) {
  const RunCase& c = GetParam();
  TempDir dir;
  std::string package = PackageDir();
  if (c.change_package) {
    package = CopyPackage(dir.Path());
    c.change_package(package);
  }
  Simulator device(c.link, c.simulator, dir);
  std::vector<std::string> args{"--base-dir", package, "--timeout", "2"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  args.insert(args.end(), c.cli.begin(), c.cli.end());
  const CliRun run = RunCli(args, dir);
  ASSERT_TRUE(device.Stop()) << "the simulator did not end cleanly";
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);

  EXPECT_EQ(run.status, c.status);
  if (c.error.empty()) {
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Program operation completed\n"), std::string::npos);
  } else {
    const std::string error = Expand(c.error, package);
    // The status box shows the error; stderr repeats it with the script it happened in.
    EXPECT_NE(run.out.find(error + "\n"), std::string::npos);
    EXPECT_NE(run.err.find("Error: " + error + "\nScript: " + package + "/" + c.error_script + "\n"),
              std::string::npos);
  }
  for (const std::string& shown : c.shown)
    EXPECT_NE(run.out.find(Expand(shown, package) + "\n"), std::string::npos) << shown;

  const std::string& state = device.StateDir();
  ExpectImage(state, "boot.hex", c.holds.boot, package, "MB/BOOT.HEX");
  ExpectImage(state, "psd0.hex", c.holds.psd0, package, "MB/PSD_BANK0.HEX");
  ExpectImage(state, "psd1.hex", c.holds.psd1, package, "MB/PSD_BANK1.HEX");
  EXPECT_EQ(LineSet(state + "/versions.txt"), c.holds.versions);
  const std::string trace = ReadFile(device.TraceFile());
  if (c.holds.chain == Trace::kFull) {
    EXPECT_EQ(trace, ReadFile(DataDir() + "/chain_trace.txt"));
  } else if (c.holds.chain == Trace::kEmpty) {
    EXPECT_EQ(trace, "");
  }
  // Over a serial line the device code is asked at 9600 bit/s and the card programmed at 57600.
  if (c.link == Transport::kPty && c.status == 0) {
    EXPECT_EQ(ReadFile(state + "/speeds.txt"), "var 9600\nraw 57600\n");
  }
  if (c.extra) c.extra(state);
}

// A run that fails after the device acknowledged a change says that the device is partly
// programmed, on stderr and as a JSON event before "done"; one that fails before says nothing of it.
TEST(CliAgainstDeviceWarnings, PartlyProgrammedOnlyAfterAWrite) {
  const std::string warning =
      "The device is partly programmed: run the update again before switching it off.";
  struct Case {
    std::vector<std::string> simulator;
    bool partly;
  };
  const Case cases[] = {{{"--retry", "line:3x301@P0"}, true}, {{"--refuse", "erase@PB"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.simulator[1]);
    TempDir dir;
    Simulator device(Transport::kPty, c.simulator, dir);
    std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "2", "--json"};
    for (const std::string& option : device.Connection()) args.push_back(option);
    const CliRun run = RunCli(args, dir);
    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("Warning: " + warning + "\n") != std::string::npos, c.partly) << run.err;
    const size_t event = run.out.find("\"code\":\"partly_programmed\",\"text\":\"" + warning + "\"}");
    EXPECT_EQ(event != std::string::npos, c.partly) << run.out;
    if (c.partly) {
      EXPECT_LT(event, run.out.find("{\"event\":\"done\""));
    }
    // "done" says it too, with the device the run talked to.
    const std::string done = run.out.substr(run.out.rfind("{\"event\":\"done\""));
    EXPECT_NE(
        done.find(std::string("\"device\":\"AAAA\",\"partly_programmed\":") + (c.partly ? "true" : "false")),
        std::string::npos)
        << done;
  }
}

// A UDP device given by name: the name is resolved once, and the device's datagrams from its
// address are taken.
TEST(CliAgainstDeviceByName, UdpHostNameIsResolved) {
  TempDir dir;
  Simulator device(Transport::kUdp, {}, dir);
  std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "5"};
  for (std::string option : device.Connection()) {
    if (option.starts_with("127.0.0.1:")) option.replace(0, 9, "localhost");
    args.push_back(option);
  }
  ASSERT_EQ(args[5].substr(0, 10), "localhost:");
  const CliRun run = RunCli(args, dir);
  ASSERT_TRUE(device.Stop());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Program operation completed\n"), std::string::npos);
}

const std::string kNoAnswer = "No answer from the device";
const std::string kClosed = "The device closed the connection";
const std::string kUnexpected = "Unexpected answer from the device";

const RunCase kCases[] = {
    {.name = "pty_completes",
     .shown = {"Synchronize...", "Device ID : AAAA", "ID Number : 2A5C3E1B", "Program operation completed"}},
    {.name = "tcp_completes", .link = Transport::kTcp},
    {.name = "udp_completes", .link = Transport::kUdp},
    {.name = "retransmissions_300_served",
     .simulator = {"--retry", "line:3x300@P0"},
     .extra = [](const std::string& state) { EXPECT_EQ(Counter(state, "retries"), 300); }},
    {.name = "retransmission_301_fails",
     .simulator = {"--retry", "line:3x301@P0"},
     .status = 1,
     .error = "Too Many Transmission Error !!!",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kNotPackage, Image::kAbsent, {}}},
    {.name = "random_retransmissions_served",
     .simulator = {"--retry-prob", "0.1", "--seed", "7"},
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "retries"), 0); }},
    {.name = "refusal_at_erase",
     .simulator = {"--refuse", "erase@P0"},
     .status = 1,
     .error = "Error while erasing !!!",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kNotPackage, Image::kAbsent, {}, Trace::kEmpty}},
    {.name = "refusal_at_line",
     .simulator = {"--refuse", "line:2@P1"},
     .status = 1,
     .error = "Error while writing!!!",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kPackage, Image::kNotPackage, {}, Trace::kEmpty}},
    {.name = "refusal_at_verify",
     .simulator = {"--refuse", "verify@PB"},
     .status = 1,
     .error = "Checksum Error",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kAbsent, Image::kAbsent, {}, Trace::kEmpty}},
    {.name = "refusal_at_version_write",
     .simulator = {"--refuse", "version@V0"},
     .status = 1,
     .error = "Error while writing version number !!!",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kPackage, Image::kPackage, {}, Trace::kEmpty}},
    {.name = "unknown_instruction",
     .simulator = {"--unknown", "RS"},
     .status = 1,
     .error = "Instruction unknown",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kPackage, Image::kPackage, {"V0 0102", "V8 0100"}, Trace::kFull}},
    {.name = "silent_device",
     .simulator = {"--silent-after", "0"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .shown = {"Switch ON device while pushing the ENTER button"}},
    {.name = "device_falls_silent",
     .simulator = {"--silent-after", "30"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "MB/script.ini",
     .holds = {Image::kNotPackage, Image::kAbsent, Image::kAbsent, {}, Trace::kEmpty}},
    // A device that goes away is named at once, without waiting for a time-out.
    {.name = "dropped_link",
     .simulator = {"--drop-after", "400"},
     .cli = {"--timeout", "0"},
     .status = 3,
     .error = kClosed,
     .error_script = "MB/script.ini",
     .holds = {Image::kNotPackage, Image::kAbsent, Image::kAbsent, {}, Trace::kEmpty}},
    {.name = "dropped_tcp_link",
     .link = Transport::kTcp,
     .simulator = {"--drop-after", "400"},
     .cli = {"--timeout", "0"},
     .status = 3,
     .error = kClosed,
     .error_script = "MB/script.ini",
     .holds = {Image::kNotPackage, Image::kAbsent, Image::kAbsent, {}, Trace::kEmpty}},
    {.name = "noise_before_sync_answers", .simulator = {"--noise", "xyz", "--noise-scope", "sync"}},
    // An answer the boot loader cannot read leaves the run waiting on a quiet link.
    {.name = "noise_before_every_answer",
     .simulator = {"--noise", "xyz", "--noise-scope", "raw"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "script.ini",
     .holds = kNothingProgrammed},
    // A device that sends garbage instead of answers: a flood ends the run once the updater holds
    // more than it may keep of input no step can use, a trickle when the time-out passes, since
    // noise does not count as an answer.
    {.name = "flood_of_garbage",
     .simulator = {"--flood", "0"},
     .status = 3,
     .error = kUnexpected,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 64 * 1024); }},
    {.name = "flood_of_garbage_over_tcp",
     .link = Transport::kTcp,
     .simulator = {"--flood", "0"},
     .status = 3,
     .error = kUnexpected,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 64 * 1024); }},
    {.name = "trickle_of_garbage",
     .simulator = {"--trickle", "200"},
     .cli = {"--timeout", "2"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 1); }},
    // The time-out measures the time since the device last said something a step could use, in
    // every phase and whatever else it sends: an acknowledgement followed by silence, a stray "."
    // that leaves the answer unreadable, garbage or zero bytes from the moment the link is up.
    {.name = "t0_acknowledged_then_silent",
     .simulator = {"--silent-after-command", "T0"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "MB/script.ini",
     .holds = kNothingProgrammed},
    {.name = "t0_acknowledged_then_silent_over_tcp",
     .link = Transport::kTcp,
     .simulator = {"--silent-after-command", "T0"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "MB/script.ini",
     .holds = kNothingProgrammed},
    {.name = "stray_dot_before_an_answer",
     .simulator = {"--extra-dot", "T0"},
     .status = 3,
     .error = kUnexpected,
     .error_script = "MB/script.ini",
     .holds = kNothingProgrammed},
    {.name = "garbage_from_connect",
     .simulator = {"--flood-from-connect", "0"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 64 * 1024); }},
    {.name = "garbage_from_connect_over_tcp",
     .link = Transport::kTcp,
     .simulator = {"--flood-from-connect", "0"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 64 * 1024); }},
    {.name = "zero_bytes_from_connect_over_tcp",
     .link = Transport::kTcp,
     .simulator = {"--flood-from-connect", "0", "--flood-byte", "nul"},
     .status = 3,
     .error = kNoAnswer,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 64 * 1024); }},
    // Zero bytes are input like any other: a stream of them fills the bound on unread input.
    {.name = "zero_bytes_after_sync_over_udp",
     .link = Transport::kUdp,
     .simulator = {"--flood", "0", "--flood-byte", "nul"},
     .status = 3,
     .error = kUnexpected,
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .extra = [](const std::string& state) { EXPECT_GT(Counter(state, "garbage"), 64 * 1024); }},
    // The time-out watches the device only while an answer is owed: working through a long run of
    // comment lines is not waiting for the device.
    {.name = "long_preamble_within_timeout",
     .cli = {"--timeout", "3"},
     .change_package =
         [](const std::string& package) {
           std::string preamble;
           for (int n = 1; n <= 1500; ++n) preamble += "rem preamble line " + std::to_string(n) + "\n";
           WriteFile(package + "/script.ini", preamble + ReadFile(package + "/script.ini"));
         }},
    {.name = "wrong_tdo_data",
     .simulator = {"--wrong-tdo", "1"},
     .status = 1,
     .error = "Error while executing Effect file line : 8",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kPackage, Image::kPackage, {"V0 0102"}}},
    {.name = "wrong_tdo_sum_repeated",
     .simulator = {"--wrong-tdo-sum", "1"},
     .extra = [](const std::string& state) { EXPECT_EQ(Counter(state, "tdo_resends"), 1); }},
    // A file the package lacks fails the run before the part that needs it: banks 0 and 1 are
    // programmed as one, so the missing bank 1 stops the run before bank 0.
    {.name = "missing_file",
     .change_package =
         [](const std::string& package) { std::filesystem::remove(package + "/MB/PSD_BANK1.HEX"); },
     .status = 4,
     .error = "{pkg}/MB/PSD_BANK1.HEX File not found !!!",
     .error_script = "MB/script.ini",
     .holds = {Image::kBootHex, Image::kAbsent, Image::kAbsent, {}}},
    // A damaged package is refused before anything is sent: the device keeps what it held.
    {.name = "syntax_error_in_card_script",
     .change_package =
         [](const std::string& package) { ReplaceLine(package + "/MB/script.ini", 14, "wiat 100"); },
     .status = 4,
     .error = "Syntax Error in script file line : 14",
     .error_script = "MB/script.ini",
     .holds = kNothingProgrammed,
     .shown = {"{pkg}/MB/script.ini:14: no engine takes this instruction: \"wiat 100\""}},
    {.name = "syntax_error_in_main_script",
     .change_package = [](const std::string& package) { ReplaceLine(package + "/script.ini", 3, "C1"); },
     .status = 4,
     .error = "Syntax Error in script file line : 3",
     .error_script = "script.ini",
     .holds = kNothingProgrammed,
     .shown = {"{pkg}/script.ini:3: \"C1\" selects no card: the cards are CM and C0"}},
    {.name = "bad_hex_record",
     .change_package =
         [](const std::string& package) {
           ReplaceLine(package + "/MB/PSD_BANK0.HEX", 3, ":10002000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
         },
     .status = 4,
     .error = "Not an Intel HEX record : PSD_BANK0.HEX line 3",
     .error_script = "MB/script.ini",
     .holds = kNothingProgrammed,
     .shown = {"{pkg}/MB/PSD_BANK0.HEX:3: record checksum 00, expected E0"}},
    {.name = "file_outside_the_package",
     .change_package =
         [](const std::string& package) {
           ReplaceLine(package + "/MB/script.ini", 14, "P8 ../../CHAIN.SVF");
         },
     .status = 4,
     .error = "File outside the package : ../../CHAIN.SVF",
     .error_script = "MB/script.ini",
     .holds = kNothingProgrammed,
     .shown = {"{pkg}/MB/script.ini:14: ../../CHAIN.SVF: outside the package"}},
    {.name = "manual_without_mcu",
     .cli = {"--manual", "--no-mcu"},
     .holds = {Image::kOptionHex,
               Image::kAbsent,
               Image::kAbsent,
               {"OP 0000", "UV 0100", "V8 0100", "V9 0100"},
               Trace::kFull}},
    {.name = "manual_without_prom1",
     .cli = {"--manual", "--no-prom1"},
     .holds = {Image::kOptionHex,
               Image::kPackage,
               Image::kPackage,
               {"OP 0000", "UV 0100", "V0 0102", "V9 0100"},
               Trace::kEmpty}},
    {.name = "manual_without_motherboard",
     .cli = {"--manual", "--no-motherboard"},
     .holds = {Image::kOptionHex,
               Image::kAbsent,
               Image::kAbsent,
               {"OP 0000", "UV 0100", "V9 0100"},
               Trace::kEmpty}},
    // Components already at their versions are skipped in Auto mode.
    {.name = "components_at_version_skipped",
     .simulator = {"--comp-version", "0=0102", "--comp-version", "8=0100"},
     .holds = {Image::kOptionHex,
               Image::kAbsent,
               Image::kAbsent,
               {"OP 0000", "UV 0100", "V9 0100"},
               Trace::kEmpty}},
    // A card that does not answer its ping has its card line skipped.
    {.name = "absent_card_skipped",
     .simulator = {"--cards", "5"},
     .holds = {Image::kOptionHex,
               Image::kPackage,
               Image::kPackage,
               {"OP 0000", "V0 0102", "V8 0100"},
               Trace::kFull}},
    {.name = "read_id",
     .cli = {"--read-id"},
     .holds = kNothingProgrammed,
     .shown = {"Device ID : AAAA", "ID Number : A1", "ID Number : 2A5C3E1B", "Program operation completed"}},
    {.name = "read_id_of_another_device",
     .link = Transport::kUdp,
     .simulator = {"--device-id", "00AB", "--device-code", "40"},
     .cli = {"--read-id"},
     .holds = kNothingProgrammed,
     .shown = {"Device ID : 00AB"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliAgainstDevice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

std::vector<QJsonObject> Events(const std::vector<QJsonObject>& objects, const char* name) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& object : objects)
    if (object.value("event").toString() == QLatin1String(name)) found.push_back(object);
  return found;
}

// JSON events, the raw exchanges and the log file of one completed run.
TEST(CliReports, JsonEventsExchangesAndLog) {
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  std::vector<std::string> args{"--base-dir", PackageDir(), "--json", "--verbose", "--log", dir / "run.log"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  const CliRun run = RunCli(args, dir);
  device.Stop();
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<QJsonObject> events = JsonLines(run.out);
  ASSERT_FALSE(events.empty());
  QJsonObject done = events.back();
  EXPECT_TRUE(done.take("elapsed_ms").isDouble());
  EXPECT_TRUE(done.take("t").isDouble());
  EXPECT_EQ(done, (QJsonObject{{"event", "done"},
                               {"result", "completed"},
                               {"device", "AAAA"},
                               {"partly_programmed", false},
                               {"exit", 0}}));
  // Each line names its event first and the time second, the other fields in their documented order.
  EXPECT_NE(run.out.find(
                ",\"result\":\"completed\",\"device\":\"AAAA\",\"partly_programmed\":false,\"elapsed_ms\":"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with(",\"exit\":0}\n")) << run.out;
  EXPECT_NE(run.out.find(",\"id\":\"AAAA\"}\n"), std::string::npos);
  EXPECT_NE(run.out.find(",\"text\":\"Device ID : AAAA\"}\n"), std::string::npos);
  const std::vector<QJsonObject> devices = Events(events, "device");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].value("id").toString(), "AAAA");
  const std::vector<QJsonObject> statuses = Events(events, "status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().value("text").toString(), "Program operation completed");
  // The run's share of its work starts at 0 and ends at 100.
  const std::vector<QJsonObject> progress = Events(events, "progress");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().value("percent").toInt(), 0);
  EXPECT_EQ(progress.back().value("percent").toInt(), 100);
  // The first exchange is the device-code query, the first answer the device code, escaped.
  const std::vector<QJsonObject> exchanges = Events(events, "exchange");
  ASSERT_GE(exchanges.size(), 2u);
  QJsonObject first = exchanges[0];
  first.remove("t");
  EXPECT_EQ(first, (QJsonObject{{"event", "exchange"}, {"direction", "sent"}, {"data", "?"}}));
  const auto answer = std::find_if(exchanges.begin(), exchanges.end(), [](const QJsonObject& exchange) {
    return exchange.value("direction").toString() == "received";
  });
  ASSERT_NE(answer, exchanges.end());
  EXPECT_EQ(answer->value("data").toString(), "DEV32\\r\\n");

  const std::string log = ReadFile(dir / "run.log");
  EXPECT_NE(log.find(" status: Device ID : AAAA\n"), std::string::npos);
  EXPECT_NE(log.find(" sent: ?\n"), std::string::npos);
  EXPECT_NE(log.find(" received: DEV32\\r\\n\n"), std::string::npos);
  EXPECT_NE(log.find(" end: completed, device AAAA, not partly programmed, exit status 0, "),
            std::string::npos);
  // Every line starts with its time stamp.
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_TRUE(line.size() > 24 && line[4] == '-' && line[13] == ':') << line;
}

// SIGINT stops the run as STOP does: the link is closed and the CLI exits with 130.
TEST(CliReports, InterruptStopsTheRun) {
  TempDir dir;
  Simulator device(Transport::kPty, {"--silent-after", "20"}, dir);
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
  QJsonObject done = events.back();
  done.remove("elapsed_ms");
  done.remove("t");
  // Whether the device took a change before the signal came is the race's: it is said either way.
  EXPECT_TRUE(done.take("partly_programmed").isBool());
  EXPECT_EQ(done, (QJsonObject{{"event", "done"}, {"result", "stopped"}, {"device", "AAAA"}, {"exit", 130}}));
  EXPECT_EQ(Events(events, "error").size(), 0u);
  ExpectValidEvents(cli.Out());
  EXPECT_NE(cli.Err().find("Interrupted"), std::string::npos);
}

// Without connection options the connection saved in Updater.prm is used, and the file stays as
// it was: the command line never writes it.
TEST(CliReports, SavedConnectionIsUsedAndKept) {
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  const std::string address = device.Address();
  const std::string package = CopyPackage(dir.Path());
  const std::string saved =
      "CON_TYPE=TCP\r\nCOM_PORT=NA\r\nREMOTE_IP=" + address.substr(0, address.find(':')) +
      "\r\nREMOTE_PORT=" + address.substr(address.find(':') + 1) + "\r\nLOCAL_PORT=10500\r\n";
  WriteFile(package + "/Updater.prm", saved);
  const CliRun run = RunCli({"--base-dir", package, "--quiet"}, dir);
  device.Stop();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LineSet(device.StateDir() + "/versions.txt"), kAllVersions);
  EXPECT_EQ(ReadFile(package + "/Updater.prm"), saved);
}

}  // namespace
}  // namespace orbex::e2e
