// The links the simulated device serves: a pseudo-terminal, a TCP listener (one connection at a time)
// or a UDP socket. Each is serviced from one poll loop.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbex::devsim {

// A file descriptor owned by one object.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int Get() const { return fd_; }
  int Release();
  void Reset(int fd = -1);
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What one service round found on the link.
struct LinkInput {
  std::string bytes;
  bool session_started = false;   // a peer arrived
  bool session_ended = false;     // the peer went away
  std::optional<int> line_speed;  // pty: the slave's bit rate when the bytes arrived
};

class Transport {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Transport() = default;

  // What the user connects to: the slave's path, or HOST:PORT as bound.
  virtual std::string Address() const = 0;
  // Adds the descriptors to wait on; `want_write`: bytes wait to be written.
  virtual void AddPollFds(std::vector<pollfd>& fds, bool want_write) = 0;
  // Reads what arrived and notices peers arriving and leaving; `fds` as poll left them.
  virtual LinkInput Service(const std::vector<pollfd>& fds, TimePoint now) = 0;
  // Writes what it can; returns how many bytes were taken (written or deliberately dropped).
  virtual size_t Write(std::string_view bytes) = 0;
  // Whether a peer is there to take what is written (Write drops bytes while none is).
  virtual bool PeerPresent() const = 0;
  // When Service must run again even if no descriptor becomes ready.
  virtual std::optional<TimePoint> Deadline() const = 0;
  // Breaks the link (a fault). Returns the new address when the link is offered anew.
  virtual std::optional<std::string> Drop() = 0;
  // No device is on the line (--units, between two units): a TCP link stops listening and
  // listens again when `away` is false; the others stay as they are and the server drops what
  // arrives. Returns an error text, empty when done.
  virtual std::string SetAway(bool /*away*/) { return ""; }
};

struct PtyOptions {
  std::string link_path;
  std::chrono::milliseconds hangup{1000};
};
struct SocketOptions {
  std::string host;
  uint16_t port = 0;
  std::chrono::milliseconds idle{0};  // UDP: a peer silent this long has gone; 0: never
};

// Each returns nothing and sets `error` when the link cannot be opened.
std::unique_ptr<Transport> OpenPty(const PtyOptions& options, std::string& error);
std::unique_ptr<Transport> OpenTcp(const SocketOptions& options, std::string& error);
std::unique_ptr<Transport> OpenUdp(const SocketOptions& options, std::string& error);

// The bit rate of a termios speed constant (B9600 -> 9600); 0 when unknown.
int SpeedValue(unsigned speed_constant);

}  // namespace orbex::devsim
