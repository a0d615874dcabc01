// orbex-updater-cli without a device: its options, the package check, the port list and the hints
// for a serial port that cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BadOptions : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptions, ExitWithStatus2) {
  TempDir dir;
  std::vector<std::string> args = GetParam();
  for (std::string& arg : args)
    if (arg == "{dir}") arg = dir.Path();
  const CliRun run = RunCli(args, dir);
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(Contains(run.Err, "orbex-updater-cli: ")) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--port", "COM1", "--tcp", "h:1"},
        std::vector<std::string>{"--tcp", "no-port"}, std::vector<std::string>{"--udp", "h:70000"},
        std::vector<std::string>{"--local-port", "5"},
        std::vector<std::string>{"--udp", "h:1", "--local-port", "x"}, std::vector<std::string>{"--no-mcu"},
        std::vector<std::string>{"--timeout", "-1"}, std::vector<std::string>{"--timeout", "soon"},
        std::vector<std::string>{"--read-id", "a.ini"}, std::vector<std::string>{"a.ini", "b.ini"},
        std::vector<std::string>{"--quiet", "--verbose"}, std::vector<std::string>{"--check", "--list-ports"},
        std::vector<std::string>{"--log", "{dir}/no/such/folder/run.log", "--check"}));

TEST(CliOptions, HelpAndVersion) {
  TempDir dir;
  const CliRun help = RunCli({"--help"}, dir);
  EXPECT_EQ(help.Status, 0);
  for (const char* option : {"--base-dir", "--read-id", "--port", "--tcp", "--udp", "--local-port",
                             "--manual", "--no-motherboard", "--no-mcu", "--no-prom1", "--timeout", "--json",
                             "--check", "--list-ports", "--log", "--quiet", "--verbose", "Exit status"})
    EXPECT_TRUE(Contains(help.Out, option)) << option;
  const CliRun version = RunCli({"--version"}, dir);
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, std::string("orbex-updater-cli ") + ORBEX_VERSION + "\n");
}

TEST(CliCheck, SamplePackageAndReadIdAreClean) {
  TempDir dir;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--read-id"}}) {
    std::vector<std::string> args{"--base-dir", PackageDir(), "--check"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun run = RunCli(args, dir);
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_TRUE(run.Out.starts_with("No problems: ")) << run.Out;
  }
}

TEST(CliCheck, RealEffectFileInTheSupportedSubsetIsClean) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  std::filesystem::copy_file(FixturesDir() + "/svf/hackrf_xc2c64a_default_ise14_7.subset.svf",
                             package + "/MB/CHAIN.SVF", std::filesystem::copy_options::overwrite_existing);
  const CliRun run = RunCli({"--base-dir", package, "--check"}, dir);
  EXPECT_EQ(run.Status, 0) << run.Out;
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

TEST(CliCheck, ReportsEachProblemWithFileAndLine) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  const std::string mb = package + "/MB/";
  // A card that does not exist, an instruction no engine takes, a file that is not there.
  std::string main = ReadFile(package + "/script.ini");
  WriteFile(package + "/script.ini", main + "C1\n");
  const int mainLines = static_cast<int>(std::count(main.begin(), main.end(), '\n')) + 1;
  std::string card = ReadFile(mb + "script.ini");
  WriteFile(mb + "script.ini", card + "wiat 100\n");
  const int cardLines = static_cast<int>(std::count(card.begin(), card.end(), '\n')) + 1;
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
  const std::string badHex = FixturesDir() + "/hex/synthetic_overlap_no_eof.hex";
  std::filesystem::copy_file(badHex, mb + "PSD_BANK0.HEX", std::filesystem::copy_options::overwrite_existing);
  const std::string svf = "hackrf_xc2c64a_default_ise14_7.svf";
  std::filesystem::copy_file(FixturesDir() + "/svf/" + svf, mb + "CHAIN.SVF",
                             std::filesystem::copy_options::overwrite_existing);

  const CliRun run = RunCli({"--base-dir", package, "--check"}, dir);
  EXPECT_EQ(run.Status, 4);
  const auto shows = [&run](const std::string& line) {
    EXPECT_TRUE(Contains(run.Out, line + "\n")) << line << "\n" << run.Out;
  };
  shows(package + "/script.ini:" + std::to_string(mainLines) +
        ": \"C1\" selects no card: the cards are CM and C0");
  shows(mb + "script.ini:" + std::to_string(cardLines) + ": no instruction of any engine: \"wiat 100\"");
  shows(mb + "script.ini:7: " + mb + "PSD_BANK1.HEX not found");
  shows(mb + "BOOT.HEX:2: record checksum " + bad + ", expected " + good);
  std::istringstream hexLines(ReadFile(badHex));
  std::string line;
  for (int n = 1; std::getline(hexLines, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != ':')
      shows(mb + "PSD_BANK0.HEX:" + std::to_string(n) +
            ": not an Intel HEX record (a record begins with ':')");
  }
  shows(mb + "PSD_BANK0.HEX: no end record (:00000001FF)");
  const int refused = FirstRefusedLine(svf);
  ASSERT_GT(refused, 0);
  const std::string svfProblem = mb + "CHAIN.SVF:";
  const size_t firstSvf = run.Out.find(svfProblem);
  ASSERT_NE(firstSvf, std::string::npos);
  EXPECT_EQ(
      run.Out.substr(firstSvf + svfProblem.size()).find(std::to_string(refused) + ": the effect file reader"),
      0u);
  EXPECT_TRUE(Contains(run.Out, " problems found (")) << run.Out;

  const CliRun json = RunCli({"--base-dir", package, "--check", "--json"}, dir);
  EXPECT_EQ(json.Status, 4);
  std::istringstream lines(json.Out);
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
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Err, "Error: " + package + "/readid.ini File not found !!!\n")) << run.Err;
}

TEST(CliRun, MissingSerialPortHints) {
  TempDir dir;
  const CliRun byPath = RunCli({"--base-dir", PackageDir(), "--port", dir / "no-tty"}, dir);
  EXPECT_EQ(byPath.Status, 1);
  EXPECT_TRUE(Contains(byPath.Out, "Error while opening " + dir / "no-tty" + "\n")) << byPath.Out;
  EXPECT_TRUE(Contains(byPath.Err, "Hint: " + dir / "no-tty" + " does not exist.\n")) << byPath.Err;
  // The other hint lists what exists instead.
  EXPECT_TRUE(Contains(byPath.Err, "Hint: Serial devices of this machine: ") ||
              Contains(byPath.Err, "Hint: This machine has no serial devices"))
      << byPath.Err;

  // A COM name leads through the port map of Updater.prm; the error keeps the COM name.
  const std::string package = CopyPackage(dir.Path());
  WriteFile(package + "/Updater.prm", "COM3_DEVICE=" + dir / "no-tty3" + "\r\n");
  const CliRun byName = RunCli({"--base-dir", package, "--port", "COM3"}, dir);
  EXPECT_EQ(byName.Status, 1);
  EXPECT_TRUE(Contains(byName.Out, "Error while opening COM3\n")) << byName.Out;
  EXPECT_TRUE(Contains(byName.Err, "Hint: COM3 is " + dir / "no-tty3" + ", which does not exist."))
      << byName.Err;
}

// A pseudo-terminal whose slave stands for a serial port held by someone else.
struct HeldPort {
  int Master = -1;
  int Slave = -1;
  std::string Path;
  HeldPort() {
    char name[256] = {};
    if (openpty(&Master, &Slave, name, nullptr, nullptr) == 0) Path = name;
  }
  ~HeldPort() {
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
};

// As root every device opens, so the run goes to an unprivileged user; nothing when that user
// cannot run the program on the package from where they are.
std::optional<std::vector<std::string>> Unprivileged(const TempDir& dir) {
  if (geteuid() != 0) return std::vector<std::string>{};
  if (access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
  std::vector<std::string> prefix{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  "--"};
  if (RunCli({"--base-dir", PackageDir(), "--check"}, dir, 30s, prefix).Status != 0) return std::nullopt;
  return prefix;
}

TEST(CliRun, PortWithoutPermissionHint) {
  TempDir dir;
  const auto prefix = Unprivileged(dir);
  if (!prefix) GTEST_SKIP() << "needs an unprivileged user (setpriv) who can run the program on the package";
  HeldPort port;
  ASSERT_FALSE(port.Path.empty());
  ASSERT_EQ(fchmod(port.Slave, 0), 0);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--port", port.Path}, dir, 30s, *prefix);
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Err, "Hint: No permission to open " + port.Path)) << run.Err;
}

TEST(CliRun, BusyPortHint) {
  TempDir dir;
  const auto prefix = Unprivileged(dir);
  if (!prefix) GTEST_SKIP() << "needs an unprivileged user (setpriv) who can run the program on the package";
  HeldPort port;
  ASSERT_FALSE(port.Path.empty());
  ASSERT_EQ(fchmod(port.Slave, 0666), 0);
  ASSERT_EQ(ioctl(port.Slave, TIOCEXCL), 0);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--port", port.Path}, dir, 30s, *prefix);
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Err, "Hint: " + port.Path + " is busy: another program holds it open."))
      << run.Err;
}

TEST(CliPorts, ListsMappedDevicesWithTheirComNames) {
  TempDir dir;
  HeldPort port;
  ASSERT_FALSE(port.Path.empty());
  WriteFile(dir / "Updater.prm", "CON_TYPE=RS232\r\nCOM4_DEVICE=" + port.Path + "\r\n");
  const CliRun run = RunCli({"--base-dir", dir.Path(), "--list-ports"}, dir);
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(Contains(run.Out, port.Path + "  COM4\n")) << run.Out;
}

}  // namespace
}  // namespace orbex::e2e
