#include "platform/QtSockets.h"

#include <sys/socket.h>

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>
#include <array>

namespace orbex {
namespace {

bool IsPort(int32_t port) { return port >= 0 && port <= 65535; }

}  // namespace

QtUdpSocket::QtUdpSocket() = default;

QtUdpSocket::~QtUdpSocket() { Close(); }

bool QtUdpSocket::Open(int32_t local_port, std::string& error) {
  if (socket_) return true;
  if (!IsPort(local_port)) {
    error = "invalid port number";
    return false;
  }
  auto* socket = new QUdpSocket(this);
  // The device sits on the local network: no proxy, and no proxy lookup either.
  socket->setProxy(QNetworkProxy::NoProxy);
  // Not shared: a port that another socket holds is an error, not a second listener.
  if (!socket->bind(QHostAddress::AnyIPv4, static_cast<quint16>(local_port),
                    QAbstractSocket::DontShareAddress)) {
    error = socket->errorString().toStdString();
    delete socket;
    return false;
  }
  const int on = 1;
  setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  QObject::connect(socket, &QUdpSocket::readyRead, this, [this] { ReadPending(); });
  socket_ = socket;
  return true;
}

void QtUdpSocket::Close() {
  if (!socket_) return;
  QUdpSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  socket->close();
  // The socket may be closed from inside its own notification.
  socket->deleteLater();
}

void QtUdpSocket::ReadPending() {
  QUdpSocket* socket = socket_;
  // One buffer for every datagram: a datagram from anyone but the peer costs no copy at all.
  std::array<char, kSocketChunk> buffer;
  // Everything pending is read in one go: Qt may not announce datagrams left behind again.
  while (socket && socket == socket_ && socket->hasPendingDatagrams()) {
    QHostAddress address;
    quint16 port = 0;
    // A longer datagram is cut at the buffer's size, and then discarded.
    const qint64 size = socket->pendingDatagramSize();
    const qint64 got = socket->readDatagram(buffer.data(), buffer.size(), &address, &port);
    if (got < 0 || size > static_cast<qint64>(kSocketChunk)) continue;
    bool is_ipv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&is_ipv4);
    const std::string sender = (is_ipv4 ? QHostAddress(ipv4).toString() : address.toString()).toStdString();
    if (!peer_.Is(sender, port)) {
      if (dropped_) dropped_(sender, port, static_cast<size_t>(got));
      continue;
    }
    if (handler_) handler_(std::string(buffer.data(), static_cast<size_t>(got)), sender, port);
  }
}

std::optional<SocketError> QtUdpSocket::Send(const std::string& address, int32_t port,
                                             std::string_view data) {
  if (!socket_) return std::nullopt;
  QHostAddress target;
  if (!target.setAddress(QString::fromStdString(address))) {
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(address));
    for (const QHostAddress& candidate : info.addresses()) {
      if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
        target = candidate;
        break;
      }
    }
    if (target.isNull()) {
      return SocketError{static_cast<int>(QAbstractSocket::HostNotFoundError),
                         info.errorString().toStdString()};
    }
  }
  if (!IsPort(port)) {
    return SocketError{static_cast<int>(QAbstractSocket::UnsupportedSocketOperationError),
                       "invalid port number"};
  }
  const qint64 size = static_cast<qint64>(data.size());
  const qint64 sent = socket_->writeDatagram(data.data(), size, target, static_cast<quint16>(port));
  if (sent == size) return std::nullopt;
  if (sent < 0) return SocketError{static_cast<int>(socket_->error()), socket_->errorString().toStdString()};
  // A datagram that went out in part is a failure like any other.
  return SocketError{static_cast<int>(QAbstractSocket::DatagramTooLargeError),
                     "the datagram could not be sent whole"};
}

QtTcpSocket::QtTcpSocket() {
  socket_.setProxy(QNetworkProxy::NoProxy);
  // Qt stops reading from the system once this much waits: a flood cannot grow the process.
  socket_.setReadBufferSize(static_cast<qint64>(kTcpReadBuffer));
  QObject::connect(&socket_, &QTcpSocket::connected, this, [this] {
    // Without it Nagle's algorithm and delayed acknowledgements slow every short exchange.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (handlers_.connected) handlers_.connected();
  });
  QObject::connect(&socket_, &QTcpSocket::readyRead, this, [this] { Readable(); });
  QObject::connect(&socket_, &QTcpSocket::errorOccurred, this,
                   [this](QAbstractSocket::SocketError error) { Failed(error); });
}

QtTcpSocket::~QtTcpSocket() {
  socket_.disconnect(this);
  socket_.abort();
}

bool QtTcpSocket::Connect(const std::string& address, int32_t port, std::string& error) {
  if (!IsPort(port)) {
    error = "invalid port number";
    return false;
  }
  socket_.abort();
  ++generation_;
  const QString host = QString::fromStdString(address);
  const auto target = static_cast<quint16>(port);
  const auto wait = last_failure_ ? std::chrono::ceil<std::chrono::milliseconds>(
                                        *last_failure_ + kTcpRetryPause - std::chrono::steady_clock::now())
                                  : std::chrono::milliseconds(0);
  if (wait <= std::chrono::milliseconds(0)) {
    socket_.connectToHost(host, target);
    return true;
  }
  // For the caller the attempt is under way already; a Close or another Connect cancels it.
  QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, host, target, generation = generation_] {
    if (generation == generation_) socket_.connectToHost(host, target);
  });
  return true;
}

void QtTcpSocket::Close() {
  socket_.abort();
  ++generation_;
}

bool QtTcpSocket::IsConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

std::size_t QtTcpSocket::Read(char* buffer, std::size_t max) {
  const qint64 got = socket_.read(buffer, static_cast<qint64>(max));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void QtTcpSocket::Send(std::string_view data) {
  if (!IsConnected()) return;
  if (socket_.write(data.data(), static_cast<qint64>(data.size())) < 0) ReportFailure(TcpFailure::kOther);
}

void QtTcpSocket::Readable() {
  const qint64 before = socket_.bytesAvailable();
  if (handlers_.readable) handlers_.readable();
  // Each notification reads one chunk at most: what is left is announced again.
  const qint64 after = socket_.bytesAvailable();
  if (after > 0 && after < before) Later([this] { Readable(); });
}

void QtTcpSocket::Failed(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      ReportFailure(TcpFailure::kRefused);
      break;
    case QAbstractSocket::RemoteHostClosedError:
      ReportFailure(TcpFailure::kClosedByPeer);
      break;
    default:
      ReportFailure(TcpFailure::kOther);
      break;
  }
}

void QtTcpSocket::ReportFailure(TcpFailure failure) {
  last_failure_ = std::chrono::steady_clock::now();
  // The socket is not ready for a new attempt inside its own error signal.
  Later([this, failure] {
    if (handlers_.error) handlers_.error(failure);
  });
}

void QtTcpSocket::Later(const std::function<void()>& handler) {
  QMetaObject::invokeMethod(
      this,
      [this, handler, generation = generation_] {
        if (generation == generation_ && handler) handler();
      },
      Qt::QueuedConnection);
}

}  // namespace orbex
