// orbex-updater-cli without a device: its options, the package check, the port list and the hints
// for a serial port that cannot be opened.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

class BadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptions, ExitWithStatus2) {
  TempDir dir;
  std::vector<std::string> args = GetParam();
  for (std::string& arg : args)
    if (arg == "{dir}") arg = dir.Path();
  const CliRun run = RunCli(args, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, "orbex-updater-cli: ")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--port", "COM1", "--tcp", "h:1x"},
        std::vector<std::string>{"--tcp", "no-port"}, std::vector<std::string>{"--udp", "h:70000"},
        std::vector<std::string>{"--local-port", "5"},
        std::vector<std::string>{"--udp", "h:1", "--local-port", "x"}, std::vector<std::string>{"--no-mcu"},
        std::vector<std::string>{"--timeout", "-1"}, std::vector<std::string>{"--timeout", "soon"},
        std::vector<std::string>{"--read-id", "a.ini"}, std::vector<std::string>{"a.ini", "b.ini"},
        std::vector<std::string>{"--quiet", "--verbose"}, std::vector<std::string>{"--check", "--list-ports"},
        std::vector<std::string>{"--seal", "--check"},
        std::vector<std::string>{"--log", "{dir}/no/such/folder/run.log", "--check"},
        std::vector<std::string>{"--tcp", "[::1]:10500"},
        std::vector<std::string>{"--tcp", "127.0.0.1:10500", "--tcp", "127.0.0.1:10500"},
        std::vector<std::string>{"--port", "COM3", "--port", "com3"},
        std::vector<std::string>{"--udp", "127.0.0.1:1", "--udp", "127.0.0.1:2", "--local-port", "65535"}));

TEST(CliOptions, HelpAndVersion) {
  TempDir dir;
  const CliRun help = RunCli({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--base-dir", "--read-id",        "--port",       "--tcp",          "--udp",     "--local-port",
        "--manual",   "--no-motherboard", "--no-mcu",     "--no-prom1",     "--timeout", "--json",
        "--check",    "--list-ports",     "--seal",       "--require-seal", "--log",     "--quiet",
        "--verbose",  "Exit status",      "trusted-keys", "policy.conf"})
    EXPECT_TRUE(Contains(help.out, option)) << option;
  const CliRun version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("orbex-updater-cli ") + ORBEX_VERSION + "\n");
}

TEST(CliCheck, SamplePackageAndReadIdAreClean) {
  TempDir dir;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--read-id"}}) {
    std::vector<std::string> args{"--base-dir", PackageDir(), "--check"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun run = RunCli(args, dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.out.starts_with("Seal: Not sealed\nNo problems: ")) << run.out;
  }
}

TEST(CliCheck, RealEffectFileInTheSupportedSubsetIsClean) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  std::filesystem::copy_file(FixturesDir() + "/svf/hackrf_xc2c64a_default_ise14_7.subset.svf",
                             package + "/MB/CHAIN.SVF", std::filesystem::copy_options::overwrite_existing);
  const CliRun run = RunCli({"--base-dir", package, "--check"}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
}

// The line of the fixture's EXPECTED table where the SVF reader first refuses a line.
int FirstRefusedLine(const std::string& svf) {
  std::istringstream table(ReadFile(FixturesDir() + "/svf/EXPECTED"));
  std::string name;
  std::string first;
  std::string rest;
  while (table >> name >> first && std::getline(table, rest))
    if (name == svf) return first == "none" ? 0 : std::stoi(first);
  return -1;
}

// A package line with terminal control sequences is shown escaped: it cannot retitle or clear
// the terminal. JSON carries the text as it is, JSON-escaped.
TEST(CliCheck, ControlCharactersOfAPackageAreEscaped) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  WriteFile(package + "/script.ini", ReadFile(package + "/script.ini") + "\x1b]0;owned\x07\x1b[2J\n");
  const CliRun run = RunCli({"--base-dir", package, "--check"}, dir);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  // The line is trimmed of its leading ESC, as every script line is; the rest is escaped.
  EXPECT_TRUE(Contains(run.out, "\"]0;owned\\x07\\x1B[2J\"")) << run.out;
}

// A path is bytes: a package in a folder whose name ends in 0xFF (no UTF-8) is found and checked
// like any other, and every path given reaches the program unchanged. Where a path is shown, that
// byte is escaped as \xFF: never raw on the terminal.
class NoUtf8Path : public testing::Test {
 protected:
  NoUtf8Path() : package_(dir_ / "pkg\xFF"), shown_(dir_ / "pkg\\xFF") {
    std::filesystem::copy(PackageDir(), package_, std::filesystem::copy_options::recursive);
  }
  CliRun Run(std::vector<std::string> args) {
    for (std::string& arg : args)
      if (const size_t at = arg.find("{pkg}"); at != std::string::npos) arg.replace(at, 5, package_);
    CliRun run = RunCli(args, dir_);
    EXPECT_EQ((run.out + run.err).find('\xFF'), std::string::npos) << run.out << run.err;
    return run;
  }
  TempDir dir_;
  const std::string package_;
  const std::string shown_;  // as the program shows it
};

TEST_F(NoUtf8Path, ReachesTheProgramAndIsShownEscaped) {
  const struct {
    std::vector<std::string> args;  // {pkg}: the package's folder
    int status;
    std::string out;  // a part of stdout
    std::string err;  // a part of stderr
  } cases[] = {
      {{"--base-dir", "{pkg}", "--check"}, 0, "No problems: ", ""},
      {{"--base-dir={pkg}", "--check", "{pkg}/script.ini"}, 0, "No problems: ", ""},
      {{"--base-dir", "{pkg}", "--check", "{pkg}/none.ini"},
       4,
       shown_ + "/none.ini: the main script cannot be read\n",
       ""},
      {{"--base-dir", "{pkg}", "--check", "--log", "{pkg}/no/run.log"},
       2,
       "",
       "orbex-updater-cli: cannot write the log file " + shown_ + "/no/run.log: "},
      {{"--base-dir", "{pkg}", "--port", "{pkg}/no-tty"},
       1,
       "Error while opening " + shown_ + "/no-tty\n",
       "Hint: " + shown_ + "/no-tty does not exist.\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
    EXPECT_TRUE(Contains(run.err, c.err)) << run.err;
  }
  // The log is written where it was asked for, the package in it escaped.
  EXPECT_EQ(Run({"--base-dir", "{pkg}", "--check", "--log", "{pkg}/run.log"}).status, 0);
  EXPECT_TRUE(Contains(ReadFile(package_ + "/run.log"), "package: " + shown_ + "\n"));
}

// JSON strings are UTF-8: the byte is written as the terminal shows it, and every line parses.
TEST_F(NoUtf8Path, JsonStaysValid) {
  for (const auto& [script, result] : {std::pair<std::string, std::string>{"script.ini", "clean"},
                                       std::pair<std::string, std::string>{"none.ini", "problems"}}) {
    const CliRun run = Run({"--base-dir", "{pkg}", "--check", "--json", "{pkg}/" + script});
    std::istringstream lines(run.out);
    std::vector<QJsonObject> events;
    for (std::string line; std::getline(lines, line);) {
      const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
      EXPECT_TRUE(document.isObject()) << line;
      events.push_back(document.object());
    }
    ASSERT_GE(events.size(), 2u) << run.err;
    EXPECT_EQ(events.front().value("event").toString(), "start");
    EXPECT_EQ(events.front().value("package").toString().toStdString(), shown_);
    EXPECT_EQ(events.back().value("event").toString(), "done");
    EXPECT_EQ(events.back().value("result").toString().toStdString(), result);
    if (result == "problems") {
      EXPECT_EQ(events[1].value("file").toString().toStdString(), shown_ + "/none.ini");
    }
  }
}

TEST(CliCheck, ReportsEachProblemWithFileAndLine) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  const std::string mb = package + "/MB/";
  // A card that does not exist, an instruction no engine takes, a file that is not there.
  std::string main = ReadFile(package + "/script.ini");
  WriteFile(package + "/script.ini", main + "C1\n");
  const int main_lines = static_cast<int>(std::count(main.begin(), main.end(), '\n')) + 1;
  std::string card = ReadFile(mb + "script.ini");
  WriteFile(mb + "script.ini", card + "wiat 100\n");
  const int card_lines = static_cast<int>(std::count(card.begin(), card.end(), '\n')) + 1;
  std::filesystem::remove(mb + "PSD_BANK1.HEX");
  // A record whose checksum is one off.
  std::istringstream boot(ReadFile(mb + "BOOT.HEX"));
  std::string first;
  std::string second;
  std::getline(boot, first);
  std::getline(boot, second);
  const std::string rest(std::istreambuf_iterator<char>(boot), {});
  const std::string good = second.substr(second.size() - 2);
  const std::string bad = good == "00" ? "01" : "00";
  WriteFile(mb + "BOOT.HEX", first + "\n" + second.substr(0, second.size() - 2) + bad + "\n" + rest);
  // Real files: a HEX file with lines that are no records and no end record, and a full SVF file
  // of which the reader takes only a subset.
  const std::string bad_hex = FixturesDir() + "/hex/synthetic_overlap_no_eof.hex";
  std::filesystem::copy_file(bad_hex, mb + "PSD_BANK0.HEX",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string svf = "hackrf_xc2c64a_default_ise14_7.svf";
  std::filesystem::copy_file(FixturesDir() + "/svf/" + svf, mb + "CHAIN.SVF",
                             std::filesystem::copy_options::overwrite_existing);

  const CliRun run = RunCli({"--base-dir", package, "--check"}, dir);
  EXPECT_EQ(run.status, 4);
  const auto shows = [&run](const std::string& line) {
    EXPECT_TRUE(Contains(run.out, line + "\n")) << line << "\n" << run.out;
  };
  shows(package + "/script.ini:" + std::to_string(main_lines) +
        ": \"C1\" selects no card: the cards are CM and C0");
  shows(mb + "script.ini:" + std::to_string(card_lines) + ": no engine takes this instruction: \"wiat 100\"");
  shows(mb + "script.ini:7: " + mb + "PSD_BANK1.HEX not found");
  shows(mb + "BOOT.HEX:2: record checksum " + bad + ", expected " + good);
  std::istringstream hex_lines(ReadFile(bad_hex));
  std::string line;
  for (int n = 1; std::getline(hex_lines, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != ':')
      shows(mb + "PSD_BANK0.HEX:" + std::to_string(n) +
            ": not an Intel HEX record: a record begins with ':'");
  }
  // Its last record runs past the half of the image bank 0 is verified over; it needs no end record.
  shows(mb +
        "PSD_BANK0.HEX:6: the data at 7FF8-8007 lies outside 0000-7FFF, the area the verify record "
        "covers: it would not be verified");
  EXPECT_FALSE(Contains(run.out, "end record")) << run.out;
  const int refused = FirstRefusedLine(svf);
  ASSERT_GT(refused, 0);
  const std::string svf_problem = mb + "CHAIN.SVF:";
  const size_t first_svf = run.out.find(svf_problem);
  ASSERT_NE(first_svf, std::string::npos);
  EXPECT_EQ(run.out.substr(first_svf + svf_problem.size()).find(std::to_string(refused) + ": "), 0u);
  EXPECT_TRUE(Contains(run.out, " problems found (")) << run.out;

  const CliRun json = RunCli({"--base-dir", package, "--check", "--json"}, dir);
  EXPECT_EQ(json.status, 4);
  std::istringstream lines(json.out);
  QJsonObject last;
  while (std::getline(lines, line)) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    ASSERT_TRUE(document.isObject()) << line;
    last = document.object();
  }
  EXPECT_EQ(last.value("event").toString(), "done");
  EXPECT_EQ(last.value("result").toString(), "problems");
}

TEST(CliRun, ReadIdWithoutReadIdScriptIsAnError) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  std::filesystem::remove(package + "/readid.ini");
  const CliRun run = RunCli({"--base-dir", package, "--read-id", "--port", "/dev/null"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "Error: " + package + "/readid.ini File not found !!!\n")) << run.err;
}

// A local UDP port that another program (another updater) has bound cannot be used: the run says
// so and names the port.
TEST(CliRun, BusyLocalUdpPortHint) {
  TempDir dir;
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  const CliRun run =
      RunCli({"--base-dir", PackageDir(), "--udp", "127.0.0.1:10500", "--local-port", port}, dir);
  ::close(holder);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "Error while opening LAN Device\n")) << run.out;
  EXPECT_TRUE(Contains(run.err, "Hint: The local UDP port " + port + " cannot be bound")) << run.err;
}

// A UDP socket bound to a free port of 127.0.0.1; closed with the test.
class LocalUdp {
 public:
  LocalUdp() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LocalUdp() { ::close(fd_); }
  LocalUdp(const LocalUdp&) = delete;
  LocalUdp& operator=(const LocalUdp&) = delete;
  int Port() const { return port_; }
  void SendTo(int port, const std::string& data) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
  int port_ = 0;
};

// Datagrams from a stranger never reach the run: they are logged as dropped, at most once a second,
// and do not keep a silent device's run alive.
TEST(CliRun, DatagramsFromAStrangerAreDroppedFirst) {
  TempDir dir;
  const LocalUdp device;  // bound, never answers
  int local_port = 0;
  {
    const LocalUdp probe;
    local_port = probe.Port();
  }
  const LocalUdp stranger;
  std::atomic<bool> done{false};
  std::thread chatter([&] {
    while (!done) {
      stranger.SendTo(local_port, "DEV32\r\n.");
      std::this_thread::sleep_for(50ms);
    }
  });
  const CliRun run =
      RunCli({"--base-dir", PackageDir(), "--udp", "127.0.0.1:" + std::to_string(device.Port()),
              "--local-port", std::to_string(local_port), "--timeout", "2", "--verbose"},
             dir);
  done = true;
  chatter.join();
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.err, "Error: No answer from the device\n")) << run.err;
  const std::string dropped =
      "x dropped 8 bytes from 127.0.0.1:" + std::to_string(stranger.Port()) + ", not the device\n";
  size_t reports = 0;
  for (size_t at = run.out.find(dropped); at != std::string::npos; at = run.out.find(dropped, at + 1))
    ++reports;
  EXPECT_GE(reports, 1u) << run.out;
  EXPECT_LE(reports, 4u) << run.out;  // about 60 datagrams in the run's 2 s and more
  EXPECT_FALSE(Contains(run.out, "< ")) << run.out;
}

// A refused TCP connection is pointed out at once and once; the run goes on trying until its limit.
TEST(CliRun, RefusedTcpConnectionHint) {
  TempDir dir;
  int port = 0;
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    ::close(fd);  // bound once, never listening: connections to it are refused
  }
  const CliRun run = RunCli(
      {"--base-dir", PackageDir(), "--tcp", "127.0.0.1:" + std::to_string(port), "--timeout", "2"}, dir);
  EXPECT_EQ(run.status, 3);
  const std::string hint =
      "Hint: Connection refused by 127.0.0.1:" + std::to_string(port) + ": is the device on and listening?\n";
  EXPECT_TRUE(Contains(run.err, hint)) << run.err;
  EXPECT_EQ(run.err.find(hint), run.err.rfind(hint)) << run.err;
  // Refused until the time-out: the refusal is the cause, not a silence.
  EXPECT_TRUE(Contains(run.err, "Error: Connection refused by 127.0.0.1:" + std::to_string(port) +
                                    ": is the device on and listening?\n"))
      << run.err;
}

// A link that cannot work is refused at once with its rule or its cause, before anything runs.
TEST(CliLinks, BadLinksFailAtOnceWithTheirCause) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--port", "COM10"},
       "orbex-updater-cli: --port COM10: COM names run from COM1 to COM9; give any other port by its device "
       "path (--port /dev/ttyUSB0)\n"},
      {{"--port", "com0"}, "orbex-updater-cli: --port com0: COM names run from COM1 to COM9;"},
      {{"--tcp", "orbex-device.invalid:10500"},
       "orbex-updater-cli: --tcp: orbex-device.invalid cannot be resolved to an IPv4 address\n"},
      {{"--udp", "orbex-device.invalid:10500/0", "--json"},
       "orbex-updater-cli: --udp: orbex-device.invalid cannot be resolved to an IPv4 address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    TempDir dir;
    std::vector<std::string> args{"--base-dir", PackageDir()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = RunCli(args, dir, 10s);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
  }
}

// A TCP port nobody listens on: refused until the time-out, which ends the run with the refusal as
// its cause (exit status 3) within a second of it.
TEST(CliLinks, ARefusedConnectionEndsAtTheTimeOut) {
  TempDir dir;
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--tcp", "127.0.0.1:1", "--timeout", "5"}, dir, 6s);
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(
      Contains(run.err, "Error: Connection refused by 127.0.0.1:1: is the device on and listening?\n"))
      << run.err;
}

// Without a link option and without Updater.prm the run says which port it takes, before it
// starts. (Read Id of a package without readid.ini: refused before any port is opened.)
TEST(CliLinks, TheDefaultPortIsNamed) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  ASSERT_FALSE(std::filesystem::exists(package + "/Updater.prm"));
  std::filesystem::remove(package + "/readid.ini");
  const CliRun run = RunCli({"--base-dir", package, "--read-id", "--json"}, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      run.err.starts_with("No link given: using COM1 (/dev/ttyS0), the default; see --list-ports\nError: "))
      << run.err;
  // Not with a link given, nor with --quiet.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--port", "COM1"}, std::vector<std::string>{"--quiet"}}) {
    std::vector<std::string> args{"--base-dir", package, "--read-id"};
    args.insert(args.end(), more.begin(), more.end());
    const CliRun other = RunCli(args, dir);
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.err.starts_with("Error: ")) << other.err;
  }
}

TEST(CliRun, MissingSerialPortHints) {
  TempDir dir;
  const CliRun by_path = RunCli({"--base-dir", PackageDir(), "--port", dir / "no-tty"}, dir);
  EXPECT_EQ(by_path.status, 1);
  EXPECT_TRUE(Contains(by_path.out, "Error while opening " + dir / "no-tty" + "\n")) << by_path.out;
  EXPECT_TRUE(Contains(by_path.err, "Hint: " + dir / "no-tty" + " does not exist.\n")) << by_path.err;
  // The other hint lists what exists instead.
  EXPECT_TRUE(Contains(by_path.err, "Hint: Serial devices of this machine: ") ||
              Contains(by_path.err, "Hint: This machine has no serial devices"))
      << by_path.err;

  // A COM name leads through the port map of Updater.prm; the error keeps the COM name.
  const std::string package = CopyPackage(dir.Path());
  WriteFile(package + "/Updater.prm", "COM3_DEVICE=" + dir / "no-tty3" + "\r\n");
  const CliRun by_name = RunCli({"--base-dir", package, "--port", "COM3"}, dir);
  EXPECT_EQ(by_name.status, 1);
  EXPECT_TRUE(Contains(by_name.out, "Error while opening COM3\n")) << by_name.out;
  EXPECT_TRUE(Contains(by_name.err, "Hint: COM3 is " + dir / "no-tty3" + ", which does not exist."))
      << by_name.err;
}

// A pseudo-terminal whose slave stands for a serial port held by someone else.
struct HeldPort {
  int master = -1;
  int slave = -1;
  std::string path;
  HeldPort() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~HeldPort() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// As root every device opens, so the run goes to an unprivileged user; nothing when that user
// cannot run the program on the package from where they are.
std::optional<std::vector<std::string>> Unprivileged(const TempDir& dir) {
  if (geteuid() != 0) return std::vector<std::string>{};
  if (access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
  std::vector<std::string> prefix{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  "--"};
  if (RunCli({"--base-dir", PackageDir(), "--check"}, dir, 30s, prefix).status != 0) return std::nullopt;
  return prefix;
}

TEST(CliRun, PortWithoutPermissionHint) {
  TempDir dir;
  const auto prefix = Unprivileged(dir);
  if (!prefix) GTEST_SKIP() << "needs an unprivileged user (setpriv) who can run the program on the package";
  HeldPort port;
  ASSERT_FALSE(port.path.empty());
  // Nobody but its owner may use the node: joining its group would not help, so it is not suggested.
  ASSERT_EQ(fchmod(port.slave, 0), 0);
  const CliRun closed = RunCli({"--base-dir", PackageDir(), "--port", port.path}, dir, 30s, *prefix);
  EXPECT_EQ(closed.status, 1);
  EXPECT_TRUE(Contains(closed.err, "Hint: No permission to open " + port.path)) << closed.err;
  EXPECT_TRUE(Contains(closed.err, "not accessible to you")) << closed.err;
  EXPECT_FALSE(Contains(closed.err, "usermod")) << closed.err;

  // Its group may read and write it, and the user is not in that group: join it.
  ASSERT_EQ(fchmod(port.slave, 0660), 0);
  const CliRun group = RunCli({"--base-dir", PackageDir(), "--port", port.path}, dir, 30s, *prefix);
  EXPECT_EQ(group.status, 1);
  EXPECT_TRUE(Contains(group.err, "which you are not in. Join it with 'sudo usermod -aG ")) << group.err;
}

TEST(CliRun, BusyPortHint) {
  TempDir dir;
  const auto prefix = Unprivileged(dir);
  if (!prefix) GTEST_SKIP() << "needs an unprivileged user (setpriv) who can run the program on the package";
  HeldPort port;
  ASSERT_FALSE(port.path.empty());
  ASSERT_EQ(fchmod(port.slave, 0666), 0);
  ASSERT_EQ(ioctl(port.slave, TIOCEXCL), 0);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--port", port.path}, dir, 30s, *prefix);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "Hint: " + port.path + " is busy: another program holds it open."))
      << run.err;
}

TEST(CliPorts, ListsMappedDevicesWithTheirComNames) {
  TempDir dir;
  HeldPort port;
  ASSERT_FALSE(port.path.empty());
  WriteFile(dir / "Updater.prm", "CON_TYPE=RS232\r\nCOM4_DEVICE=" + port.path + "\r\n");
  const CliRun run = RunCli({"--base-dir", dir.Path(), "--list-ports"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, port.path + "  COM4\n")) << run.out;
}

}  // namespace
}  // namespace orbex::e2e
