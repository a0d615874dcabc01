#include "platform/QtSockets.h"

#include <sys/socket.h>

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

namespace orbex {
namespace {

bool IsPort(int32_t port) { return port >= 0 && port <= 65535; }

}  // namespace

QtUdpSocket::QtUdpSocket() = default;

QtUdpSocket::~QtUdpSocket() { Close(); }

bool QtUdpSocket::Open(int32_t localPort, std::string& error) {
  if (FSocket) return true;
  if (!IsPort(localPort)) {
    error = "invalid port number";
    return false;
  }
  auto* socket = new QUdpSocket(this);
  // The device sits on the local network: no proxy, and no proxy lookup either.
  socket->setProxy(QNetworkProxy::NoProxy);
  // Not shared: a port that another socket holds is an error, not a second listener.
  if (!socket->bind(QHostAddress::AnyIPv4, static_cast<quint16>(localPort),
                    QAbstractSocket::DontShareAddress)) {
    error = socket->errorString().toStdString();
    delete socket;
    return false;
  }
  const int on = 1;
  setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  QObject::connect(socket, &QUdpSocket::readyRead, this, [this] { ReadPending(); });
  FSocket = socket;
  return true;
}

void QtUdpSocket::Close() {
  if (!FSocket) return;
  QUdpSocket* socket = FSocket;
  FSocket = nullptr;
  socket->disconnect(this);
  socket->close();
  // The socket may be closed from inside its own notification.
  socket->deleteLater();
}

void QtUdpSocket::ReadPending() {
  QUdpSocket* socket = FSocket;
  while (socket && socket == FSocket && socket->hasPendingDatagrams()) {
    if (socket->pendingDatagramSize() > static_cast<qint64>(kSocketChunk)) {
      char discard;
      socket->readDatagram(&discard, 1);
      continue;
    }
    const QNetworkDatagram datagram = socket->receiveDatagram();
    bool isIpv4 = false;
    const quint32 ipv4 = datagram.senderAddress().toIPv4Address(&isIpv4);
    const QString sender = isIpv4 ? QHostAddress(ipv4).toString() : datagram.senderAddress().toString();
    const QByteArray data = datagram.data();
    if (FHandler)
      FHandler(std::string(data.constData(), static_cast<size_t>(data.size())), sender.toStdString(),
               datagram.senderPort());
  }
}

std::optional<SocketError> QtUdpSocket::Send(const std::string& address, int32_t port,
                                             std::string_view data) {
  if (!FSocket) return std::nullopt;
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
  const qint64 sent = FSocket->writeDatagram(data.data(), size, target, static_cast<quint16>(port));
  if (sent == size) return std::nullopt;
  if (sent < 0) return SocketError{static_cast<int>(FSocket->error()), FSocket->errorString().toStdString()};
  // A datagram that went out in part is a failure like any other.
  return SocketError{static_cast<int>(QAbstractSocket::DatagramTooLargeError),
                     "the datagram could not be sent whole"};
}

QtTcpSocket::QtTcpSocket() {
  FSocket.setProxy(QNetworkProxy::NoProxy);
  QObject::connect(&FSocket, &QTcpSocket::connected, this, [this] {
    // Without it Nagle's algorithm and delayed acknowledgements slow every short exchange.
    FSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (FHandlers.connected) FHandlers.connected();
  });
  QObject::connect(&FSocket, &QTcpSocket::readyRead, this, [this] { Readable(); });
  QObject::connect(&FSocket, &QTcpSocket::errorOccurred, this,
                   [this](QAbstractSocket::SocketError error) { Failed(error); });
}

QtTcpSocket::~QtTcpSocket() {
  FSocket.disconnect(this);
  FSocket.abort();
}

bool QtTcpSocket::Connect(const std::string& address, int32_t port, std::string& error) {
  if (!IsPort(port)) {
    error = "invalid port number";
    return false;
  }
  FSocket.abort();
  ++FGeneration;
  const QString host = QString::fromStdString(address);
  const auto target = static_cast<quint16>(port);
  const auto wait = FLastFailure ? std::chrono::ceil<std::chrono::milliseconds>(
                                       *FLastFailure + kTcpRetryPause - std::chrono::steady_clock::now())
                                 : std::chrono::milliseconds(0);
  if (wait <= std::chrono::milliseconds(0)) {
    FSocket.connectToHost(host, target);
    return true;
  }
  // For the caller the attempt is under way already; a Close or another Connect cancels it.
  QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, host, target, generation = FGeneration] {
    if (generation == FGeneration) FSocket.connectToHost(host, target);
  });
  return true;
}

void QtTcpSocket::Close() {
  FSocket.abort();
  ++FGeneration;
}

bool QtTcpSocket::IsConnected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }

std::size_t QtTcpSocket::Read(char* buffer, std::size_t max) {
  const qint64 got = FSocket.read(buffer, static_cast<qint64>(max));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void QtTcpSocket::Send(std::string_view data) {
  if (!IsConnected()) return;
  if (FSocket.write(data.data(), static_cast<qint64>(data.size())) < 0) ReportFailure();
}

void QtTcpSocket::Readable() {
  const qint64 before = FSocket.bytesAvailable();
  if (FHandlers.readable) FHandlers.readable();
  // Each notification reads one chunk at most: what is left is announced again.
  const qint64 after = FSocket.bytesAvailable();
  if (after > 0 && after < before) Later([this] { Readable(); });
}

void QtTcpSocket::Failed(QAbstractSocket::SocketError error) {
  // A close by the peer is no error: the socket just stops counting as connected.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  ReportFailure();
}

void QtTcpSocket::ReportFailure() {
  FLastFailure = std::chrono::steady_clock::now();
  // The socket is not ready for a new attempt inside its own error signal.
  Later([this] {
    if (FHandlers.error) FHandlers.error();
  });
}

void QtTcpSocket::Later(const std::function<void()>& handler) {
  QMetaObject::invokeMethod(
      this,
      [this, handler, generation = FGeneration] {
        if (generation == FGeneration && handler) handler();
      },
      Qt::QueuedConnection);
}

}  // namespace orbex
