/*
 * Carries the simulator's bytes over a pseudo-terminal, a TCP connection or UDP datagrams behind
 * one Transport interface. In each round the server's loop writes pending output, lets AddPollFds
 * add the descriptor to wait on, sleeps no longer than Deadline allows, and then calls Service,
 * which returns the bytes received and whether a session started or ended. Write returns how many
 * bytes the caller may forget: 0 asks it to try again later, while bytes that can reach nobody
 * count as taken. The Open functions return null and fill the error text on failure.
 */
#include "transports.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orbex::devsim {

// Release empties the other object before Reset closes the descriptor held here, so one descriptor
// never has two owners.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

UniqueFd::~UniqueFd() { Reset(); }

// The caller becomes the owner and must close the descriptor; the destructor then finds -1 and
// closes nothing.
int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The termios constants are codes, not rates, on Linux, hence the table. A constant that is not
// listed, such as B0, gives 0.
int SpeedValue(unsigned speed_constant) {
  struct SpeedRow {
    speed_t constant;
    int value;
  };
  static constexpr std::array<SpeedRow, 19> kSpeeds = {{
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
  }};
  for (const SpeedRow& row : kSpeeds)
    if (row.constant == speed_constant) return row.value;
  return 0;
}

namespace {

using std::chrono::steady_clock;
// Pause between two looks at a closed slave, whose opening would not wake the loop by itself.
constexpr std::chrono::milliseconds kPeekInterval{10};
constexpr size_t kReadChunk = 4096;

// Must be called right after the failing call, before another one changes errno.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// ---------------------------------------------------------------------------------------------
// Pseudo-terminal. A pty master reports POLLHUP while no one holds the slave open, so presence is
// looked at on every round, and the master is only waited on while the slave is open.
class PtyTransport : public Transport {
 public:
  explicit PtyTransport(PtyOptions options) : options_(std::move(options)) {}
  ~PtyTransport() override { Unlink(); }

  // Also used by Drop to start over on a new pty, so it resets the presence and session flags. The
  // master is non-blocking because Service reads until nothing is left.
  bool Open(std::string& error) {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // The comma operator stores the error text first and then returns false.
    if (!master_) return error = ErrnoText("cannot open a pseudo-terminal"), false;
    if (::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
      return error = ErrnoText("cannot unlock the pseudo-terminal"), false;
    std::array<char, 128> name{};
    if (::ptsname_r(master_.Get(), name.data(), name.size()) != 0)
      return error = ErrnoText("cannot name the pseudo-terminal"), false;
    slave_ = name.data();
    // Raw from the start: the slave must not echo the device's answers back to it.
    termios t{};
    if (::tcgetattr(master_.Get(), &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(master_.Get(), TCSANOW, &t);
    }
    present_ = true;
    session_ = false;
    return Link(error);
  }

  std::string Address() const override { return slave_; }

  void AddPollFds(std::vector<pollfd>& fds, bool want_write) override {
    index_ = -1;
    // poll reports POLLHUP even when it is not asked for, so a master whose slave is closed would
    // end every wait at once. Deadline paces the loop instead.
    if (!present_) return;
    index_ = static_cast<int>(fds.size());
    fds.push_back(pollfd{master_.Get(), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0});
  }

  LinkInput Service(const std::vector<pollfd>& /*fds*/, TimePoint now) override {
    LinkInput in;
    // The master is polled here with no wait, since it is missing from the loop's descriptors
    // while the slave is closed.
    pollfd peek{master_.Get(), POLLIN, 0};
    ::poll(&peek, 1, 0);
    if (peek.revents & POLLHUP) {
      // Set only on the change from open to closed, so later looks do not restart the clock.
      if (present_) absent_since_ = now;
      present_ = false;
      // A short close does not end a session. With a hangup of 1000 ms and a closure first seen at
      // 5000 ms, reopening at 5500 ms continues the session; otherwise the first look at or after
      // 6000 ms ends it. Clearing session_ makes the end reported once, and a slave that never
      // sent a byte ends nothing.
      if (session_ && now - absent_since_ >= options_.hangup) {
        session_ = false;
        in.session_ended = true;
      }
      return in;
    }
    present_ = true;
    std::array<char, kReadChunk> buf{};
    for (;;) {
      const ssize_t n = ::read(master_.Get(), buf.data(), buf.size());
      if (n <= 0) break;  // EAGAIN, or EIO when the slave has just been closed
      in.bytes.append(buf.data(), static_cast<size_t>(n));
    }
    // Opening the slave leaves no trace on the master: a session starts with its first bytes.
    if (!in.bytes.empty() && !session_) {
      session_ = true;
      in.session_started = true;
    }
    // The speed is looked at only along with bytes, when the peer has the port in use. The
    // master's termios calls see the settings the peer made on the slave.
    termios t{};
    if (!in.bytes.empty() && ::tcgetattr(master_.Get(), &t) == 0)
      in.line_speed = SpeedValue(::cfgetospeed(&t));
    return in;
  }

  size_t Write(std::string_view bytes) override {
    // With the port closed the bytes are lost on the line; the pty would otherwise keep them.
    if (!present_) return bytes.size();
    const ssize_t n = ::write(master_.Get(), bytes.data(), bytes.size());
    // EAGAIN means the pty is full and the caller keeps the bytes; after any other error they are
    // given up, so the output does not pile up.
    if (n < 0) return errno == EAGAIN ? 0 : bytes.size();
    return static_cast<size_t>(n);
  }

  bool PeerPresent() const override { return present_; }

  std::optional<TimePoint> Deadline() const override {
    // An open slave needs no time limit, because its bytes wake the poll.
    if (present_) return std::nullopt;
    return steady_clock::now() + kPeekInterval;
  }

  // Closing the master hangs up the slave. The new pty may have another name, so it is returned
  // for the caller to announce; nothing is returned when no new one could be opened. Open clears
  // session_, so the broken session is not reported as ended by Service.
  std::optional<std::string> Drop() override {
    Unlink();
    master_.Reset();
    std::string error;
    if (!Open(error)) return std::nullopt;
    return slave_;
  }

 private:
  bool Link(std::string& error) {
    if (options_.link_path.empty()) return true;
    struct stat st {};
    // lstat looks at the link itself, so a link left behind whose target is gone is still found
    // and replaced. Anything other than a symbolic link is left alone and reported as an error.
    if (::lstat(options_.link_path.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode))
        return error = options_.link_path + " exists and is not a symbolic link", false;
      ::unlink(options_.link_path.c_str());
    }
    if (::symlink(slave_.c_str(), options_.link_path.c_str()) != 0)
      return error = ErrnoText("cannot link " + options_.link_path), false;
    // Set only once the link has been made here, so that Unlink does not remove a path this object
    // did not create.
    linked_ = true;
    return true;
  }

  void Unlink() {
    if (linked_) ::unlink(options_.link_path.c_str());
    linked_ = false;
  }

  PtyOptions options_;
  UniqueFd master_;
  std::string slave_;
  bool linked_ = false;
  bool present_ = true;  // a fresh pty reports no hang-up until its slave has been closed once
  bool session_ = false;
  // Meaningful only while present_ is false.
  TimePoint absent_since_{};
  int index_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Sockets.

UniqueFd BindSocket(const SocketOptions& options, int type, std::string& address, std::string& error) {
  addrinfo hints{};
  // The host may resolve to IPv4 and IPv6 addresses alike; the loop below tries them in order.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.port);
  if (const int rc = ::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve " + options.host + ": " + ::gai_strerror(rc);
    return UniqueFd();
  }
  UniqueFd fd;
  // Stops at the first address that binds. A socket that fails to bind is closed by its UniqueFd
  // at the end of the round.
  for (addrinfo* ai = found; ai && !fd; ai = ai->ai_next) {
    UniqueFd s(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (!s) continue;
    const int on = 1;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s.Get(), ai->ai_addr, ai->ai_addrlen) == 0) fd = std::move(s);
  }
  ::freeaddrinfo(found);
  if (!fd) {
    error = ErrnoText("cannot bind " + options.host + ":" + port);
    return fd;
  }
  // The bound address is read back because with port 0 the system picks the port, and the user has
  // to be told which.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> serv{};
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &len) == 0 &&
      ::getnameinfo(reinterpret_cast<sockaddr*>(&bound), len, host.data(), host.size(), serv.data(),
                    serv.size(), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    address = std::string(host.data()) + ":" + serv.data();
  } else {
    address = options.host + ":" + port;
  }
  return fd;
}

// Serves one peer at a time, polling either the listener or the accepted connection. A connection
// lost in Write or Drop cannot be reported there, so ended_ carries the news to the next Service
// call.
class TcpTransport : public Transport {
 public:
  TcpTransport(UniqueFd listener, std::string address, SocketOptions bound)
      : listener_(std::move(listener)), address_(std::move(address)), bound_(std::move(bound)) {}

  std::string Address() const override { return address_; }

  void AddPollFds(std::vector<pollfd>& fds, bool want_write) override {
    index_ = static_cast<int>(fds.size());
    // One connection at a time: further peers wait in the backlog until this one ends.
    if (conn_) {
      fds.push_back(pollfd{conn_.Get(), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0});
    } else {
      fds.push_back(pollfd{listener_.Get(), POLLIN, 0});
    }
    // Tells Service whether the polled entry belongs to the connection or to the listener, since
    // POLLIN means data on one and a waiting peer on the other.
    polled_conn_ = static_cast<bool>(conn_);
  }

  LinkInput Service(const std::vector<pollfd>& fds, TimePoint /*now*/) override {
    LinkInput in;
    // The exchange clears the flag, so an end noted outside Service is reported exactly once, even
    // if there is no polled entry to look at.
    in.session_ended = std::exchange(ended_, false);
    if (index_ < 0 || index_ >= static_cast<int>(fds.size())) return in;
    const short revents = fds[static_cast<size_t>(index_)].revents;
    index_ = -1;
    if (!polled_conn_) {
      if (revents & POLLIN) {
        // A failed accept, for example when the peer has already gone, leaves the listener to be
        // polled again. The new connection's bytes are read from the next round on.
        UniqueFd c(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (c) {
          const int on = 1;
          ::setsockopt(c.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          conn_ = std::move(c);
          in.session_started = true;
        }
      }
      return in;
    }
    // Hang-up and error also lead to recv, so bytes that arrived before the end are still
    // collected; one result can hold both bytes and session_ended.
    if (!conn_ || !(revents & (POLLIN | POLLHUP | POLLERR))) return in;
    std::array<char, kReadChunk> buf{};
    for (;;) {
      const ssize_t n = ::recv(conn_.Get(), buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) {
        in.bytes.append(buf.data(), static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      conn_.Reset();  // closed by the peer, or broken
      in.session_ended = true;
      break;
    }
    return in;
  }

  size_t Write(std::string_view bytes) override {
    if (!conn_) return bytes.size();
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends the
    // process by default.
    const ssize_t n = ::send(conn_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    conn_.Reset();
    ended_ = true;
    return bytes.size();
  }

  bool PeerPresent() const override { return static_cast<bool>(conn_); }

  std::optional<TimePoint> Deadline() const override {
    // An end waiting to be reported makes the loop wake at once instead of sleeping until some
    // other event.
    if (ended_) return steady_clock::now();
    return std::nullopt;
  }

  std::optional<std::string> Drop() override {
    // Only a live connection has a session to end. The listener stays open at the same address, so
    // there is nothing new to announce.
    if (conn_) ended_ = true;
    conn_.Reset();
    return std::nullopt;
  }

  // Away, connections are refused as by a switched-off device; back, the same port listens.
  std::string SetAway(bool away) override {
    if (away) {
      Drop();
      listener_.Reset();
      return "";
    }
    std::string address;
    std::string error;
    // bound_ holds the port actually taken, so address_ stays valid and the local address is not
    // needed. The error text stays empty on success.
    listener_ = Listen(bound_, address, error);
    return error;
  }

  // Static, because OpenTcp needs the listening socket before there is a transport object. An
  // empty result means failure, with the reason in error.
  static UniqueFd Listen(const SocketOptions& options, std::string& address, std::string& error) {
    UniqueFd fd = BindSocket(options, SOCK_STREAM, address, error);
    if (fd && ::listen(fd.Get(), 1) != 0) {
      error = ErrnoText("cannot listen on " + address);
      fd.Reset();
    }
    return fd;
  }

 private:
  UniqueFd listener_;
  UniqueFd conn_;
  std::string address_;
  SocketOptions bound_;  // where it listens: the port actually bound
  int index_ = -1;
  bool polled_conn_ = false;
  bool ended_ = false;  // a session ended outside Service, to be reported by it
};

// The latest sender is the peer, and answers go to its address. Nothing in UDP signals that a peer
// has left, so a session ends only by silence, and an idle time of zero turns that off.
class UdpTransport : public Transport {
 public:
  UdpTransport(UniqueFd sock, std::string address, std::chrono::milliseconds idle)
      : sock_(std::move(sock)), address_(std::move(address)), idle_(idle) {}

  std::string Address() const override { return address_; }

  void AddPollFds(std::vector<pollfd>& fds, bool want_write) override {
    index_ = static_cast<int>(fds.size());
    fds.push_back(pollfd{sock_.Get(), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0});
  }

  LinkInput Service(const std::vector<pollfd>& fds, TimePoint now) override {
    LinkInput in;
    const bool readable = index_ >= 0 && index_ < static_cast<int>(fds.size()) &&
                          (fds[static_cast<size_t>(index_)].revents & POLLIN);
    index_ = -1;
    // Larger than the biggest UDP payload, so no datagram is cut short.
    std::array<char, 65536> buf{};
    while (readable) {
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(sock_.Get(), buf.data(), buf.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        continue;  // an ICMP error about an earlier datagram
      }
      // A different sender address or port starts a new session; further datagrams from the same
      // one continue it.
      if (!has_peer_ || len != peer_len_ || std::memcmp(&from, &peer_, len) != 0) {
        peer_ = from;
        peer_len_ = len;
        has_peer_ = true;
        in.session_started = true;
      }
      session_ = true;
      // An empty datagram adds no bytes but still counts as a sign of life; unlike in TCP, a
      // length of 0 is no end.
      last_rx_ = now;
      in.bytes.append(buf.data(), static_cast<size_t>(n));
    }
    // The comparison includes equality to match Deadline: with an idle time of 3000 ms and the
    // last datagram at 10000 ms, the loop wakes at 13000 ms and the session ends in that round.
    if (session_ && idle_.count() > 0 && now - last_rx_ >= idle_) {
      session_ = false;
      in.session_ended = true;
    }
    return in;
  }

  size_t Write(std::string_view bytes) override {
    if (!has_peer_ || dropped_) return bytes.size();
    const ssize_t n = ::sendto(sock_.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&peer_), peer_len_);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // A datagram goes out whole or not at all, so there is no partial count; after an error other
    // than a full buffer it is treated as lost.
    return bytes.size();
  }

  bool PeerPresent() const override { return has_peer_ && !dropped_; }

  std::optional<TimePoint> Deadline() const override {
    if (!session_ || idle_.count() == 0) return std::nullopt;
    return last_rx_ + idle_;
  }

  // Datagrams have no link to break: the device falls silent instead.
  std::optional<std::string> Drop() override {
    // Never cleared: from here on Write discards everything and PeerPresent is false, while
    // Service goes on receiving.
    dropped_ = true;
    return std::nullopt;
  }

 private:
  UniqueFd sock_;
  std::string address_;
  std::chrono::milliseconds idle_;
  sockaddr_storage peer_{};
  socklen_t peer_len_ = 0;
  bool has_peer_ = false;
  bool session_ = false;
  bool dropped_ = false;
  TimePoint last_rx_{};
  int index_ = -1;
};

}  // namespace

std::unique_ptr<Transport> OpenPty(const PtyOptions& options, std::string& error) {
  auto pty = std::make_unique<PtyTransport>(options);
  if (!pty->Open(error)) return nullptr;
  return pty;
}

std::unique_ptr<Transport> OpenTcp(const SocketOptions& options, std::string& error) {
  std::string address;
  UniqueFd fd = TcpTransport::Listen(options, address, error);
  if (!fd) return nullptr;
  SocketOptions bound = options;
  // Port 0 took a free port: listening again takes that one.
  const size_t colon = address.rfind(':');
  // The last colon is the one before the port, even in an IPv6 address: "::1:7000" gives 7000.
  if (colon != std::string::npos) bound.port = static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));
  return std::make_unique<TcpTransport>(std::move(fd), address, bound);
}

std::unique_ptr<Transport> OpenUdp(const SocketOptions& options, std::string& error) {
  std::string address;
  UniqueFd fd = BindSocket(options, SOCK_DGRAM, address, error);
  if (!fd) return nullptr;
  // The address passed on is the one read back after binding, so it shows the real port even when
  // 0 was asked for.
  return std::make_unique<UdpTransport>(std::move(fd), address, options.idle);
}

}  // namespace orbex::devsim
