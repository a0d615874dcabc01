// The device link's UDP and TCP transports on Qt sockets. Both live on the main thread and
// notify through its event loop.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <chrono>
#include <cstdint>
#include <optional>

#include "link/Transports.h"

class QUdpSocket;

namespace orbex {

class QtUdpSocket : public QObject, public UdpTransport {
 public:
  QtUdpSocket();
  ~QtUdpSocket() override;
  QtUdpSocket(const QtUdpSocket&) = delete;
  QtUdpSocket& operator=(const QtUdpSocket&) = delete;

  void SetReceiveHandler(ReceiveHandler handler) override { handler_ = std::move(handler); }
  void SetPeer(UdpPeer peer) override { peer_ = std::move(peer); }
  void SetDroppedHandler(DroppedHandler handler) override { dropped_ = std::move(handler); }
  bool Open(int32_t local_port, std::string& error) override;
  void Close() override;
  bool IsOpen() const override { return socket_ != nullptr; }
  std::optional<SocketError> Send(const std::string& address, int32_t port, std::string_view data) override;

 private:
  void ReadPending();

  ReceiveHandler handler_;
  DroppedHandler dropped_;
  UdpPeer peer_;
  // One socket per opening: closing discards the binding.
  QUdpSocket* socket_ = nullptr;
};

// How long a new connection attempt waits after a failure. A device that refuses at once would
// otherwise be asked again as fast as a core can go, for as long as it stays unreachable.
inline constexpr std::chrono::milliseconds kTcpRetryPause{100};

class QtTcpSocket : public QObject, public TcpTransport {
 public:
  QtTcpSocket();
  ~QtTcpSocket() override;
  QtTcpSocket(const QtTcpSocket&) = delete;
  QtTcpSocket& operator=(const QtTcpSocket&) = delete;

  void SetHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  bool Connect(const std::string& address, int32_t port, std::string& error) override;
  void Close() override;
  bool IsConnected() const override;
  std::size_t Read(char* buffer, std::size_t max) override;
  void Send(std::string_view data) override;

  // The connection's native socket, for checks of its options; -1 without one.
  qintptr NativeHandle() const { return socket_.socketDescriptor(); }

 private:
  void Readable();
  void Failed(QAbstractSocket::SocketError error);
  // Notes the failure for the pause of the next attempt and notifies the error.
  void ReportFailure(TcpFailure failure);
  // Runs the handler from the event loop, unless the connection it belongs to has ended.
  void Later(const std::function<void()>& handler);

  Handlers handlers_;
  QTcpSocket socket_;
  // Counts connections, so that a notification queued for an old one (or an attempt waiting out
  // its pause) is dropped.
  uint64_t generation_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_failure_;
};

}  // namespace orbex
