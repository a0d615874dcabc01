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
#include <utility>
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
  // Binds to the factory's counter rather than holding its own, so the count carries over from one
  // socket to the next.
  explicit CountingTcpSocket(int& attempts) : attempts_(attempts) {}
  bool Connect(const std::string& address, int32_t port, std::string& error) override {
    // Counted before the real call, so an attempt that fails at once is counted too.
    ++attempts_;
    return QtTcpSocket::Connect(address, port, error);
  }

 private:
  int& attempts_;
};

// Only TCP creation is overridden; UDP transports come from the base factory unchanged.
class CountingFactory : public QtTransportFactory {
 public:
  std::unique_ptr<TcpTransport> CreateTcp() override {
    auto socket = std::make_unique<CountingTcpSocket>(attempts);
    // Taken before ownership passes to the caller. The pointer shows the newest socket but does
    // not keep it alive, so it is usable only while the link still holds that socket.
    tcp = socket.get();
    return socket;
  }
  int attempts = 0;
  CountingTcpSocket* tcp = nullptr;
};

class NetworkLinkTest : public ::testing::Test {
 protected:
  NetworkLinkTest() {
    driver_.SetMode(LinkMode::kRaw);
    // The callback carries no text, so it has to fetch it with TakeRaw. One entry per call goes
    // into chunks_, which keeps the boundaries and empty pieces that the joined received_ loses.
    driver_.on_text_received = [this] {
      std::string text;
      driver_.TakeRaw(text);
      chunks_.push_back(text);
      received_ += text;
    };
    driver_.on_trouble = [this](LinkTrouble trouble, const std::string& detail) {
      troubles_.emplace_back(trouble, detail);
    };
  }
  // The callbacks write to members declared after driver_, which are destroyed before it. Closing
  // here ends the link while they still exist.
  ~NetworkLinkTest() override { driver_.Close(); }
  // The device on this machine at `port`.
  static LinkSettings Device(ConnectionType type, int32_t port, int32_t local_port = 0) {
    return {type, "", "127.0.0.1", port, local_port, {}};
  }

  // Must stay declared before driver_, which takes a reference to it at construction and is
  // destroyed first.
  CountingFactory transports_;
  DeviceLink driver_{transports_};
  std::vector<std::string> chunks_;
  std::string received_;
  std::vector<std::pair<LinkTrouble, std::string>> troubles_;
};

// --- UDP ---

class UdpLinkTest : public NetworkLinkTest {
 protected:
  void SetUp() override {
    // The device binds first because Settings() reads its port; port 0 lets the system choose one.
    ASSERT_TRUE(device_.bind(QHostAddress::LocalHost, 0));
    localPort_ = FreeUdpPort();
    ASSERT_TRUE(driver_.Open(Settings(), 9600)) << driver_.LastOpenError();
  }
  LinkSettings Settings() const { return Device(ConnectionType::kUdp, device_.localPort(), localPort_); }
  // The next datagram the device gets.
  QNetworkDatagram DeviceReceives() {
    RunEventsUntil([&] { return device_.hasPendingDatagrams(); }, 2000);
    // If nothing arrived in time, an empty datagram is returned, so the caller's comparison fails
    // instead of the test hanging.
    return device_.hasPendingDatagrams() ? device_.receiveDatagram() : QNetworkDatagram();
  }
  // The sending socket is a parameter so that a test can also send from a port or address that is
  // not the device's.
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
  // The device sees the link's configured local port as the sender, the same port its answer goes
  // to below.
  EXPECT_EQ(sent.senderPort(), localPort_);

  DeviceSends(device_, "ACK");
  ASSERT_TRUE(RunEventsUntil([&] { return !chunks_.empty(); }));
  EXPECT_EQ(chunks_, std::vector<std::string>{"ACK"});
}

TEST_F(UdpLinkTest, TakesOnlyTheDevicesDatagramsZeroBytesIncluded) {
  QUdpSocket other_port;
  ASSERT_TRUE(other_port.bind(QHostAddress::LocalHost, 0));
  QUdpSocket other_address;
  // Each stranger differs from the device in one part only: other_port has its address, this one
  // has its port on a second loopback address.
  ASSERT_TRUE(other_address.bind(QHostAddress("127.0.0.2"), device_.localPort()));
  DeviceSends(other_port, "port");
  DeviceSends(other_address, "address");
  // The explicit length is needed: without it the text would end at the zero byte, after "AB".
  DeviceSends(device_, QByteArray("AB\0CD", 5));
  DeviceSends(device_, QByteArray());
  DeviceSends(device_, "end");
  // The wait is for the last datagram sent, as the empty one before it adds nothing to received_.
  ASSERT_TRUE(RunEventsUntil([&] { return received_.find("end") != std::string::npos; }));
  EXPECT_EQ(chunks_, (std::vector<std::string>{std::string("AB\0CD", 5), "", "end"}));
}

TEST_F(UdpLinkTest, APortInUseFailsTheOpen) {
  // SetUp opened the link on localPort_; it has to let go before holder can bind the same port.
  driver_.Close();
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, localPort_));
  EXPECT_FALSE(driver_.Open(Settings(), 9600));
  EXPECT_FALSE(driver_.LastOpenError().empty());
}

TEST_F(UdpLinkTest, ASendErrorIsOneTroubleAndTheSocketWorksAgainAfterReopening) {
  // More than one UDP datagram over IPv4 can carry (65507 bytes), so the send fails locally.
  const std::string too_large(70000, 'x');
  driver_.SendRaw(too_large);
  driver_.SendRaw("dropped");
  // No events have run since the sends, so the trouble must have been reported from within
  // SendRaw, and the second send must have added none.
  ASSERT_EQ(troubles_.size(), 1u);
  EXPECT_EQ(troubles_[0].first, LinkTrouble::kSendFailed);
  const std::string& detail = troubles_[0].second;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(detail.rfind("Socket Error # ", 0), 0u) << detail;
  EXPECT_NE(detail.find("\r\n"), std::string::npos);

  ASSERT_TRUE(driver_.Open(Settings(), 9600));
  driver_.SendRaw("again");
  // The first datagram to reach the device is this one, which shows that "dropped" was neither
  // sent nor kept for later.
  EXPECT_EQ(DeviceReceives().data(), QByteArray("again"));
  EXPECT_FALSE(device_.hasPendingDatagrams());
  EXPECT_EQ(troubles_.size(), 1u);
}

// --- TCP ---

class TcpLinkTest : public NetworkLinkTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0)); }
  // True means only that the link was opened, not that it is connected: it also holds for a port
  // that refuses.
  bool OpenTo(int32_t port) { return driver_.Open(Device(ConnectionType::kTcp, port), 9600); }
  // The device's end of the driver's connection.
  QTcpSocket* Accept() {
    if (!RunEventsUntil([&] { return server_.hasPendingConnections(); })) return nullptr;
    // The returned socket is a child of server_, which deletes it; tests must not.
    return server_.nextPendingConnection();
  }

  QTcpServer server_;
};

TEST_F(TcpLinkTest, ExchangesTextAndReadsALongBurstInChunks) {
  ASSERT_TRUE(OpenTo(server_.serverPort()));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  // The server can see the connection before the link's own socket has handled it, so both ends
  // are awaited before sending.
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));

  driver_.SendRaw("SYN");
  ASSERT_TRUE(RunEventsUntil([&] { return device->bytesAvailable() >= 3; }));
  EXPECT_EQ(device->readAll(), QByteArray("SYN"));

  // Larger than the 8192-byte limit checked below, so at least two chunks are needed, such as 8192
  // and 1808 bytes.
  const QByteArray burst(10000, 'b');
  device->write(burst);
  ASSERT_TRUE(RunEventsUntil([&] { return received_.size() >= 10000; }));
  EXPECT_EQ(received_, burst.toStdString());
  EXPECT_GE(chunks_.size(), 2u);
  for (const std::string& chunk : chunks_) EXPECT_LE(chunk.size(), 8192u);
}

TEST_F(TcpLinkTest, ALongTextGoesOutWhole) {
  ASSERT_TRUE(OpenTo(server_.serverPort()));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
  std::string text(20000, '\0');
  // The repeating alphabet exposes lost or reordered pieces: 8192 % 26 is 2, so a missing block of
  // 8192 bytes would shift the letters after it by two.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  driver_.SendRaw(text);
  QByteArray got;
  ASSERT_TRUE(RunEventsUntil([&] {
    // readAll empties the socket, so the pieces are gathered across repeated calls of this
    // condition.
    got += device->readAll();
    return got.size() >= 20000;
  }));
  EXPECT_EQ(got.toStdString(), text);
}

TEST_F(TcpLinkTest, RefusedConnectionsAreRetriedUntilTheTypeChanges) {
  const quint16 closed_port = FreeTcpPort();
  ASSERT_TRUE(OpenTo(closed_port));
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.attempts >= 5; }));
  // The last attempt is waiting out its pause: the change of type cancels it.
  driver_.Close();
  const int attempts = transports_.attempts;
  QTcpServer device;
  // Something now listens on the port, so a leftover retry would show as a connection as well as
  // in the count.
  ASSERT_TRUE(device.listen(QHostAddress::LocalHost, closed_port));
  RunEventsFor(2 * static_cast<int>(kTcpRetryPause.count()));
  EXPECT_EQ(transports_.attempts, attempts);
  EXPECT_FALSE(device.hasPendingConnections());
  for (const auto& [trouble, detail] : troubles_) EXPECT_EQ(trouble, LinkTrouble::kRefused) << detail;
}

// A device that refuses is asked again after a short pause each time, not as fast as the machine
// can go, and is reached by the first attempt after it starts listening.
TEST_F(TcpLinkTest, RefusedAttemptsPauseBrieflyUntilTheDeviceListens) {
  const quint16 closed_port = FreeTcpPort();
  ASSERT_TRUE(OpenTo(closed_port));
  const int pauses = 5;
  RunEventsFor(pauses * static_cast<int>(kTcpRetryPause.count()));
  // The lower bound is loose because a slow machine fits fewer attempts into the window.
  EXPECT_GE(transports_.attempts, 3);
  // The first attempt, one after each pause, and one for a late end of the window.
  EXPECT_LE(transports_.attempts, pauses + 2);

  QTcpServer device;
  ASSERT_TRUE(device.listen(QHostAddress::LocalHost, closed_port));
  // Open is not called again: the link's own retry has to make this connection.
  ASSERT_TRUE(RunEventsUntil([&] { return device.hasPendingConnections(); }));
  EXPECT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
}

TEST_F(TcpLinkTest, APeersCloseIsReportedAndTheLinkConnectsAgain) {
  ASSERT_TRUE(OpenTo(server_.serverPort()));
  QTcpSocket* device = Accept();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
  device->write("bye");
  // Qt sends what is still waiting to be written before it closes, so "bye" goes out first.
  device->disconnectFromHost();
  ASSERT_TRUE(RunEventsUntil([&] { return !troubles_.empty(); }));
  // The last text must already have been delivered when the close is reported.
  EXPECT_EQ(received_, "bye");
  EXPECT_EQ(troubles_,
            (std::vector<std::pair<LinkTrouble, std::string>>{{LinkTrouble::kClosedByDevice, ""}}));
  ASSERT_TRUE(RunEventsUntil([&] { return server_.hasPendingConnections(); }));
  // The first connection and a single reconnect, which succeeds because the server is still
  // listening.
  EXPECT_EQ(transports_.attempts, 2);
}

TEST_F(TcpLinkTest, ARefusedAttemptIsReportedWithTheAddress) {
  // Read before close(), after which the server no longer reports a port.
  const int32_t port = server_.serverPort();
  server_.close();
  ASSERT_TRUE(OpenTo(port));
  ASSERT_TRUE(RunEventsUntil([&] { return !troubles_.empty(); }));
  // Only the first report is compared, since retries may have added more.
  EXPECT_EQ(troubles_.front(), std::make_pair(LinkTrouble::kRefused, "127.0.0.1:" + std::to_string(port)));
}

TEST_F(TcpLinkTest, TheConnectionHasNoDelay) {
  ASSERT_TRUE(OpenTo(server_.serverPort()));
  ASSERT_NE(Accept(), nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return transports_.tcp->IsConnected(); }));
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  // Asks the system through the native handle, so the check covers the option really set on the
  // socket.
  ASSERT_EQ(getsockopt(static_cast<int>(transports_.tcp->NativeHandle()), IPPROTO_TCP, TCP_NODELAY, &no_delay,
                       &size),
            0);
  EXPECT_NE(no_delay, 0);
}

}  // namespace
}  // namespace orbex
