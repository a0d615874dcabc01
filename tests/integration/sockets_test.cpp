// The device link over UDP and TCP on 127.0.0.1, with the Qt sockets and a real event loop; the
// test plays the device with its own sockets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <memory>
#include <string>
#include <vector>

#include "EventLoop.h"
#include "link/DeviceLink.h"
#include "platform/QtSockets.h"
#include "platform/QtTransportFactory.h"

namespace orbex {
namespace {

// A port nobody listens on now (taken from the system, then given back).
quint16 FreeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

quint16 FreeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The real transports, with the TCP connection attempts counted.
class CountingTcpSocket : public QtTcpSocket {
 public:
  explicit CountingTcpSocket(int& attempts) : FAttempts(attempts) {}
  bool Connect(const std::string& address, int32_t port, std::string& error) override {
    ++FAttempts;
    return QtTcpSocket::Connect(address, port, error);
  }

 private:
  int& FAttempts;
};

class CountingFactory : public QtTransportFactory {
 public:
  std::unique_ptr<TcpTransport> CreateTcp() override {
    auto socket = std::make_unique<CountingTcpSocket>(attempts);
    tcp = socket.get();
    return socket;
  }
  int attempts = 0;
  CountingTcpSocket* tcp = nullptr;
};

class RecordingUi : public UserInterface {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowWarning(const std::string&) override {}
  void ShowDialog(DialogKind) override {}
  std::vector<std::string> errors;
};

class NetworkLinkTest : public ::testing::Test {
 protected:
  NetworkLinkTest() {
    driver.SetMode(LinkMode::kRaw);
    driver.OnTextReceived = [this](DeviceLink*, int32_t) {
      std::string text;
      driver.TakeRaw(text);
      chunks.push_back(text);
      received += text;
    };
    driver.SetIpRemoteAddress("127.0.0.1");
  }
  ~NetworkLinkTest() override { driver.SetConnection(ConnectionType::kNone); }

  CountingFactory transports;
  RecordingUi ui;
  DeviceLink driver{transports, &ui};
  std::vector<std::string> chunks;
  std::string received;
};

// --- UDP ---

class UdpLinkTest : public NetworkLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0));
    localPort = FreeUdpPort();
    driver.SetIpRemotePort(device.localPort());
    driver.SetIpLocalPort(localPort);
    ASSERT_TRUE(driver.SetConnection(ConnectionType::kUdp)) << driver.LastOpenError();
  }
  // The next datagram the device gets.
  QNetworkDatagram DeviceReceives() {
    RunEventsUntil([&] { return device.hasPendingDatagrams(); }, 2000);
    return device.hasPendingDatagrams() ? device.receiveDatagram() : QNetworkDatagram();
  }
  void DeviceSends(QUdpSocket& from, const QByteArray& data) {
    from.writeDatagram(data, QHostAddress::LocalHost, localPort);
  }

  QUdpSocket device;
  quint16 localPort = 0;
};

TEST_F(UdpLinkTest, ExchangesDatagramsWithTheDevice) {
  driver.SendRaw("SYN");
  const QNetworkDatagram sent = DeviceReceives();
  EXPECT_EQ(sent.data(), QByteArray("SYN"));
  EXPECT_EQ(sent.senderPort(), localPort);

  DeviceSends(device, "ACK");
  ASSERT_TRUE(RunEventsUntil([&] { return !chunks.empty(); }));
  EXPECT_EQ(chunks, std::vector<std::string>{"ACK"});
}

TEST_F(UdpLinkTest, TakesOnlyTheDevicesDatagramsAndCutsThemAtAZeroByte) {
  QUdpSocket otherPort;
  ASSERT_TRUE(otherPort.bind(QHostAddress::LocalHost, 0));
  QUdpSocket otherAddress;
  ASSERT_TRUE(otherAddress.bind(QHostAddress("127.0.0.2"), device.localPort()));
  DeviceSends(otherPort, "port");
  DeviceSends(otherAddress, "address");
  DeviceSends(device, QByteArray("AB\0CD", 5));
  DeviceSends(device, QByteArray());
  DeviceSends(device, "end");
  ASSERT_TRUE(RunEventsUntil([&] { return received.find("end") != std::string::npos; }));
  EXPECT_EQ(chunks, (std::vector<std::string>{"AB", "", "end"}));
}

TEST_F(UdpLinkTest, APortInUseFailsTheOpen) {
  driver.SetConnection(ConnectionType::kNone);
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, localPort));
  EXPECT_FALSE(driver.SetConnection(ConnectionType::kUdp));
  EXPECT_FALSE(driver.LastOpenError().empty());
}

TEST_F(UdpLinkTest, ASendErrorShowsOneBoxAndTheSocketWorksAgainAfterRebinding) {
  const std::string tooLarge(70000, 'x');
  driver.SendRaw(tooLarge);
  driver.SendRaw("dropped");
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0].rfind("Socket Error # ", 0), 0u) << ui.errors[0];
  EXPECT_NE(ui.errors[0].find("\r\n"), std::string::npos);

  driver.SetIpLocalPort(localPort);
  driver.SendRaw("again");
  EXPECT_EQ(DeviceReceives().data(), QByteArray("again"));
  EXPECT_FALSE(device.hasPendingDatagrams());
  EXPECT_EQ(ui.errors.size(), 1u);
}

// --- TCP ---

class TcpLinkTest : public NetworkLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    driver.SetIpRemotePort(server.serverPort());
  }
  // The device's end of the driver's connection.
  QTcpSocket* Accept() {
    if (!RunEventsUntil([&] { return server.hasPendingConnections(); })) return nullptr;
    return server.nextPendingConnection();
  }

  QTcpServer server;
};

TEST_F(TcpLinkTest, ExchangesTextAndReadsALongBurstInChunks) {
  ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports.tcp->IsConnected(); }));

  driver.SendRaw("SYN");
  ASSERT_TRUE(RunEventsUntil([&] { return device->bytesAvailable() >= 3; }));
  EXPECT_EQ(device->readAll(), QByteArray("SYN"));

  const QByteArray burst(10000, 'b');
  device->write(burst);
  ASSERT_TRUE(RunEventsUntil([&] { return received.size() >= 10000; }));
  EXPECT_EQ(received, burst.toStdString());
  EXPECT_GE(chunks.size(), 2u);
  for (const std::string& chunk : chunks) EXPECT_LE(chunk.size(), 8192u);
}

TEST_F(TcpLinkTest, ALongTextGoesOutWhole) {
  ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports.tcp->IsConnected(); }));
  std::string text(20000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  driver.SendRaw(text);
  QByteArray got;
  ASSERT_TRUE(RunEventsUntil([&] {
    got += device->readAll();
    return got.size() >= 20000;
  }));
  EXPECT_EQ(got.toStdString(), text);
}

TEST_F(TcpLinkTest, RefusedConnectionsAreRetriedUntilTheTypeChanges) {
  const quint16 closedPort = FreeTcpPort();
  driver.SetIpRemotePort(closedPort);
  ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  ASSERT_TRUE(RunEventsUntil([&] { return transports.attempts >= 5; }));
  // The last attempt is waiting out its pause: the change of type cancels it.
  driver.SetConnection(ConnectionType::kNone);
  const int attempts = transports.attempts;
  QTcpServer device;
  ASSERT_TRUE(device.listen(QHostAddress::LocalHost, closedPort));
  RunEventsFor(2 * static_cast<int>(kTcpRetryPause.count()));
  EXPECT_EQ(transports.attempts, attempts);
  EXPECT_FALSE(device.hasPendingConnections());
  EXPECT_TRUE(ui.errors.empty());
}

// A device that refuses is asked again after a short pause each time, not as fast as the machine
// can go, and is reached by the first attempt after it starts listening.
TEST_F(TcpLinkTest, RefusedAttemptsPauseBrieflyUntilTheDeviceListens) {
  const quint16 closedPort = FreeTcpPort();
  driver.SetIpRemotePort(closedPort);
  ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  const int pauses = 5;
  RunEventsFor(pauses * static_cast<int>(kTcpRetryPause.count()));
  EXPECT_GE(transports.attempts, 3);
  // The first attempt, one after each pause, and one for a late end of the window.
  EXPECT_LE(transports.attempts, pauses + 2);

  QTcpServer device;
  ASSERT_TRUE(device.listen(QHostAddress::LocalHost, closedPort));
  ASSERT_TRUE(RunEventsUntil([&] { return device.hasPendingConnections(); }));
  EXPECT_TRUE(RunEventsUntil([&] { return transports.tcp->IsConnected(); }));
}

TEST_F(TcpLinkTest, APeersCloseLeavesTheConnectionClosed) {
  ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports.tcp->IsConnected(); }));
  device->write("bye");
  device->disconnectFromHost();
  ASSERT_TRUE(RunEventsUntil([&] { return !transports.tcp->IsConnected(); }));
  EXPECT_EQ(received, "bye");
  driver.SendRaw("lost");
  RunEventsFor(100);
  EXPECT_EQ(transports.attempts, 1);
  EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(TcpLinkTest, TheConnectionHasNoDelay) {
  ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  ASSERT_NE(Accept(), nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports.tcp->IsConnected(); }));
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(
      getsockopt(static_cast<int>(transports.tcp->NativeHandle()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size),
      0);
  EXPECT_NE(noDelay, 0);
}

}  // namespace
}  // namespace orbex
