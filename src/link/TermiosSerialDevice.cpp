// The serial services on a POSIX system: termios on the device file, poll for port events, and
// the modem lines and line-error counters where the driver offers them.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "link/SerialDevice.h"

namespace orbex {
namespace {

// Port events other than received bytes are seen by comparing counters at this interval.
constexpr int kCounterPollMs = 20;

speed_t SpeedOf(uint32_t baud) {
  struct Rate {
    uint32_t baud;
    speed_t speed;
  };
  static constexpr Rate kRates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const Rate& rate : kRates) {
    if (rate.baud == baud) return rate.speed;
  }
  return B0;
}

// Empties a non-blocking pipe.
void Drain(int fd) {
  char bytes[16];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

// No received byte has a special meaning; no flow control, no line control by the system.
void MakeRaw(termios& tio) {
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

// Why the opened file is no port to write a device's bytes to; empty when it is one. The terminal
// the program runs in is a terminal too, but writing there garbles the user's screen.
std::string NotASerialPort(int fd, const std::string& path) {
  struct stat info {};
  termios tio{};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !isatty(fd) || tcgetattr(fd, &tio) != 0)
    return path + " is not a serial port";
  // Only the controlling terminal tells its session to its own processes.
  if (tcgetsid(fd) != -1) return path + " is this program's own terminal, not a serial port";
  return "";
}

class TermiosSerialDevice : public SerialDevice {
 public:
  TermiosSerialDevice() {
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
  }
  ~TermiosSerialDevice() override {
    Close();
    for (const int fd : {stop_pipe_[0], stop_pipe_[1], wake_pipe_[0], wake_pipe_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  TermiosSerialDevice(const TermiosSerialDevice&) = delete;
  TermiosSerialDevice& operator=(const TermiosSerialDevice&) = delete;

  bool Open(const std::string& path, std::string& error) override {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    error = NotASerialPort(fd, path);
    if (!error.empty()) {
      ::close(fd);
      return false;
    }
    // TIOCEXCL does not stop root; the lock does, and is taken before the line is touched. Only
    // another holder refuses the port: where no lock is offered, TIOCEXCL still guards it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      error = std::strerror(EBUSY);
      ::close(fd);
      return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    fd_ = fd;
    saved_settings_ = tio;
    ioctl(fd_, TIOCEXCL);
    // USB serial adapters otherwise hold each short answer back for up to 16 ms.
    serial_struct serial{};
    if (ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
      serial.flags |= ASYNC_LOW_LATENCY;
      ioctl(fd_, TIOCSSERIAL, &serial);
    }
    MakeRaw(tio);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIC, &lines);
    has_counters_ = ioctl(fd_, TIOCGICOUNT, &counts_) == 0;
    hung_up_ = false;
    watch_writable_ = false;
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    // The line as it was found: a terminal left raw is useless to whatever uses it next.
    tcsetattr(fd_, TCSANOW, &saved_settings_);
    // Left exclusive, the device could not be opened again while another holder keeps it.
    ioctl(fd_, TIOCNXCL);
    // Explicitly: a copy of the descriptor in a child started meanwhile would keep the lock.
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  void SetParams(uint32_t baud, uint8_t data_bits, Parity parity, StopBits stop_bits) override {
    termios tio{};
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) return;
    MakeRaw(tio);
    const speed_t speed = SpeedOf(baud);
    if (speed != B0) {
      cfsetispeed(&tio, speed);
      cfsetospeed(&tio, speed);
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (data_bits) {
      case 5:
        tio.c_cflag |= CS5;
        break;
      case 6:
        tio.c_cflag |= CS6;
        break;
      case 7:
        tio.c_cflag |= CS7;
        break;
      default:
        tio.c_cflag |= CS8;
        break;
    }
    switch (parity) {
      case Parity::kNone:
        break;
      case Parity::kOdd:
        tio.c_cflag |= PARENB | PARODD;
        break;
      case Parity::kEven:
        tio.c_cflag |= PARENB;
        break;
      case Parity::kMark:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
      case Parity::kSpace:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // The line has no one and a half stop bits setting of its own: two it is.
    if (stop_bits != StopBits::kOne) tio.c_cflag |= CSTOPB;
    tcsetattr(fd_, TCSANOW, &tio);
  }

  SerialWaitResult WaitEvent(int timeout_ms) override {
    SerialWaitResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) return result;
      const int slice =
          has_counters_ ? std::min<int>(kCounterPollMs, static_cast<int>(left)) : static_cast<int>(left);
      const bool watch = watch_writable_;
      pollfd fds[3] = {{stop_pipe_[0], POLLIN, 0},
                       {wake_pipe_[0], POLLIN, 0},
                       {fd_, static_cast<short>(watch ? POLLIN | POLLOUT : POLLIN), 0}};
      // A device that hung up stays ready with nothing to read: then only the stop is awaited.
      const int ready = poll(fds, hung_up_ ? 1 : 3, slice);
      if (ready < 0 && errno != EINTR) return result;
      if (fds[0].revents & POLLIN) {
        result.kind = SerialWaitResult::kStopped;
        return result;
      }
      // The watch changed: the next poll takes it.
      if (fds[1].revents & POLLIN) Drain(wake_pipe_[0]);
      const short port = fds[2].revents;
      if (!hung_up_ && port != 0) {
        if (BytesWaiting() > 0) {
          result.events |= kEventReceived;
        } else if (port & (POLLHUP | POLLERR | POLLNVAL)) {
          hung_up_ = true;
          result.events |= kEventHangUp;
        }
        if (watch && (port & POLLOUT) && !hung_up_) result.events |= kEventWritable;
      }
      if (has_counters_) result.events |= CounterEvents();
      if (result.events != 0) {
        // Read only when a line changed: a look at the lines is a system call on every event.
        if (result.events & (kEventCts | kEventDsr | kEventRlsd | kEventRing | kEventError))
          result.modem_status = ModemStatus();
        result.kind = SerialWaitResult::kEvent;
        return result;
      }
    }
  }

  void Stop() override {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe_[1], &byte, 1);
  }

  void ClearStop() override {
    Drain(stop_pipe_[0]);
    Drain(wake_pipe_[0]);
  }

  void WatchWritable(bool watch) override {
    if (watch_writable_.exchange(watch) == watch || !watch) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe_[1], &byte, 1);
  }

  uint32_t ClearErrors() override { return BytesWaiting(); }

  std::optional<std::string> Read(uint32_t count) override {
    if (fd_ < 0) return std::string();
    std::string data(count, '\0');
    const ssize_t got = ::read(fd_, data.data(), count);
    if (got < 0 && errno == EIO) return std::nullopt;
    data.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return data;
  }

  SerialWriteResult Write(std::string_view bytes) override {
    SerialWriteResult result;
    while (fd_ >= 0 && result.taken < bytes.size()) {
      const ssize_t sent = ::write(fd_, bytes.data() + result.taken, bytes.size() - result.taken);
      if (sent > 0) {
        result.taken += static_cast<size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      // A full queue (EAGAIN) is no error: the caller waits for kEventWritable.
      if (sent < 0 && errno != EAGAIN) result.error = std::strerror(errno);
      break;
    }
    return result;
  }

 private:
  uint32_t BytesWaiting() const {
    int count = 0;
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<uint32_t>(count);
  }

  uint32_t ModemStatus() const {
    int lines = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
    uint32_t status = 0;
    if (lines & TIOCM_CTS) status |= kModemCtsOn;
    if (lines & TIOCM_DSR) status |= kModemDsrOn;
    if (lines & TIOCM_RNG) status |= kModemRingOn;
    if (lines & TIOCM_CD) status |= kModemRlsdOn;
    return status;
  }

  // Reader thread only: what changed since the last look.
  uint32_t CounterEvents() {
    serial_icounter_struct now{};
    if (ioctl(fd_, TIOCGICOUNT, &now) != 0) return 0;
    uint32_t events = 0;
    if (now.cts != counts_.cts) events |= kEventCts;
    if (now.dsr != counts_.dsr) events |= kEventDsr;
    if (now.dcd != counts_.dcd) events |= kEventRlsd;
    if (now.rng != counts_.rng) events |= kEventRing;
    if (now.frame != counts_.frame || now.overrun != counts_.overrun || now.parity != counts_.parity ||
        now.brk != counts_.brk || now.buf_overrun != counts_.buf_overrun) {
      events |= kEventError;
    }
    counts_ = now;
    return events;
  }

  int fd_ = -1;
  termios saved_settings_{};  // the line's settings before Open
  int stop_pipe_[2] = {-1, -1};
  // Ends a wait early so that it takes a new watch.
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> watch_writable_{false};
  bool has_counters_ = false;
  // Reader thread (and Open): the hang-up was reported.
  bool hung_up_ = false;
  serial_icounter_struct counts_{};
};

}  // namespace

std::unique_ptr<SerialDevice> CreateSystemSerialDevice() { return std::make_unique<TermiosSerialDevice>(); }

}  // namespace orbex
