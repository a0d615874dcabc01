// The three transports of the device link, as the driver sees them. The serial port component
// (SerialPort) and the Qt sockets of src/platform implement them for the programs; unit tests use
// fakes. Every operation and callback runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "link/LinkSettings.h"

namespace orbex {

// The serial component's error: a port that cannot be opened.
class SerialPortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives the data of one port event.
using SerialReceiveHandler = std::function<void(const std::string& data)>;

// Why an open serial port stopped working under the run.
enum class SerialFailure {
  kHangUp,         // the device closed its end: the line hung up, the adapter went away
  kWriteError,     // the system refused bytes to send; the message says why
  kHandlerFailed,  // a callback run for a port event threw; the message is its text
};
using SerialFailureHandler = std::function<void(SerialFailure failure, const std::string& system_message)>;

// What the driver needs of the serial port component.
class SerialTransport {
 public:
  virtual ~SerialTransport() = default;
  // The name used at the next Open ("COM3", or a path starting with "/").
  virtual void SetPort(std::string name) = 0;
  virtual void SetDevicePaths(SerialDevicePaths paths) = 0;
  // Applied at once while open.
  virtual void SetBaud(uint32_t rate) = 0;
  virtual void SetReceiveHandler(SerialReceiveHandler callback) = 0;
  // Called on the main thread, once per failure, while the port stays open.
  virtual void SetFailureHandler(SerialFailureHandler handler) = 0;
  // Nothing when already open; throws SerialPortError when the device cannot be opened.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Opened() const = 0;
  // Nothing while closed. Never blocks: what the system cannot take at once is kept, in order,
  // and sent when the port can take it.
  virtual void Write(std::string_view text) = 0;
};

// A socket failure as the user sees it: the code and the system's description.
struct SocketError {
  int code = 0;
  std::string text;
};

// The largest datagram taken, and the most a socket read or TCP send covers at once.
inline constexpr std::size_t kSocketChunk = 8192;
// The most a TCP socket holds unread: a device that sends faster than the run reads waits.
inline constexpr std::size_t kTcpReadBuffer = 64 * 1024;

// The one sender a UDP link listens to: its dotted IPv4 address and port.
struct UdpPeer {
  std::string address;
  int32_t port = 0;
  bool Is(const std::string& sender_address, int32_t sender_port) const {
    return sender_address == address && sender_port == port;
  }
};

class UdpTransport {
 public:
  // Each datagram (at most kSocketChunk bytes; longer ones are discarded) with its sender's
  // dotted address text and port.
  using ReceiveHandler =
      std::function<void(const std::string& data, const std::string& sender_address, int32_t sender_port)>;

  // A datagram from anyone but the peer: its sender and size.
  using DroppedHandler =
      std::function<void(const std::string& sender_address, int32_t sender_port, std::size_t bytes)>;

  virtual ~UdpTransport() = default;
  virtual void SetReceiveHandler(ReceiveHandler handler) = 0;
  // Only the peer's datagrams reach the receive handler; the filter is the first thing traffic
  // meets, so nothing else sees the others but the dropped handler.
  virtual void SetPeer(UdpPeer peer) = 0;
  virtual void SetDroppedHandler(DroppedHandler handler) = 0;
  // Binds every local IPv4 address at localPort, broadcast permitted, and starts receiving.
  // False (and closed) with the reason in `error` when that fails, for instance when the port
  // is in use.
  virtual bool Open(int32_t local_port, std::string& error) = 0;
  // Stops receiving, closes the socket and discards its binding.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Sends data as one datagram from the bound port. An address that is not dotted is resolved.
  // Returns the failure, also when the datagram could not go out whole.
  virtual std::optional<SocketError> Send(const std::string& address, int32_t port,
                                          std::string_view data) = 0;
};

// Why a TCP connection or attempt failed, as far as the link tells them apart.
enum class TcpFailure {
  kRefused,       // nobody listens at the address and port
  kClosedByPeer,  // the peer closed or reset an established connection
  kOther,         // unreachable, timed out, a failed send ...
};

class TcpTransport {
 public:
  struct Handlers {
    std::function<void()> connected;                // the connection is made
    std::function<void()> readable;                 // data can be read (again while data remains unread)
    std::function<void(TcpFailure failure)> error;  // any failure, the peer's close included
  };

  virtual ~TcpTransport() = default;
  virtual void SetHandlers(Handlers handlers) = 0;
  // Starts a connection attempt without waiting; false with the reason in `error` when it
  // cannot even start.
  virtual bool Connect(const std::string& address, int32_t port, std::string& error) = 0;
  // Ends the connection or the attempt under way; no notification of the old one follows.
  virtual void Close() = 0;
  virtual bool IsConnected() const = 0;
  // Reads what is there, up to max bytes, without blocking; returns the count read.
  virtual std::size_t Read(char* buffer, std::size_t max) = 0;
  // Queues the bytes for sending without waiting; failures come back as the error notification.
  virtual void Send(std::string_view data) = 0;
};

// How the owner gives the driver its transports: the driver creates one of each when it is built.
class TransportFactory {
 public:
  virtual ~TransportFactory() = default;
  virtual std::unique_ptr<SerialTransport> CreateSerial() = 0;
  virtual std::unique_ptr<UdpTransport> CreateUdp() = 0;
  virtual std::unique_ptr<TcpTransport> CreateTcp() = 0;
};

}  // namespace orbex
