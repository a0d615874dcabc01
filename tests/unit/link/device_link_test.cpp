#include "link/DeviceLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeTransports.h"

namespace orbex {
namespace {

using Log = std::vector<std::string>;

class ComDriverTest : public ::testing::Test {
 protected:
  ComDriverTest() {
    driver.SetTag(1);
    const auto record = [this](const char* name, auto value) {
      return [this, name, value](DeviceLink* sender, int32_t nro) {
        EXPECT_EQ(sender, &driver);
        EXPECT_EQ(nro, 1);
        log.push_back(std::string(name) + value());
      };
    };
    driver.OnDebugAddressChanged = record("ADDRDBG=", [this] { return std::to_string(driver.DebugAddress()); });
    driver.OnDebugDataChanged = record("DATADBG=", [this] { return std::to_string(driver.DebugData()); });
    driver.OnDeviceCodeChanged = record("DEV=", [this] { return std::to_string(driver.DeviceCode()); });
    driver.OnUpdaterValueChanged = record("UPDATER=", [this] { return std::to_string(driver.UpdaterValue()); });
    driver.OnDollarValueChanged = record("DOLLARS", [] { return std::string(); });
    driver.OnQueryAllChanged = record("QUERYALL", [] { return std::string(); });
    driver.OnTextSent = record("sent ", [this] { return driver.SentString(); });
    driver.OnConnectionChanged = record("type ", [this] { return std::to_string(static_cast<int>(driver.Connection())); });
    // In LinkMode::kVariables the line is reported while its variable still holds the previous value.
    driver.OnTextReceived = record("rec ", [this] {
      return driver.Mode() == LinkMode::kVariables ? driver.ReceivedString() + " DEV=" + std::to_string(driver.DeviceCode())
                                          : "";
    });
  }

  // Opens the serial link on COM1 and forgets what that logged.
  void OpenSerial() {
    driver.SetPort("COM1");
    ASSERT_TRUE(driver.SetConnection(ConnectionType::kSerial));
    log.clear();
  }
  FakeSerialPort& serial() { return *transports.serial; }
  FakeUdpSocket& udp() { return *transports.udp; }
  FakeTcpSocket& tcp() { return *transports.tcp; }
  // What the driver holds unconsumed, seen through raw mode; the mode is put back.
  std::string Unparsed() {
    const LinkMode mode = driver.Mode();
    driver.SetMode(LinkMode::kRaw);
    std::string text;
    driver.TakeRaw(text);
    driver.SetMode(mode);
    return text;
  }

  FakeTransportFactory transports;
  RecordingUserInterface ui;
  DeviceLink driver{transports, &ui};
  Log log;
};

TEST_F(ComDriverTest, StartsClosedWithTheInitialValues) {
  EXPECT_EQ(driver.Connection(), ConnectionType::kNone);
  EXPECT_EQ(driver.Mode(), LinkMode::kVariables);
  EXPECT_EQ(driver.BaudRate(), 9600u);
  EXPECT_EQ(driver.IpLocalPort(), 10000);
  EXPECT_EQ(driver.IpRemotePort(), 10500);
  EXPECT_EQ(driver.IpRemoteAddress(), "192.168.0.10");
  EXPECT_EQ(serial().receiveMode, ReceiveMode::kRaw);
  EXPECT_EQ(serial().baud, 9600u);
  EXPECT_EQ(serial().opens + udp().opens + static_cast<int>(tcp().attempts.size()), 0);
}

TEST_F(ComDriverTest, CommandsOfTheVariableTable) {
  OpenSerial();
  struct Command {
    int index;
    std::optional<uint32_t> value;
    std::string bytes;
  };
  const Command commands[] = {
      {2, std::nullopt, "?"}, {3, 254u, "254yU"},     {3, 1u, "1yU"},         {0, 4096u, "4096@"},
      {1, 0u, "0>"},          {0, std::nullopt, "@"}, {1, std::nullopt, ">"}, {3, std::nullopt, "yU"},
      {4, std::nullopt, "$"}, {5, std::nullopt, "#"}, {4, 7u, "7$"},          {5, 4294967295u, "4294967295#"},
  };
  for (const Command& c : commands) {
    serial().writes.clear();
    log.clear();
    if (c.value) {
      driver.SendValue(c.index, *c.value);
    } else {
      driver.SendQuery(c.index);
    }
    EXPECT_EQ(serial().writes, std::vector<std::string>{c.bytes});
    EXPECT_EQ(driver.SentString(), c.bytes);
    EXPECT_EQ(log, Log{"sent " + c.bytes});
  }
}

TEST_F(ComDriverTest, VariableWritersSendTheSetCommandAndWaitForTheReply) {
  OpenSerial();
  driver.SetUpdaterValue(1);
  driver.SetDebugAddress(16);
  driver.SetDebugData(2);
  EXPECT_EQ(serial().written, "1yU16@2>");
  EXPECT_EQ(driver.UpdaterValue(), 0u);
  EXPECT_EQ(driver.DebugAddress(), 0u);
  serial().Receive("UPD1\r\n");
  EXPECT_EQ(driver.UpdaterValue(), 1u);
}

TEST_F(ComDriverTest, SendValueWithoutTransportStillReportsTheCommand) {
  driver.SendValue(3, 254);
  EXPECT_EQ(driver.SentString(), "254yU");
  EXPECT_EQ(log, Log{"sent 254yU"});
  EXPECT_TRUE(serial().written.empty());
}

struct ReplyCase {
  std::string line;  // without its CR LF
  Log log;           // events after the line, DeviceCode as it was during OnTextReceived
};

TEST_F(ComDriverTest, ReplyLinesOfTheVariableTable) {
  OpenSerial();
  const ReplyCase cases[] = {
      {"DEV12", {"rec DEV12 DEV=0", "DEV=12"}},
      {"UPD254", {"rec UPD254 DEV=0", "UPDATER=254"}},
      {"DEV", {"rec DEV DEV=0", "DEV=0"}},
      {"DEV 12", {"rec DEV 12 DEV=0", "DEV=12"}},
      {"DEV12 ", {}},
      {"DEVICE", {}},
      {"ADBG-1", {"rec ADBG-1 DEV=0", "ADDRDBG=4294967295"}},
      {"DDBG$1F", {"rec DDBG$1F DEV=0", "DATADBG=31"}},
      {"DEV0x1A", {"rec DEV0x1A DEV=0", "DEV=26"}},
      {"DEV+5", {"rec DEV+5 DEV=0", "DEV=5"}},
      {"DEV-1", {"rec DEV-1 DEV=0", "DEV=4294967295"}},
      {"DEV$100000020", {"rec DEV$100000020 DEV=0", "DEV=32"}},
      {"DEV5x", {}},
      {"$", {"rec $ DEV=0", "DOLLARS"}},
      {"$5", {"rec $5 DEV=0", "DOLLARS"}},
      {"#", {"rec # DEV=0", "QUERYALL"}},
      {" DEV12", {}},
      {"dev12", {}},
      {"", {}},
  };
  for (const ReplyCase& c : cases) {
    // A fresh driver per line, so that DeviceCode starts at 0 every time.
    FakeTransportFactory fresh;
    DeviceLink d(fresh);
    Log seen;
    d.OnTextReceived = [&](DeviceLink*, int32_t) {
      seen.push_back("rec " + d.ReceivedString() + " DEV=" + std::to_string(d.DeviceCode()));
    };
    d.OnDeviceCodeChanged = [&](DeviceLink*, int32_t) { seen.push_back("DEV=" + std::to_string(d.DeviceCode())); };
    d.OnUpdaterValueChanged = [&](DeviceLink*, int32_t) {
      seen.push_back("UPDATER=" + std::to_string(d.UpdaterValue()));
    };
    d.OnDebugAddressChanged = [&](DeviceLink*, int32_t) {
      seen.push_back("ADDRDBG=" + std::to_string(d.DebugAddress()));
    };
    d.OnDebugDataChanged = [&](DeviceLink*, int32_t) {
      seen.push_back("DATADBG=" + std::to_string(d.DebugData()));
    };
    d.OnDollarValueChanged = [&](DeviceLink*, int32_t) { seen.push_back("DOLLARS"); };
    d.OnQueryAllChanged = [&](DeviceLink*, int32_t) { seen.push_back("QUERYALL"); };
    d.SetPort("COM2");
    d.SetConnection(ConnectionType::kSerial);
    fresh.serial->Receive(c.line + "\r\n");
    EXPECT_EQ(seen, c.log) << '"' << c.line << '"';
    EXPECT_EQ(d.DollarValue(), 0u);
    EXPECT_FALSE(d.QueryAll());
  }
}

TEST_F(ComDriverTest, LineCutAcrossChunksIsReportedOnceBeforeItsVariableChanges) {
  OpenSerial();
  serial().Receive("DEV3\r\n");
  log.clear();
  serial().Receive("DE");
  serial().Receive("V7");
  EXPECT_TRUE(log.empty());
  serial().Receive("\r\n");
  EXPECT_EQ(log, (Log{"rec DEV7 DEV=3", "DEV=7"}));
}

TEST_F(ComDriverTest, SeveralLinesInOneChunkAndATailWaitingForItsLineEnd) {
  OpenSerial();
  serial().Receive("DEV1\r\nUPD2\r\nXYZ\r\nDDBG");
  EXPECT_EQ(log, (Log{"rec DEV1 DEV=0", "DEV=1", "rec UPD2 DEV=1", "UPDATER=2"}));
  EXPECT_EQ(Unparsed(), "DDBG");
  serial().Receive("DDBG");
  log.clear();
  serial().Receive("\r");
  serial().Receive("\n");
  EXPECT_EQ(log, (Log{"rec DDBG DEV=1", "DATADBG=0"}));
}

TEST_F(ComDriverTest, TextWithoutLineEndIsCutBackToItsLastTenCharacters) {
  OpenSerial();
  serial().Receive("0123456789ABCDE");
  EXPECT_EQ(Unparsed(), "56789ABCDE");
  // A line end alone is no line end: CR or LF alone leave the text in place.
  serial().Receive("ADBG12\n");
  serial().Receive("UPD3\r");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Unparsed(), "BG12\nUPD3\r");
  // Noise ends as a line of its own that matches nothing; the next line counts.
  serial().Receive("xxxxxxxxxxxx");
  serial().Receive("yy\r\nDEV9\r\n");
  EXPECT_EQ(log, (Log{"rec DEV9 DEV=0", "DEV=9"}));
}

TEST_F(ComDriverTest, AHandlerMayWriteBetweenTwoLines) {
  OpenSerial();
  driver.OnTextReceived = [this](DeviceLink*, int32_t) {
    if (driver.ReceivedString() == "DEV32") driver.SetUpdaterValue(1);
  };
  serial().Receive("DEV32\r\nUPD1\r\n");
  EXPECT_EQ(serial().written, "1yU");
  EXPECT_EQ(driver.DeviceCode(), 32u);
  EXPECT_EQ(driver.UpdaterValue(), 1u);
}

TEST_F(ComDriverTest, RawModeSendsAndCollectsTextUnaltered) {
  OpenSerial();
  driver.SetMode(LinkMode::kRaw);
  driver.SetUpdaterValue(1);
  driver.SendQuery(2);
  EXPECT_TRUE(serial().written.empty());
  EXPECT_TRUE(log.empty());
  driver.SendRaw("SYN\r\n");
  EXPECT_EQ(serial().written, "SYN\r\n");
  EXPECT_TRUE(driver.SentString().empty());

  serial().Receive("DEV5\r\n");
  serial().Receive(":0");
  EXPECT_EQ(log, (Log{"rec ", "rec "}));
  EXPECT_EQ(driver.DeviceCode(), 0u);
  std::string taken = "old";
  driver.TakeRaw(taken);
  EXPECT_EQ(taken, "DEV5\r\n:0");
  driver.TakeRaw(taken);
  EXPECT_EQ(taken, "");
}

TEST_F(ComDriverTest, TextLeftByOneModeIsSeenByTheOther) {
  OpenSerial();
  // Var mode holds the tail; raw mode's next take includes it.
  serial().Receive("AB");
  std::string text = "kept";
  driver.SendRaw("nothing");
  driver.TakeRaw(text);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(serial().written.empty());
  driver.SetMode(LinkMode::kRaw);
  serial().Receive("C");
  driver.TakeRaw(text);
  EXPECT_EQ(text, "ABC");

  // Raw text not taken is parsed with the next arrival in var mode.
  serial().Receive("DE");
  driver.SetMode(LinkMode::kVariables);
  log.clear();
  serial().Receive("V9\r\n");
  EXPECT_EQ(log, (Log{"rec DEV9 DEV=0", "DEV=9"}));
}

TEST_F(ComDriverTest, ConTypeOpensOnlyOnChangeAndReportsEveryWrite) {
  driver.SetPort("COM1");
  EXPECT_EQ(serial().opens, 0);
  EXPECT_TRUE(driver.SetConnection(ConnectionType::kSerial));
  EXPECT_TRUE(driver.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(serial().opens, 1);
  EXPECT_EQ(serial().closes, 0);
  EXPECT_EQ(log, (Log{"type 1", "type 1"}));

  EXPECT_TRUE(driver.SetConnection(ConnectionType::kUdp));
  EXPECT_FALSE(serial().opened);
  EXPECT_TRUE(udp().open);
  EXPECT_EQ(udp().boundPort, 10000);
  EXPECT_TRUE(driver.SetConnection(ConnectionType::kTcp));
  EXPECT_FALSE(udp().open);
  ASSERT_EQ(tcp().attempts.size(), 1u);
  EXPECT_EQ(tcp().attempts[0].address, "192.168.0.10");
  EXPECT_EQ(tcp().attempts[0].port, 10500);
  EXPECT_TRUE(driver.SetConnection(ConnectionType::kNone));
  EXPECT_FALSE(tcp().connecting);
  EXPECT_EQ(driver.Connection(), ConnectionType::kNone);
}

TEST_F(ComDriverTest, PortAndBaudRateReopenTheSerialPortOnlyInRs232) {
  driver.SetBaudRate(57600);
  driver.SetPort("COM2");
  EXPECT_EQ(serial().opens, 0);
  EXPECT_EQ(serial().port, "COM2");
  driver.SetConnection(ConnectionType::kSerial);
  driver.SetBaudRate(57600);  // unchanged, yet reopened
  driver.SetBaudRate(9600);
  driver.SetPort("COM2");
  EXPECT_EQ(serial().openBauds, (std::vector<uint32_t>{57600, 57600, 9600, 9600}));
  EXPECT_EQ(serial().closes, 3);
  EXPECT_TRUE(serial().opened);

  // The run's switch to the upload rate.
  driver.SetConnection(ConnectionType::kNone);
  driver.SetBaudRate(57600);
  EXPECT_FALSE(serial().opened);
  EXPECT_TRUE(driver.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(serial().openBauds.back(), 57600u);
}

TEST_F(ComDriverTest, EmptyPortOpensNothingAndFailsNothing) {
  EXPECT_TRUE(driver.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(serial().opens, 0);
  driver.SendQuery(2);
  EXPECT_TRUE(serial().written.empty());
}

TEST_F(ComDriverTest, AFailedOpenIsReportedToTheWriterAndLeavesTheTransportClosed) {
  serial().failOpen = true;
  driver.SetPort("COM4");
  EXPECT_FALSE(driver.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(driver.Connection(), ConnectionType::kSerial);
  EXPECT_EQ(driver.LastOpenError(), "TCOMPORT : cannot open COM4\rNo such file or directory");
  driver.SendQuery(2);
  EXPECT_TRUE(serial().written.empty());
  EXPECT_EQ(log, (Log{"type 1", "sent ?"}));

  driver.SetConnection(ConnectionType::kNone);
  udp().failOpen = true;
  EXPECT_FALSE(driver.SetConnection(ConnectionType::kUdp));
  EXPECT_NE(driver.LastOpenError().find("Address in use"), std::string::npos);
  driver.SetConnection(ConnectionType::kNone);
  tcp().failConnect = true;
  EXPECT_FALSE(driver.SetConnection(ConnectionType::kTcp));
}

TEST_F(ComDriverTest, SerialDevicePathsReachTheSerialComponent) {
  driver.SetSerialDevicePaths({{"COM1", "/dev/ttyUSB0"}});
  EXPECT_EQ(serial().devicePaths.at("COM1"), "/dev/ttyUSB0");
}

// --- UDP ---

class ComDriverUdpTest : public ComDriverTest {
 protected:
  void SetUp() override {
    driver.SetIpRemoteAddress("10.0.0.7");
    driver.SetIpRemotePort(5000);
    driver.SetIpLocalPort(6000);
    ASSERT_TRUE(driver.SetConnection(ConnectionType::kUdp));
    driver.SetMode(LinkMode::kRaw);
    log.clear();
  }
  std::string Take() {
    std::string text;
    driver.TakeRaw(text);
    return text;
  }
};

TEST_F(ComDriverUdpTest, TakesDatagramsOnlyFromTheDevicesAddressAndPort) {
  struct Sender {
    std::string address;
    int32_t port;
    bool taken;
  };
  const Sender senders[] = {
      {"10.0.0.7", 5000, true},
      {"10.0.0.7", 5001, false},
      {"10.0.0.8", 5000, false},
      {"010.0.0.7", 5000, false},  // the texts are compared, not the addresses
  };
  for (const Sender& s : senders) {
    udp().Receive("x", s.address, s.port);
    EXPECT_EQ(Take(), s.taken ? "x" : "") << s.address << ":" << s.port;
  }
}

TEST_F(ComDriverUdpTest, DatagramsEndAtTheirFirstZeroByteAndAnEmptyOneStillNotifies) {
  udp().Receive(std::string("AB\0CD", 5), "10.0.0.7", 5000);
  EXPECT_EQ(Take(), "AB");
  udp().Receive("", "10.0.0.7", 5000);
  EXPECT_EQ(log, (Log{"rec ", "rec "}));
  udp().Receive(std::string(9000, 'a'), "10.0.0.7", 5000);
  EXPECT_EQ(Take().size(), 8192u);
}

TEST_F(ComDriverUdpTest, SendsToTheDeviceFromTheBoundPort) {
  driver.SendRaw("SYN");
  ASSERT_EQ(udp().sent.size(), 1u);
  EXPECT_EQ(udp().sent[0].address, "10.0.0.7");
  EXPECT_EQ(udp().sent[0].port, 5000);
  EXPECT_EQ(udp().sent[0].data, "SYN");
  EXPECT_EQ(udp().boundPort, 6000);
}

TEST_F(ComDriverUdpTest, ASendErrorShowsOneBoxAndDropsLaterSendsUntilReopened) {
  udp().sendErrors.push_back({113, "No route to host"});
  driver.SendRaw("A");
  driver.SendRaw("B");
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Socket Error # 113\r\nNo route to host"});
  EXPECT_FALSE(udp().open);
  EXPECT_TRUE(udp().sent.empty());
  EXPECT_EQ(driver.Connection(), ConnectionType::kUdp);

  driver.SetIpLocalPort(6000);  // the same port re-binds
  driver.SendRaw("C");
  ASSERT_EQ(udp().sent.size(), 1u);
  EXPECT_EQ(udp().sent[0].data, "C");
  EXPECT_EQ(ui.errors.size(), 1u);
}

TEST_F(ComDriverUdpTest, NetworkWritersReopenOnlyWhenTheyMust) {
  const int opens = udp().opens;
  driver.SetIpRemotePort(5000);
  driver.SetIpRemoteAddress("10.0.0.7");
  EXPECT_EQ(udp().opens, opens);
  driver.SetIpRemotePort(5001);
  driver.SetIpRemoteAddress("10.0.0.9");
  driver.SetIpLocalPort(6001);
  EXPECT_EQ(udp().openPorts, (std::vector<int32_t>{6000, 6000, 6000, 6001}));
  EXPECT_TRUE(tcp().attempts.empty());
  int changes = 0;
  driver.OnIpRemotePortChanged = [&](DeviceLink*, int32_t) { ++changes; };
  driver.OnIpRemoteAddressChanged = [&](DeviceLink*, int32_t) { ++changes; };
  driver.OnIpLocalPortChanged = [&](DeviceLink*, int32_t) { ++changes; };
  driver.SetIpRemotePort(5001);
  driver.SetIpRemoteAddress("10.0.0.9");
  driver.SetIpLocalPort(6001);
  EXPECT_EQ(changes, 3);
}

// --- TCP ---

class ComDriverTcpTest : public ComDriverTest {
 protected:
  void SetUp() override {
    driver.SetIpRemoteAddress("127.0.0.1");
    driver.SetIpRemotePort(7000);
    ASSERT_TRUE(driver.SetConnection(ConnectionType::kTcp));
    driver.SetMode(LinkMode::kRaw);
  }
};

TEST_F(ComDriverTcpTest, EveryErrorStartsANewAttemptUntilTheTypeChanges) {
  tcp().Fail();
  tcp().Fail();
  tcp().Fail();
  EXPECT_EQ(tcp().attempts.size(), 4u);
  tcp().Accept();
  tcp().Fail();  // a broken connection
  EXPECT_EQ(tcp().attempts.size(), 5u);
  driver.SetConnection(ConnectionType::kNone);
  tcp().Fail();
  EXPECT_EQ(tcp().attempts.size(), 5u);
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(ComDriverTcpTest, SendsOnlyWhileConnectedAndLongTextsGoOutWhole) {
  driver.SendRaw("early");
  tcp().Accept();
  const std::string text(20000, 'z');
  driver.SendRaw(text);
  EXPECT_EQ(tcp().sentData, text);
  ASSERT_EQ(tcp().sends.size(), 3u);
  EXPECT_EQ(tcp().sends[0].size(), 8192u);
}

TEST_F(ComDriverTcpTest, APeersCloseLeavesTheConnectionClosed) {
  tcp().Accept();
  tcp().PeerClose();
  driver.SendRaw("lost");
  EXPECT_TRUE(tcp().sentData.empty());
  EXPECT_EQ(tcp().attempts.size(), 1u);
  driver.SetIpRemotePort(7000);
  EXPECT_EQ(tcp().attempts.size(), 1u);
  driver.SetIpRemotePort(7001);
  ASSERT_EQ(tcp().attempts.size(), 2u);
  EXPECT_EQ(tcp().attempts[1].port, 7001);
}

TEST_F(ComDriverTcpTest, ReadsAtMost8192BytesPerNotificationAndCutsAtAZeroByte) {
  tcp().Accept();
  std::vector<size_t> chunks;
  driver.OnTextReceived = [&](DeviceLink*, int32_t) {
    std::string text;
    driver.TakeRaw(text);
    chunks.push_back(text.size());
  };
  tcp().Receive(std::string(10000, 'd'));
  EXPECT_EQ(chunks, (std::vector<size_t>{8192, 1808}));
  chunks.clear();
  tcp().Receive(std::string("OK\0junk", 7));
  EXPECT_EQ(chunks, std::vector<size_t>{2});
}

TEST_F(ComDriverTcpTest, DataWhileTheTypeIsNotTcpIsNotRead) {
  tcp().Accept();
  driver.SetConnection(ConnectionType::kNone);
  tcp().connected = true;  // a notification racing the close
  tcp().Receive("late");
  EXPECT_TRUE(tcp().reads.empty());
}

}  // namespace
}  // namespace orbex
