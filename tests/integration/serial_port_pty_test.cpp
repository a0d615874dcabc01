// The serial port component on real pseudo-terminals: the test holds the master side and plays
// the device; the component opens the slave's path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "link/DeviceLink.h"
#include "link/SerialPort.h"
#include "platform/QtHandOver.h"
#include "platform/QtTransportFactory.h"

namespace orbex {
namespace {

// A pseudo-terminal pair. The slave stays open here too, so that its settings can be read and
// the master never sees the line hang up while the component is closed.
class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the component wrote, waiting up to timeoutMs for want bytes.
  std::string Take(size_t want, int timeout_ms = 2000) const {
    std::string got;
    for (int i = 0; i < timeout_ms / 10 && got.size() < want; ++i) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  termios SlaveSettings() const {
    termios tio{};
    tcgetattr(slave, &tio);
    return tio;
  }

  int master = -1;
  int slave = -1;
  std::string path;
};

// Another process holding a port open through the serial device until told to let go. The child
// makes only system calls: the test process has other threads.
class PortHolder {
 public:
  explicit PortHolder(const std::string& path) : device_(CreateSystemSerialDevice()) {
    error_.reserve(256);  // a failing Open in the child must not allocate
    int ready[2];
    int release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      if (!device_->Open(path, error_)) _exit(1);
      [[maybe_unused]] const ssize_t written = write(ready[1], "1", 1);
      // Bounded, and ended early when the test lets go or dies.
      pollfd fd{release[0], POLLIN, 0};
      poll(&fd, 1, 10000);
      device_->Close();
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    pollfd fd{ready[0], POLLIN, 0};
    char byte = 0;
    holding_ = pid_ > 0 && poll(&fd, 1, 5000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~PortHolder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool Holding() const { return holding_; }

  // Has the child close the port and waits for it to end; false unless it closed and ended cleanly.
  bool Release() {
    close(release_);
    release_ = -1;
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      usleep(10000);
    }
    return false;
  }

 private:
  std::unique_ptr<SerialDevice> device_;
  std::string error_;
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

class SerialPortOnPty : public ::testing::Test {
 protected:
  SerialPortOnPty() : port_(CreateSystemSerialDevice(), QtWakerFactory()) {
    port_.SetPort(pty_.path);
    port_.on_receive = [this](const std::string& data) {
      received_ += data;
      ++events_;
    };
  }
  void SetUp() override { ASSERT_FALSE(pty_.path.empty()) << "no pseudo-terminal"; }

  Pty pty_;
  SerialPort port_;
  std::string received_;
  int events_ = 0;
};

TEST_F(SerialPortOnPty, WritesAndReceivesAcrossCloseAndReopen) {
  for (int round = 0; round < 3; ++round) {
    port_.Open();
    ASSERT_TRUE(port_.Opened());
    port_.Write("?");
    EXPECT_EQ(pty_.Take(1), "?");
    received_.clear();
    pty_.Send("DEV32\r\n");
    ASSERT_TRUE(RunEventsUntil([&] { return received_.size() >= 7; }));
    EXPECT_EQ(received_, "DEV32\r\n");
    port_.Close();
    EXPECT_FALSE(port_.Opened());
  }
  port_.Write("lost");
  EXPECT_EQ(pty_.Take(1, 50), "");
}

TEST_F(SerialPortOnPty, LineSettingsAreRawAndTheRateChangesWhileOpen) {
  port_.SetBaud(9600);
  port_.Open();
  termios tio = pty_.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));

  port_.SetBaud(57600);
  EXPECT_TRUE(port_.Opened());
  tio = pty_.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&tio), B57600);
  EXPECT_EQ(cfgetispeed(&tio), B57600);
  // Raw means raw: CR, LF and the control characters arrive unchanged.
  const std::string bytes("\r\n\x03\x11\x13\x7f", 6);
  pty_.Send(bytes);
  ASSERT_TRUE(RunEventsUntil([&] { return received_.size() >= bytes.size(); }));
  EXPECT_EQ(received_, bytes);
  port_.Close();
}

TEST_F(SerialPortOnPty, AMissingDeviceNamesThePortTheUserChose) {
  const std::pair<std::string, SerialDevicePaths> cases[] = {
      {"/dev/no-such-tty", {}},
      {"COM7", {{"COM7", "/dev/no-such-tty"}}},
  };
  for (const auto& [name, paths] : cases) {
    port_.SetPort(name);
    port_.SetDevicePaths(paths);
    try {
      port_.Open();
      ADD_FAILURE() << name << " opened";
    } catch (const SerialPortError& e) {
      EXPECT_EQ(std::string(e.what()), "TCOMPORT : cannot open " + name + "\rNo such file or directory");
    }
    EXPECT_FALSE(port_.Opened());
  }
}

// A package's COM<n>_DEVICE may name any file: only a terminal is written to.
TEST_F(SerialPortOnPty, AFileThatIsNoTerminalIsNoSerialPort) {
  const std::string regular = testing::TempDir() + "orbex_not_a_port_" + std::to_string(getpid());
  close(open(regular.c_str(), O_CREAT | O_WRONLY, 0600));
  for (const std::string& path : {std::string("/dev/null"), regular}) {
    port_.SetPort(path);
    try {
      port_.Open();
      ADD_FAILURE() << path << " opened";
    } catch (const SerialPortError& e) {
      EXPECT_EQ(std::string(e.what()),
                "TCOMPORT : cannot open " + path + "\r" + path + " is not a serial port");
    }
    EXPECT_FALSE(port_.Opened());
  }
  unlink(regular.c_str());
}

// Whatever used the terminal before (a shell, a console program) finds it as it left it.
TEST_F(SerialPortOnPty, TheLineSettingsArePutBackAtClose) {
  termios before = pty_.SlaveSettings();
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST | ONLCR;
  before.c_lflag |= ICANON | ECHO | ISIG;
  cfsetispeed(&before, B4800);
  cfsetospeed(&before, B4800);
  ASSERT_EQ(tcsetattr(pty_.slave, TCSANOW, &before), 0);
  before = pty_.SlaveSettings();
  port_.SetBaud(57600);
  port_.Open();
  ASSERT_EQ(pty_.SlaveSettings().c_lflag & ICANON, 0u);
  port_.Close();
  const termios after = pty_.SlaveSettings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_EQ(std::string(after.c_cc, after.c_cc + NCCS), std::string(before.c_cc, before.c_cc + NCCS));
}

// The pty becomes the controlling terminal of a child in a session of its own, which then tries
// to open it as a port: this runs with or without a terminal of the test's own.
TEST(SerialPortOwnTerminal, TheControllingTerminalIsRefused) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  auto device = CreateSystemSerialDevice();
  std::string error;
  error.reserve(512);
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(2);
    const std::string told = device->Open(pty.path, error) ? "opened" : error;
    const bool sent = write(result[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
    device->Close();
    _exit(sent ? 0 : 3);
  }
  close(result[1]);
  std::string told;
  char buffer[512];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
    told.append(buffer, static_cast<size_t>(n));
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not take the pty";
  EXPECT_EQ(told, pty.path + " is this program's own terminal, not a serial port");

  // Here the pty is no one's terminal of this process: it opens.
  EXPECT_TRUE(device->Open(pty.path, error)) << error;
  device->Close();
}

// The test's own terminal, when it has one (not in CI), through the path a package would name.
TEST(SerialPortOwnTerminal, DevTtyIsRefused) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) GTEST_SKIP() << "this test runs without a controlling terminal";
  close(tty);
  SerialPort port(CreateSystemSerialDevice(), QtWakerFactory());
  port.SetPort("/dev/tty");
  try {
    port.Open();
    ADD_FAILURE() << "/dev/tty opened";
  } catch (const SerialPortError& e) {
    EXPECT_EQ(std::string(e.what()),
              "TCOMPORT : cannot open /dev/tty\r/dev/tty is this program's own terminal, not a serial port");
  }
  EXPECT_FALSE(port.Opened());
}

// Exclusive access holds for root too, who may open a tty in exclusive mode regardless.
TEST_F(SerialPortOnPty, APortAnotherProcessHoldsIsBusyUntilItLetsGo) {
  PortHolder holder(pty_.path);
  ASSERT_TRUE(holder.Holding());
  try {
    port_.Open();
    ADD_FAILURE() << "opened a port another process holds";
  } catch (const SerialPortError& e) {
    EXPECT_EQ(std::string(e.what()), "TCOMPORT : cannot open " + pty_.path + "\r" + std::strerror(EBUSY));
  }
  EXPECT_FALSE(port_.Opened());

  ASSERT_TRUE(holder.Release());
  port_.Open();
  EXPECT_TRUE(port_.Opened());
  port_.Close();
}

// More than the system's queue holds: Write returns with nobody draining the other end yet (a
// write that waited would never return), and all of it arrives in order, a later write behind it,
// while the other end drains slowly.
TEST_F(SerialPortOnPty, ALargeWriteReturnsAtOnceAndArrivesWhole) {
  std::string block(256 * 1024, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
  port_.Open();
  port_.Write(block);
  port_.Write("end");
  const std::string expected = block + "end";
  std::string got;
  EXPECT_TRUE(RunEventsUntil(
      [&] {
        char buffer[1024];
        const ssize_t n = read(pty_.master, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        return got.size() >= expected.size();
      },
      60000));
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected)
      << "first difference at "
      << std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
  port_.Close();
}

// The other end going away (as when an adapter is pulled) is reported once; the port stays open
// for its owner to close, and a write then reports the system's refusal.
TEST_F(SerialPortOnPty, ClosingTheOtherEndIsAHangUp) {
  std::vector<std::string> failures;
  port_.on_failure = [&](SerialFailure failure, const std::string& message) {
    failures.push_back(failure == SerialFailure::kHangUp ? "hang-up" : "write error: " + message);
  };
  port_.Open();
  close(pty_.master);
  pty_.master = -1;
  ASSERT_TRUE(RunEventsUntil([&] { return !failures.empty(); }));
  EXPECT_TRUE(port_.Opened());
  port_.Write("?");
  RunEventsFor(100);
  EXPECT_EQ(failures,
            (std::vector<std::string>{"hang-up", "write error: " + std::string(std::strerror(EIO))}));
  port_.Close();
}

// Data streams in while the port is closed and reopened over and over, also from inside the
// receive callback: no deadlock, and what arrives is in order and never twice.
TEST_F(SerialPortOnPty, HandOverSurvivesClosingWhileDataStreams) {
  std::atomic<bool> stop{false};
  std::thread device([&] {
    for (unsigned n = 0; !stop.load(); ++n) {
      const std::string token = std::to_string(n) + ";";
      size_t done = 0;
      while (done < token.size() && !stop.load()) {
        const ssize_t w = write(pty_.master, token.data() + done, token.size() - done);
        if (w > 0) {
          done += static_cast<size_t>(w);
        } else {
          pollfd fd{pty_.master, POLLOUT, 0};
          poll(&fd, 1, 1);
        }
      }
    }
  });

  int callbacks = 0;
  // "|" marks each opening: the bytes flushed there may cut a token.
  const auto open = [&] {
    received_ += '|';
    port_.Open();
  };
  port_.on_receive = [&](const std::string& data) {
    received_ += data;
    // Now and then the link reopens the port from its received-text event.
    if (++callbacks % 7 == 0) {
      port_.Close();
      open();
    }
  };
  for (int cycle = 0; cycle < 40; ++cycle) {
    open();
    const size_t before = received_.size();
    EXPECT_TRUE(RunEventsUntil([&] { return received_.size() > before; }));
    port_.Close();
  }
  stop = true;
  device.join();

  // Every whole token (between two ";" within one opening) is larger than the one before.
  long last = -1;
  int whole = 0;
  char opened_by = '|';
  std::string token;
  for (const char c : received_) {
    if (c != ';' && c != '|') {
      token += c;
      continue;
    }
    if (c == ';' && opened_by == ';') {
      const long value = std::stol(token);
      EXPECT_GT(value, last) << token;
      last = value;
      ++whole;
    }
    opened_by = c;
    token.clear();
  }
  EXPECT_GT(whole, 40);
  EXPECT_GT(callbacks, 40);
}

// The link as the run uses it: the device code in the text-variable mode, then, from inside the
// received-text event, raw mode with the port reopened at the upload rate.
TEST(DeviceLinkOnPty, SwitchesToTheUploadRateFromItsReceivedTextEvent) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  QtTransportFactory transports;
  DeviceLink driver(transports);
  ASSERT_TRUE(driver.Open({ConnectionType::kSerial, "COM1", "", 0, 0, {{"COM1", pty.path}}}, 9600))
      << driver.LastOpenError();
  termios tio = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&tio), B9600);

  std::string raw;
  bool reopened = false;
  driver.on_text_received = [&] {
    if (driver.Mode() == LinkMode::kRaw) {
      std::string text;
      driver.TakeRaw(text);
      raw += text;
      return;
    }
    driver.SetMode(LinkMode::kRaw);
    reopened = driver.ReopenSerial(57600);
  };
  driver.SendQuery(2);
  EXPECT_EQ(pty.Take(1), "?");
  pty.Send("DEV32\r\n");
  ASSERT_TRUE(RunEventsUntil([&] { return driver.DeviceCode() == 32; }));
  EXPECT_TRUE(reopened);
  tio = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&tio), B57600);

  driver.SendRaw("SYN");
  EXPECT_EQ(pty.Take(3), "SYN");
  pty.Send("SYN OK");
  ASSERT_TRUE(RunEventsUntil([&] { return raw.size() >= 6; }));
  EXPECT_EQ(raw, "SYN OK");
  driver.Close();
}

// With no descriptor left for the wake-up pipe the port cannot be served: its open fails and says
// why, instead of a reader that waits for ever.
TEST(SerialPortWakeUp, NoDescriptorsLeftForThePipeFailsTheOpen) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  SerialPort port(CreateSystemSerialDevice(), QtWakerFactory());
  port.SetPort(pty.path);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor becomes the limit: no new one can be made.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::string error;
  try {
    port.Open();
  } catch (const SerialPortError& e) {
    error = e.what();
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(error, "TCOMPORT : cannot open " + pty.path +
                       "\rcannot create the wake-up pipe: " + std::strerror(EMFILE));
  EXPECT_FALSE(port.Opened());

  // With descriptors again the same port opens and is served.
  std::string received;
  port.on_receive = [&](const std::string& data) { received += data; };
  port.Open();
  ASSERT_TRUE(port.Opened());
  pty.Send("DEV1");
  EXPECT_TRUE(RunEventsUntil([&] { return received == "DEV1"; }));
  port.Close();
}

}  // namespace
}  // namespace orbex
