#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/DeviceLink.h"
#include "support/FakeTransports.h"

namespace orbex {
namespace {

using Log = std::vector<std::string>;

class DeviceLinkTest : public ::testing::Test {
 protected:
  DeviceLinkTest() {
    driver_.SetTag(1);
    const auto record = [this](const char* name, auto value) {
      return [this, name, value](DeviceLink* sender, int32_t nro) {
        EXPECT_EQ(sender, &driver_);
        EXPECT_EQ(nro, 1);
        log_.push_back(std::string(name) + value());
      };
    };
    driver_.on_debug_address_changed =
        record("ADDRDBG=", [this] { return std::to_string(driver_.DebugAddress()); });
    driver_.on_debug_data_changed =
        record("DATADBG=", [this] { return std::to_string(driver_.DebugData()); });
    driver_.on_device_code_changed = record("DEV=", [this] { return std::to_string(driver_.DeviceCode()); });
    driver_.on_updater_value_changed =
        record("UPDATER=", [this] { return std::to_string(driver_.UpdaterValue()); });
    driver_.on_dollar_value_changed = record("DOLLARS", [] { return std::string(); });
    driver_.on_query_all_changed = record("QUERYALL", [] { return std::string(); });
    driver_.on_text_sent = record("sent ", [this] { return driver_.SentString(); });
    driver_.on_connection_changed =
        record("type ", [this] { return std::to_string(static_cast<int>(driver_.Connection())); });
    // In LinkMode::kVariables the line is reported while its variable still holds the previous value.
    driver_.on_text_received = record("rec ", [this] {
      return driver_.Mode() == LinkMode::kVariables
                 ? driver_.ReceivedString() + " DEV=" + std::to_string(driver_.DeviceCode())
                 : "";
    });
  }

  // Opens the serial link on COM1 and forgets what that logged.
  void OpenSerial() {
    driver_.SetPort("COM1");
    ASSERT_TRUE(driver_.SetConnection(ConnectionType::kSerial));
    log_.clear();
  }
  FakeSerialPort& Serial() { return *transports_.serial; }
  FakeUdpSocket& Udp() { return *transports_.udp; }
  FakeTcpSocket& Tcp() { return *transports_.tcp; }
  // What the driver holds unconsumed, seen through raw mode; the mode is put back.
  std::string Unparsed() {
    const LinkMode mode = driver_.Mode();
    driver_.SetMode(LinkMode::kRaw);
    std::string text;
    driver_.TakeRaw(text);
    driver_.SetMode(mode);
    return text;
  }

  FakeTransportFactory transports_;
  RecordingUserInterface ui_;
  DeviceLink driver_{transports_, &ui_};
  Log log_;
};

TEST_F(DeviceLinkTest, StartsClosedWithTheInitialValues) {
  EXPECT_EQ(driver_.Connection(), ConnectionType::kNone);
  EXPECT_EQ(driver_.Mode(), LinkMode::kVariables);
  EXPECT_EQ(driver_.BaudRate(), 9600u);
  EXPECT_EQ(driver_.IpLocalPort(), 10000);
  EXPECT_EQ(driver_.IpRemotePort(), 10500);
  EXPECT_EQ(driver_.IpRemoteAddress(), "192.168.0.10");
  EXPECT_EQ(Serial().receive_mode, ReceiveMode::kRaw);
  EXPECT_EQ(Serial().baud, 9600u);
  EXPECT_EQ(Serial().opens + Udp().opens + static_cast<int>(Tcp().attempts.size()), 0);
}

TEST_F(DeviceLinkTest, CommandsOfTheVariableTable) {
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
    Serial().writes.clear();
    log_.clear();
    if (c.value) {
      driver_.SendValue(c.index, *c.value);
    } else {
      driver_.SendQuery(c.index);
    }
    EXPECT_EQ(Serial().writes, std::vector<std::string>{c.bytes});
    EXPECT_EQ(driver_.SentString(), c.bytes);
    EXPECT_EQ(log_, Log{"sent " + c.bytes});
  }
}

TEST_F(DeviceLinkTest, VariableWritersSendTheSetCommandAndWaitForTheReply) {
  OpenSerial();
  driver_.SetUpdaterValue(1);
  driver_.SetDebugAddress(16);
  driver_.SetDebugData(2);
  EXPECT_EQ(Serial().written, "1yU16@2>");
  EXPECT_EQ(driver_.UpdaterValue(), 0u);
  EXPECT_EQ(driver_.DebugAddress(), 0u);
  Serial().Receive("UPD1\r\n");
  EXPECT_EQ(driver_.UpdaterValue(), 1u);
}

TEST_F(DeviceLinkTest, SendValueWithoutTransportStillReportsTheCommand) {
  driver_.SendValue(3, 254);
  EXPECT_EQ(driver_.SentString(), "254yU");
  EXPECT_EQ(log_, Log{"sent 254yU"});
  EXPECT_TRUE(Serial().written.empty());
}

struct ReplyCase {
  std::string line;  // without its CR LF
  Log log;           // events after the line, DeviceCode as it was during OnTextReceived
};

TEST_F(DeviceLinkTest, ReplyLinesOfTheVariableTable) {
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
    d.on_text_received = [&](DeviceLink*, int32_t) {
      seen.push_back("rec " + d.ReceivedString() + " DEV=" + std::to_string(d.DeviceCode()));
    };
    d.on_device_code_changed = [&](DeviceLink*, int32_t) {
      seen.push_back("DEV=" + std::to_string(d.DeviceCode()));
    };
    d.on_updater_value_changed = [&](DeviceLink*, int32_t) {
      seen.push_back("UPDATER=" + std::to_string(d.UpdaterValue()));
    };
    d.on_debug_address_changed = [&](DeviceLink*, int32_t) {
      seen.push_back("ADDRDBG=" + std::to_string(d.DebugAddress()));
    };
    d.on_debug_data_changed = [&](DeviceLink*, int32_t) {
      seen.push_back("DATADBG=" + std::to_string(d.DebugData()));
    };
    d.on_dollar_value_changed = [&](DeviceLink*, int32_t) { seen.push_back("DOLLARS"); };
    d.on_query_all_changed = [&](DeviceLink*, int32_t) { seen.push_back("QUERYALL"); };
    d.SetPort("COM2");
    d.SetConnection(ConnectionType::kSerial);
    fresh.serial->Receive(c.line + "\r\n");
    EXPECT_EQ(seen, c.log) << '"' << c.line << '"';
    EXPECT_EQ(d.DollarValue(), 0u);
    EXPECT_FALSE(d.QueryAll());
  }
}

TEST_F(DeviceLinkTest, LineCutAcrossChunksIsReportedOnceBeforeItsVariableChanges) {
  OpenSerial();
  Serial().Receive("DEV3\r\n");
  log_.clear();
  Serial().Receive("DE");
  Serial().Receive("V7");
  EXPECT_TRUE(log_.empty());
  Serial().Receive("\r\n");
  EXPECT_EQ(log_, (Log{"rec DEV7 DEV=3", "DEV=7"}));
}

TEST_F(DeviceLinkTest, SeveralLinesInOneChunkAndATailWaitingForItsLineEnd) {
  OpenSerial();
  Serial().Receive("DEV1\r\nUPD2\r\nXYZ\r\nDDBG");
  EXPECT_EQ(log_, (Log{"rec DEV1 DEV=0", "DEV=1", "rec UPD2 DEV=1", "UPDATER=2"}));
  EXPECT_EQ(Unparsed(), "DDBG");
  Serial().Receive("DDBG");
  log_.clear();
  Serial().Receive("\r");
  Serial().Receive("\n");
  EXPECT_EQ(log_, (Log{"rec DDBG DEV=1", "DATADBG=0"}));
}

TEST_F(DeviceLinkTest, TextWithoutLineEndIsCutBackToItsLastTenCharacters) {
  OpenSerial();
  Serial().Receive("0123456789ABCDE");
  EXPECT_EQ(Unparsed(), "56789ABCDE");
  // A line end alone is no line end: CR or LF alone leave the text in place.
  Serial().Receive("ADBG12\n");
  Serial().Receive("UPD3\r");
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Unparsed(), "BG12\nUPD3\r");
  // Noise ends as a line of its own that matches nothing; the next line counts.
  Serial().Receive("xxxxxxxxxxxx");
  Serial().Receive("yy\r\nDEV9\r\n");
  EXPECT_EQ(log_, (Log{"rec DEV9 DEV=0", "DEV=9"}));
}

TEST_F(DeviceLinkTest, AHandlerMayWriteBetweenTwoLines) {
  OpenSerial();
  driver_.on_text_received = [this](DeviceLink*, int32_t) {
    if (driver_.ReceivedString() == "DEV32") driver_.SetUpdaterValue(1);
  };
  Serial().Receive("DEV32\r\nUPD1\r\n");
  EXPECT_EQ(Serial().written, "1yU");
  EXPECT_EQ(driver_.DeviceCode(), 32u);
  EXPECT_EQ(driver_.UpdaterValue(), 1u);
}

TEST_F(DeviceLinkTest, RawModeSendsAndCollectsTextUnaltered) {
  OpenSerial();
  driver_.SetMode(LinkMode::kRaw);
  driver_.SetUpdaterValue(1);
  driver_.SendQuery(2);
  EXPECT_TRUE(Serial().written.empty());
  EXPECT_TRUE(log_.empty());
  driver_.SendRaw("SYN\r\n");
  EXPECT_EQ(Serial().written, "SYN\r\n");
  EXPECT_TRUE(driver_.SentString().empty());

  Serial().Receive("DEV5\r\n");
  Serial().Receive(":0");
  EXPECT_EQ(log_, (Log{"rec ", "rec "}));
  EXPECT_EQ(driver_.DeviceCode(), 0u);
  std::string taken = "old";
  driver_.TakeRaw(taken);
  EXPECT_EQ(taken, "DEV5\r\n:0");
  driver_.TakeRaw(taken);
  EXPECT_EQ(taken, "");
}

TEST_F(DeviceLinkTest, TextLeftByOneModeIsSeenByTheOther) {
  OpenSerial();
  // Var mode holds the tail; raw mode's next take includes it.
  Serial().Receive("AB");
  std::string text = "kept";
  driver_.SendRaw("nothing");
  driver_.TakeRaw(text);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(Serial().written.empty());
  driver_.SetMode(LinkMode::kRaw);
  Serial().Receive("C");
  driver_.TakeRaw(text);
  EXPECT_EQ(text, "ABC");

  // Raw text not taken is parsed with the next arrival in var mode.
  Serial().Receive("DE");
  driver_.SetMode(LinkMode::kVariables);
  log_.clear();
  Serial().Receive("V9\r\n");
  EXPECT_EQ(log_, (Log{"rec DEV9 DEV=0", "DEV=9"}));
}

TEST_F(DeviceLinkTest, ConTypeOpensOnlyOnChangeAndReportsEveryWrite) {
  driver_.SetPort("COM1");
  EXPECT_EQ(Serial().opens, 0);
  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kSerial));
  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(Serial().opens, 1);
  EXPECT_EQ(Serial().closes, 0);
  EXPECT_EQ(log_, (Log{"type 1", "type 1"}));

  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kUdp));
  EXPECT_FALSE(Serial().opened);
  EXPECT_TRUE(Udp().open);
  EXPECT_EQ(Udp().bound_port, 10000);
  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
  EXPECT_FALSE(Udp().open);
  ASSERT_EQ(Tcp().attempts.size(), 1u);
  EXPECT_EQ(Tcp().attempts[0].address, "192.168.0.10");
  EXPECT_EQ(Tcp().attempts[0].port, 10500);
  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kNone));
  EXPECT_FALSE(Tcp().connecting);
  EXPECT_EQ(driver_.Connection(), ConnectionType::kNone);
}

TEST_F(DeviceLinkTest, PortAndBaudRateReopenTheSerialPortOnlyInRs232) {
  driver_.SetBaudRate(57600);
  driver_.SetPort("COM2");
  EXPECT_EQ(Serial().opens, 0);
  EXPECT_EQ(Serial().port, "COM2");
  driver_.SetConnection(ConnectionType::kSerial);
  driver_.SetBaudRate(57600);  // unchanged, yet reopened
  driver_.SetBaudRate(9600);
  driver_.SetPort("COM2");
  EXPECT_EQ(Serial().open_bauds, (std::vector<uint32_t>{57600, 57600, 9600, 9600}));
  EXPECT_EQ(Serial().closes, 3);
  EXPECT_TRUE(Serial().opened);

  // The run's switch to the upload rate.
  driver_.SetConnection(ConnectionType::kNone);
  driver_.SetBaudRate(57600);
  EXPECT_FALSE(Serial().opened);
  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(Serial().open_bauds.back(), 57600u);
}

TEST_F(DeviceLinkTest, EmptyPortOpensNothingAndFailsNothing) {
  EXPECT_TRUE(driver_.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(Serial().opens, 0);
  driver_.SendQuery(2);
  EXPECT_TRUE(Serial().written.empty());
}

TEST_F(DeviceLinkTest, AFailedOpenIsReportedToTheWriterAndLeavesTheTransportClosed) {
  Serial().fail_open = true;
  driver_.SetPort("COM4");
  EXPECT_FALSE(driver_.SetConnection(ConnectionType::kSerial));
  EXPECT_EQ(driver_.Connection(), ConnectionType::kSerial);
  EXPECT_EQ(driver_.LastOpenError(), "TCOMPORT : cannot open COM4\rNo such file or directory");
  driver_.SendQuery(2);
  EXPECT_TRUE(Serial().written.empty());
  EXPECT_EQ(log_, (Log{"type 1", "sent ?"}));

  driver_.SetConnection(ConnectionType::kNone);
  Udp().fail_open = true;
  EXPECT_FALSE(driver_.SetConnection(ConnectionType::kUdp));
  EXPECT_NE(driver_.LastOpenError().find("Address in use"), std::string::npos);
  driver_.SetConnection(ConnectionType::kNone);
  Tcp().fail_connect = true;
  EXPECT_FALSE(driver_.SetConnection(ConnectionType::kTcp));
}

TEST_F(DeviceLinkTest, SerialDevicePathsReachTheSerialComponent) {
  driver_.SetSerialDevicePaths({{"COM1", "/dev/ttyUSB0"}});
  EXPECT_EQ(Serial().device_paths.at("COM1"), "/dev/ttyUSB0");
}

// --- UDP ---

class DeviceLinkUdp : public DeviceLinkTest {
 protected:
  void SetUp() override {
    driver_.SetIpRemoteAddress("10.0.0.7");
    driver_.SetIpRemotePort(5000);
    driver_.SetIpLocalPort(6000);
    ASSERT_TRUE(driver_.SetConnection(ConnectionType::kUdp));
    driver_.SetMode(LinkMode::kRaw);
    log_.clear();
  }
  std::string Take() {
    std::string text;
    driver_.TakeRaw(text);
    return text;
  }
};

TEST_F(DeviceLinkUdp, TakesDatagramsOnlyFromTheDevicesAddressAndPort) {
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
    Udp().Receive("x", s.address, s.port);
    EXPECT_EQ(Take(), s.taken ? "x" : "") << s.address << ":" << s.port;
  }
}

TEST_F(DeviceLinkUdp, DatagramsEndAtTheirFirstZeroByteAndAnEmptyOneStillNotifies) {
  Udp().Receive(std::string("AB\0CD", 5), "10.0.0.7", 5000);
  EXPECT_EQ(Take(), "AB");
  Udp().Receive("", "10.0.0.7", 5000);
  EXPECT_EQ(log_, (Log{"rec ", "rec "}));
  Udp().Receive(std::string(9000, 'a'), "10.0.0.7", 5000);
  EXPECT_EQ(Take().size(), 8192u);
}

TEST_F(DeviceLinkUdp, SendsToTheDeviceFromTheBoundPort) {
  driver_.SendRaw("SYN");
  ASSERT_EQ(Udp().sent.size(), 1u);
  EXPECT_EQ(Udp().sent[0].address, "10.0.0.7");
  EXPECT_EQ(Udp().sent[0].port, 5000);
  EXPECT_EQ(Udp().sent[0].data, "SYN");
  EXPECT_EQ(Udp().bound_port, 6000);
}

TEST_F(DeviceLinkUdp, ASendErrorShowsOneBoxAndDropsLaterSendsUntilReopened) {
  Udp().send_errors.push_back({113, "No route to host"});
  driver_.SendRaw("A");
  driver_.SendRaw("B");
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"Socket Error # 113\r\nNo route to host"});
  EXPECT_FALSE(Udp().open);
  EXPECT_TRUE(Udp().sent.empty());
  EXPECT_EQ(driver_.Connection(), ConnectionType::kUdp);

  driver_.SetIpLocalPort(6000);  // the same port re-binds
  driver_.SendRaw("C");
  ASSERT_EQ(Udp().sent.size(), 1u);
  EXPECT_EQ(Udp().sent[0].data, "C");
  EXPECT_EQ(ui_.errors.size(), 1u);
}

TEST_F(DeviceLinkUdp, NetworkWritersReopenOnlyWhenTheyMust) {
  const int opens = Udp().opens;
  driver_.SetIpRemotePort(5000);
  driver_.SetIpRemoteAddress("10.0.0.7");
  EXPECT_EQ(Udp().opens, opens);
  driver_.SetIpRemotePort(5001);
  driver_.SetIpRemoteAddress("10.0.0.9");
  driver_.SetIpLocalPort(6001);
  EXPECT_EQ(Udp().open_ports, (std::vector<int32_t>{6000, 6000, 6000, 6001}));
  EXPECT_TRUE(Tcp().attempts.empty());
  int changes = 0;
  driver_.on_ip_remote_port_changed = [&](DeviceLink*, int32_t) { ++changes; };
  driver_.on_ip_remote_address_changed = [&](DeviceLink*, int32_t) { ++changes; };
  driver_.on_ip_local_port_changed = [&](DeviceLink*, int32_t) { ++changes; };
  driver_.SetIpRemotePort(5001);
  driver_.SetIpRemoteAddress("10.0.0.9");
  driver_.SetIpLocalPort(6001);
  EXPECT_EQ(changes, 3);
}

// --- TCP ---

class DeviceLinkTcp : public DeviceLinkTest {
 protected:
  void SetUp() override {
    driver_.SetIpRemoteAddress("127.0.0.1");
    driver_.SetIpRemotePort(7000);
    ASSERT_TRUE(driver_.SetConnection(ConnectionType::kTcp));
    driver_.SetMode(LinkMode::kRaw);
  }
};

TEST_F(DeviceLinkTcp, EveryErrorStartsANewAttemptUntilTheTypeChanges) {
  Tcp().Fail();
  Tcp().Fail();
  Tcp().Fail();
  EXPECT_EQ(Tcp().attempts.size(), 4u);
  Tcp().Accept();
  Tcp().Fail();  // a broken connection
  EXPECT_EQ(Tcp().attempts.size(), 5u);
  driver_.SetConnection(ConnectionType::kNone);
  Tcp().Fail();
  EXPECT_EQ(Tcp().attempts.size(), 5u);
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(DeviceLinkTcp, SendsOnlyWhileConnectedAndLongTextsGoOutWhole) {
  driver_.SendRaw("early");
  Tcp().Accept();
  const std::string text(20000, 'z');
  driver_.SendRaw(text);
  EXPECT_EQ(Tcp().sent_data, text);
  ASSERT_EQ(Tcp().sends.size(), 3u);
  EXPECT_EQ(Tcp().sends[0].size(), 8192u);
}

// The owner hears what went wrong, once per failure; the link tries again either way.
TEST_F(DeviceLinkTcp, ReportsAPeersCloseAndARefusalAndTriesAgain) {
  std::vector<std::pair<LinkTrouble, std::string>> troubles;
  driver_.on_trouble = [&](LinkTrouble trouble, const std::string& detail) { troubles.emplace_back(trouble, detail); };
  Tcp().Fail(TcpFailure::kRefused);
  Tcp().Accept();
  Tcp().PeerClose();
  Tcp().Fail(TcpFailure::kOther);
  const std::vector<std::pair<LinkTrouble, std::string>> expected{{LinkTrouble::kRefused, "127.0.0.1:7000"},
                                                                   {LinkTrouble::kClosedByDevice, ""}};
  EXPECT_EQ(troubles, expected);
  EXPECT_EQ(Tcp().attempts.size(), 4u);
  driver_.SendRaw("lost");
  EXPECT_TRUE(Tcp().sent_data.empty());
}

TEST_F(DeviceLinkTcp, ReadsAtMost8192BytesPerNotificationAndCutsAtAZeroByte) {
  Tcp().Accept();
  std::vector<size_t> chunks;
  driver_.on_text_received = [&](DeviceLink*, int32_t) {
    std::string text;
    driver_.TakeRaw(text);
    chunks.push_back(text.size());
  };
  Tcp().Receive(std::string(10000, 'd'));
  EXPECT_EQ(chunks, (std::vector<size_t>{8192, 1808}));
  chunks.clear();
  Tcp().Receive(std::string("OK\0junk", 7));
  EXPECT_EQ(chunks, std::vector<size_t>{2});
}

TEST_F(DeviceLinkTcp, DataWhileTheTypeIsNotTcpIsNotRead) {
  Tcp().Accept();
  driver_.SetConnection(ConnectionType::kNone);
  Tcp().connected = true;  // a notification racing the close
  Tcp().Receive("late");
  EXPECT_TRUE(Tcp().reads.empty());
}

}  // namespace
}  // namespace orbex
