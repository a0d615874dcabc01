// orbex-devsim itself: its command line, and each transport with a real peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr int kWaitMs = 5000;

// The program running with its stdout and stderr on pipes; killed if a test leaves it running.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    args.insert(args.begin(), ORBEX_DEVSIM_EXE);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line of stdout, or "" after kWaitMs.
  std::string Line() {
    std::string line;
    char c;
    while (Readable(out_) && ::read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  std::string AllStderr() {
    std::string text;
    char buf[256];
    ssize_t n;
    while (Readable(err_) && (n = ::read(err_, buf, sizeof buf)) > 0)
      text.append(buf, static_cast<size_t>(n));
    return text;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The exit status, or -1 when it has not ended within kWaitMs.
  int Wait() {
    for (int i = 0; i < kWaitMs / 10; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kWaitMs) > 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Reads until `want` bytes arrived or kWaitMs passed.
std::string ReadSome(int fd, size_t want) {
  std::string got;
  char buf[256];
  while (got.size() < want && Program::Readable(fd)) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opens the slave as the updater's serial component does: raw, at the given speed.
int OpenSerial(const std::string& path, speed_t speed) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

sockaddr_in Loopback(const std::string& host_port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(host_port.substr(host_port.rfind(':') + 1))));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  return a;
}

fs::path TempDir(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("orbex_devsim_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(DevsimProgram, HelpAndBadOptions) {
  Program help({"--help"});
  std::string first = help.Line();
  EXPECT_NE(first.find("Usage: orbex-devsim"), std::string::npos) << first;
  EXPECT_EQ(help.Wait(), 0);

  Program bad({"--pty", "--baud", "fast"});
  EXPECT_EQ(bad.Wait(), 2);
  EXPECT_NE(bad.AllStderr().find("--baud must be a whole number"), std::string::npos);

  Program none({});
  EXPECT_EQ(none.Wait(), 2);
}

// The serial path: the text-variable phase at 9600 bit/s, the port reopened at 57600 for the boot
// loader, then the updater closes the port and the simulator ends (--once).
TEST(DevsimProgram, PseudoTerminalRecordsTheSpeedOfEachPhase) {
  const fs::path dir = TempDir("pty");
  const fs::path link = dir / "tty";
  Program sim({"--pty", "--link", link.string(), "--once", "--hangup-ms", "300", "--state-dir",
               (dir / "state").string(), "--transcript", (dir / "t.jsonl").string()});
  const std::string slave = sim.Line();
  ASSERT_FALSE(slave.empty()) << sim.AllStderr();
  EXPECT_EQ(fs::read_symlink(link), slave);

  int fd = OpenSerial(link.string(), B9600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "?", 1), 1);
  EXPECT_EQ(ReadSome(fd, 7), "DEV32\r\n");
  ASSERT_EQ(::write(fd, "1yU254yU", 8), 8);
  EXPECT_EQ(ReadSome(fd, 14), "UPD1\r\nUPD254\r\n");
  ::close(fd);  // reopened at the raw phase's speed at once, as the updater does
  fd = OpenSerial(slave, B57600);
  ASSERT_EQ(::write(fd, "%32", 3), 3);
  EXPECT_EQ(ReadSome(fd, 11), "..4000AAAA.");
  ::close(fd);

  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));  // the link goes with the simulator
  EXPECT_EQ(Slurp(dir / "state" / "speeds.txt"), "var 9600\nraw 57600\n");
  EXPECT_NE(Slurp(dir / "state" / "counters.txt").find("sessions 1\n"), std::string::npos);
  EXPECT_NE(Slurp(dir / "t.jsonl").find("\"rx\":\"254yU\",\"tx\":\"UPD254\\u000D\\u000A\""),
            std::string::npos);
  fs::remove_all(dir);
}

TEST(DevsimProgram, UdpAnswersFromItsPortAndEndsOnSigterm) {
  const fs::path dir = TempDir("udp");
  Program sim({"--udp", "127.0.0.1:0", "--turnaround-ms", "5", "--state-dir", dir.string()});
  const std::string address = sim.Line();
  ASSERT_FALSE(address.empty()) << sim.AllStderr();
  const sockaddr_in device = Loopback(address);

  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(::sendto(s, "?", 1, 0, reinterpret_cast<const sockaddr*>(&device), sizeof device), 1);
  char buf[64];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ASSERT_TRUE(Program::Readable(s));
  const ssize_t n = ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), "DEV32\r\n");
  EXPECT_EQ(from.sin_port, device.sin_port);
  ::close(s);

  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_NE(Slurp(dir / "counters.txt").find("exchanges 1\n"), std::string::npos);
  fs::remove_all(dir);
}

TEST(DevsimProgram, TcpServesOneConnectionAndDropsTheLinkOnRequest) {
  const fs::path dir = TempDir("tcp");
  Program sim({"--tcp", "127.0.0.1:0", "--once", "--drop-after", "4", "--state-dir", dir.string()});
  const std::string address = sim.Line();
  ASSERT_FALSE(address.empty()) << sim.AllStderr();
  const sockaddr_in device = Loopback(address);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&device), sizeof device), 0);
  ASSERT_EQ(::send(s, "?", 1, 0), 1);
  EXPECT_EQ(ReadSome(s, 7), "DEV32\r\n");
  ASSERT_EQ(::send(s, "1yU254yU", 8, 0), 8);  // the link breaks after byte 4
  EXPECT_EQ(ReadSome(s, 100), "");            // no answer to "1yU", then the end of the stream
  ::close(s);
  EXPECT_EQ(sim.Wait(), 0);
  const std::string counters = Slurp(dir / "counters.txt");
  EXPECT_NE(counters.find("bytes_in 4\n"), std::string::npos) << counters;
  EXPECT_NE(counters.find("suppressed 1\n"), std::string::npos) << counters;
  fs::remove_all(dir);
}

// A second peer waits until the first has gone; what it sent meanwhile is answered then.
TEST(DevsimProgram, TcpServesOneConnectionAtATime) {
  Program sim({"--tcp", "127.0.0.1:0"});
  const std::string address = sim.Line();
  ASSERT_FALSE(address.empty()) << sim.AllStderr();
  const sockaddr_in device = Loopback(address);
  const int first = ::socket(AF_INET, SOCK_STREAM, 0);
  const int second = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(first, reinterpret_cast<const sockaddr*>(&device), sizeof device), 0);
  ASSERT_EQ(::send(first, "?", 1, 0), 1);
  EXPECT_EQ(ReadSome(first, 7), "DEV32\r\n");  // the first is being served
  ASSERT_EQ(::connect(second, reinterpret_cast<const sockaddr*>(&device), sizeof device), 0);
  ASSERT_EQ(::send(second, "1yU", 3, 0), 3);
  ASSERT_EQ(::send(first, "4096@", 5, 0), 5);
  EXPECT_EQ(ReadSome(first, 10), "ADBG4096\r\n");
  pollfd waiting{second, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 50), 0);  // sent before the first's last command, still unanswered
  ::close(first);
  EXPECT_EQ(ReadSome(second, 6), "UPD1\r\n");
  ::close(second);
  sim.Signal(SIGINT);
  EXPECT_EQ(sim.Wait(), 0);
}

// The faults the link itself adds (noise before answers, silence after N answers) and what the
// device leaves behind: its boot image as Intel HEX, the TAP trace file and the counters.
TEST(DevsimProgram, NoiseSilenceAndTheStateLeftBehind) {
  const fs::path dir = TempDir("state");
  Program sim({"--tcp", "127.0.0.1:0", "--once", "--noise", "~", "--noise-scope", "raw", "--silent-after",
               "15", "--state-dir", (dir / "state").string(), "--jtag-trace", (dir / "trace.txt").string()});
  const std::string address = sim.Line();
  ASSERT_FALSE(address.empty()) << sim.AllStderr();
  const sockaddr_in device = Loopback(address);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(s, reinterpret_cast<const sockaddr*>(&device), sizeof device), 0);
  auto exchange = [&](const std::string& out, size_t answer_bytes) {
    EXPECT_EQ(::send(s, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return ReadSome(s, answer_bytes);
  };
  const std::string line = hex::BuildHexRecord(0x00, 0x4000, "A5C3");
  const std::string verify =
      hex::BuildHexRecord(0x0C, 0, hex::WordToHex(hex::HexRangeChecksum({line}, 0x4000, 0x5FFF)));

  EXPECT_EQ(exchange("?1yU254yU", 21), "DEV32\r\nUPD1\r\nUPD254\r\n");  // no noise: not raw
  EXPECT_EQ(exchange("%32", 14), "~.~.~4000AAAA.");
  EXPECT_EQ(exchange("PB" + line + "\r\n" + line + "\r\n" + verify + "\r\n", 10), "~.~.~.~.~.");
  EXPECT_EQ(exchange("P8" + hex::BuildHexRecord(0x06, 0, "01") + "\r\n", 4), "~.~.");
  EXPECT_EQ(exchange(hex::BuildHexRecord(0x62, 8, "02") + "\r\n", 2), "~.");
  EXPECT_EQ(exchange(std::string(hex::kEndRecord) + "\r\n", 2), "~.");  // answer 15, the last
  ASSERT_EQ(::send(s, "RS", 2, 0), 2);
  ::close(s);
  EXPECT_EQ(sim.Wait(), 0);

  const auto boot = hex::ReadTextLines((dir / "state" / "boot.hex").string());
  ASSERT_TRUE(boot);
  EXPECT_EQ(hex::LoadHexImage(*boot), hex::LoadHexImage({line}));
  EXPECT_FALSE(fs::exists(dir / "state" / "psd0.hex"));
  EXPECT_EQ(Slurp(dir / "trace.txt"), "IR 8 02 - IDLE\n");
  EXPECT_EQ(Slurp(dir / "state" / "jtag_trace.txt"), "IR 8 02 - IDLE\n");
  const std::string counters = Slurp(dir / "state" / "counters.txt");
  EXPECT_NE(counters.find("exchanges 16\n"), std::string::npos) << counters;
  EXPECT_NE(counters.find("suppressed 1\n"), std::string::npos) << counters;
  fs::remove_all(dir);
}

namespace {

// A TCP peer of a simulator started with `options`, brought to the boot loader: the device's first
// boot loader answer (to "%") has been read.
struct BootLoaderPeer {
  explicit BootLoaderPeer(const std::vector<std::string>& options) : sim(options) {
    const std::string address = sim.Line();
    if (address.empty()) return;
    const sockaddr_in device = Loopback(address);
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&device), sizeof device) != 0) return;
    ready = ::send(fd, "?1yU254yU", 9, 0) == 9 && ReadSome(fd, 21) == "DEV32\r\nUPD1\r\nUPD254\r\n" &&
            ::send(fd, "%", 1, 0) == 1 && ReadSome(fd, 1) == ".";
  }
  ~BootLoaderPeer() {
    if (fd >= 0) ::close(fd);
  }
  Program sim;
  int fd = -1;
  bool ready = false;
};

}  // namespace

// --flood and --trickle: after its first boot loader answer the device sends nothing but garbage,
// whatever it is asked, until the peer goes.
TEST(DevsimProgram, GarbageInsteadOfAnswers) {
  struct Case {
    std::vector<std::string> options;
    size_t read;  // garbage bytes read in each of two rounds
  };
  const Case cases[] = {
      {{"--flood", "0"}, 200000},
      {{"--flood", "5000", "--baud", "115200"}, 300},
      {{"--trickle", "20"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const fs::path dir = TempDir("garbage");
    std::vector<std::string> options{"--tcp", "127.0.0.1:0", "--once", "--state-dir", dir.string()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    BootLoaderPeer peer(options);
    ASSERT_TRUE(peer.ready) << peer.sim.AllStderr();
    // The device type would be answered "." and the identity, "RS" with ".".
    for (const char* ask : {"32", "RS"}) {
      ASSERT_EQ(::send(peer.fd, ask, 2, 0), 2);
      EXPECT_EQ(ReadSome(peer.fd, c.read), std::string(c.read, 'Z'));
    }
    ::close(peer.fd);
    peer.fd = -1;
    EXPECT_EQ(peer.sim.Wait(), 0);
    std::istringstream counters(Slurp(dir / "counters.txt"));
    std::map<std::string, long> counter;
    std::string name;
    long value = 0;
    while (counters >> name >> value) counter[name] = value;
    EXPECT_GE(counter["garbage"], static_cast<long>(2 * c.read));
    EXPECT_EQ(counter["suppressed"], 3);
    fs::remove_all(dir);
  }
}

// --flood-from-connect: garbage of the byte chosen as soon as the connection is made, unasked.
TEST(DevsimProgram, GarbageFromTheMomentAPeerConnects) {
  struct Case {
    std::vector<std::string> options;
    char byte;
  };
  const Case cases[] = {
      {{"--flood-from-connect", "0"}, 'Z'},
      {{"--flood-from-connect", "0", "--flood-byte", "nul"}, '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> options{"--tcp", "127.0.0.1:0", "--once"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Program sim(options);
    const sockaddr_in device = Loopback(sim.Line());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&device), sizeof device), 0);
    EXPECT_EQ(ReadSome(fd, 1000), std::string(1000, c.byte));
    ::close(fd);
    EXPECT_EQ(sim.Wait(), 0);
  }
}

// --silent-after-command and --extra-dot: the command's acknowledgement and no answer more, or a
// stray "." before its answer.
TEST(DevsimProgram, FaultsOnAChosenCommand) {
  struct Case {
    std::vector<std::string> options;
    std::string answer;  // what "T0" brings; what is held back shows in the counters
    long suppressed;
  };
  const Case cases[] = {
      {{"--silent-after-command", "T0"}, ".", 1},
      {{"--extra-dot", "T0"}, "..FFFF.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    const fs::path dir = TempDir("command_faults");
    std::vector<std::string> options{"--tcp", "127.0.0.1:0", "--once", "--state-dir", dir.string()};
    options.insert(options.end(), c.options.begin(), c.options.end());
    BootLoaderPeer peer(options);
    ASSERT_TRUE(peer.ready) << peer.sim.AllStderr();
    // The device type, answered "." and the identity: the device takes commands from here.
    ASSERT_EQ(::send(peer.fd, "32", 2, 0), 2);
    ASSERT_EQ(ReadSome(peer.fd, 10).size(), 10u);
    ASSERT_EQ(::send(peer.fd, "T0", 2, 0), 2);
    EXPECT_EQ(ReadSome(peer.fd, c.answer.size()), c.answer);
    ::close(peer.fd);
    peer.fd = -1;
    EXPECT_EQ(peer.sim.Wait(), 0);
    const std::string counters = Slurp(dir / "counters.txt");
    EXPECT_NE(counters.find("suppressed " + std::to_string(c.suppressed) + "\n"), std::string::npos)
        << counters;
    fs::remove_all(dir);
  }
}
