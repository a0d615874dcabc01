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
  explicit CountingTcpSocket(int& attempts) : attempts_(attempts) {}
  bool Connect(const std::string& address, int32_t port, std::string& error) override {
    ++attempts_;
    return QtTcpSocket::Connect(address, port, error);
  }

 private:
  int& attempts_;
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
    driver_.SetMode(LinkMode::kRaw);
    driver_.on_text_received = [this](DeviceLink*, int32_t) {
      std::string text;
      driver_.TakeRaw(text);
      chunks_.push_back(text);
      received_ += text;
    };
    driver_.SetIpRemoteAddress("127.0.0.1");
  }
  ~NetworkLinkTest() override { driver_.SetConnection(ConnectionType::kNone); }

  CountingFactory transports_;
  RecordingUi ui_;
  DeviceLink driver_{transports_, &ui_};
  std::vector<std::string> chunks_;
  std::string received_;
};

// --- UDP ---

class UdpLinkTest : public NetworkLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.bind(QHostAddress::LocalHost, 0));
    localPort_ = FreeUdpPort();
    driver_.SetIpRemotePort(device_.localPort());
    driver_.SetIpLocalPort(localPort_);
    ASSERT_TRUE(driver_.SetConnection(ConnectionType::kUdp)) << driver_.LastOpenError();
  }
  // The next datagram the device gets.
  QNetworkDatagram DeviceReceives() {
    RunEventsUntil([&] { return device_.hasPendingDatagrams(); }, 2000);
    return device_.hasPendingDatagrams() ? device_.receiveDatagram() : QNetworkDatagram();
  }
  void DeviceSends(QUdpSocket& from, const QByteArray& data) {
    from.writeDatagram(data, QHostAddress::LocalHost, localPort_);
  }

  QUdpSocket device_;
  quint16 localPort_ = 0;
};

TEST_F(UdpLinkTest, ExchangesDatagramsWithTheDevice) {
  driver_.SendRaw("SYN");
  const QNetworkDatagram sent = DeviceReceives();
  EXPECT_EQ(sent.data(), QByteArray("SYN"));
  EXPECT_EQ(sent.senderPort(), localPort_);

  DeviceSends(device_, "ACK");
  ASSERT_TRUE(RunEventsUntil([&] { return !chunks_.empty(); }));
  EXPECT_EQ(chunks_, std::vector<std::string>{"ACK"});
}

TEST_F(UdpLinkTest, TakesOnlyTheDevicesDatagramsAndCutsThemAtAZeroByte) {
  QUdpSocket other_port;
  ASSERT_TRUE(other_port.bind(QHostAddress::LocalHost, 0));
  QUdpSocket other_address;
  ASSERT_TRUE(other_address.bind(QHostAddress("127.0.0.2"), device_.localPort()));
  DeviceSends(other_port, "port");
  DeviceSends(other_address, "address");
  DeviceSends(device_, QByteArray("AB\0CD", 5));
  DeviceSends(device_, QByteArray());
  DeviceSends(device_, "end");
  ASSERT_TRUE(RunEventsUntil([&] { return received_.find("end") != std::string::npos; }));
  EXPECT_EQ(chunks_, (std::vector<std::string>{"AB", "", "end"}));
}

TEST_F(UdpLinkTest, APortInUseFailsTheOpen) {
  driver_.SetConnection(ConnectionType::kNone);
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, localPort_));
  EXPECT_FALSE(driver_.SetConnection(ConnectionType::kUdp));
  EXPECT_FALSE(driver_.LastOpenError().empty());
}

TEST_F(UdpLinkTest, ASendErrorShowsOneBoxAndTheSocketWorksAgainAfterRebinding) {
  const std::string too_large(70000, 'x');
  driver_.SendRaw(too_large);
  driver_.SendRaw("dropped");
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Socket Error # ", 0), 0u) << ui_.errors[0];
  EXPECT_NE(ui_.errors[0].find("\r\n"), std::string::npos);

  driver_.SetIpLocalPort(localPort_);
  driver_.SendRaw("again");
  EXPECT_EQ(DeviceReceives().data(), QByteArray("again"));
  EXPECT_FALSE(device_.hasPendingDatagrams());
  EXPECT_EQ(ui_.errors.size(), 1u);
}

// --- TCP ---

class TcpLinkTest : public NetworkLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    driver_.SetIpRemotePort(server_.serverPort());
  }
  // The device's end of the driver's connection.
  QTcpSocket* Accept() {
    if (!RunEventsUntil([&] { return server_.hasPendingConnections(); })) return nullptr;
    return server_.nextPendingConnection();
  }

  QTcpServer server_;
};

TEST_F(TcpLinkTest, ExchangesTextAndReadsALongBurstInChunks) {
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));

  driver_.SendRaw("SYN");
  ASSERT_TRUE(RunEventsUntil([&] { return device->bytesAvailable() >= 3; }));
  EXPECT_EQ(device->readAll(), QByteArray("SYN"));

  const QByteArray burst(10000, 'b');
  device->write(burst);
  ASSERT_TRUE(RunEventsUntil([&] { return received_.size() >= 10000; }));
  EXPECT_EQ(received_, burst.toStdString());
  EXPECT_GE(chunks_.size(), 2u);
  for (const std::string& chunk : chunks_) EXPECT_LE(chunk.size(), 8192u);
}

TEST_F(TcpLinkTest, ALongTextGoesOutWhole) {
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
  std::string text(20000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  driver_.SendRaw(text);
  QByteArray got;
  ASSERT_TRUE(RunEventsUntil([&] {
    got += device->readAll();
    return got.size() >= 20000;
  }));
  EXPECT_EQ(got.toStdString(), text);
}

TEST_F(TcpLinkTest, RefusedConnectionsAreRetriedUntilTheTypeChanges) {
  const quint16 closed_port = FreeTcpPort();
  driver_.SetIpRemotePort(closed_port);
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.attempts >= 5; }));
  // The last attempt is waiting out its pause: the change of type cancels it.
  driver_.SetConnection(ConnectionType::kNone);
  const int attempts = transports_.attempts;
  QTcpServer device;
  ASSERT_TRUE(device.listen(QHostAddress::LocalHost, closed_port));
  RunEventsFor(2 * static_cast<int>(kTcpRetryPause.count()));
  EXPECT_EQ(transports_.attempts, attempts);
  EXPECT_FALSE(device.hasPendingConnections());
  EXPECT_TRUE(ui_.errors.empty());
}

// A device that refuses is asked again after a short pause each time, not as fast as the machine
// can go, and is reached by the first attempt after it starts listening.
TEST_F(TcpLinkTest, RefusedAttemptsPauseBrieflyUntilTheDeviceListens) {
  const quint16 closed_port = FreeTcpPort();
  driver_.SetIpRemotePort(closed_port);
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  const int pauses = 5;
  RunEventsFor(pauses * static_cast<int>(kTcpRetryPause.count()));
  EXPECT_GE(transports_.attempts, 3);
  // The first attempt, one after each pause, and one for a late end of the window.
  EXPECT_LE(transports_.attempts, pauses + 2);

  QTcpServer device;
  ASSERT_TRUE(device.listen(QHostAddress::LocalHost, closed_port));
  ASSERT_TRUE(RunEventsUntil([&] { return device.hasPendingConnections(); }));
  EXPECT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
}

TEST_F(TcpLinkTest, APeersCloseIsReportedAndTheLinkConnectsAgain) {
  std::vector<LinkTrouble> troubles;
  driver_.on_trouble = [&](LinkTrouble trouble, const std::string&) { troubles.push_back(trouble); };
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
  device->write("bye");
  device->disconnectFromHost();
  ASSERT_TRUE(RunEventsUntil([&] { return !troubles.empty(); }));
  EXPECT_EQ(received_, "bye");
  EXPECT_EQ(troubles, std::vector<LinkTrouble>{LinkTrouble::kClosedByDevice});
  ASSERT_TRUE(RunEventsUntil([&] { return server_.hasPendingConnections(); }));
  EXPECT_EQ(transports_.attempts, 2);
}

TEST_F(TcpLinkTest, ARefusedAttemptIsReportedWithTheAddress) {
  std::vector<std::string> refused;
  driver_.on_trouble = [&](LinkTrouble trouble, const std::string& detail) {
    if (trouble == LinkTrouble::kRefused) refused.push_back(detail);
  };
  const int32_t port = driver_.IpRemotePort();
  server_.close();
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  ASSERT_TRUE(RunEventsUntil([&] { return !refused.empty(); }));
  EXPECT_EQ(refused.front(), "127.0.0.1:" + std::to_string(port));
}

TEST_F(TcpLinkTest, TheConnectionHasNoDelay) {
  ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  ASSERT_NE(Accept(), nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  ASSERT_EQ(getsockopt(static_cast<int>(transports_.tcp->NativeHandle()), IPPROTO_TCP, TCP_NODELAY, &no_delay,
                       &size),
            0);
  EXPECT_NE(no_delay, 0);
}

}  // namespace
}  // namespace orbex
