/*
 * Drives a DeviceLink over fake serial, UDP and TCP transports and checks what it writes, which
 * events it raises and what it keeps. A test opens the link, pushes bytes or failures in through a
 * fake, and reads the writes, opens and attempts the fake recorded. In variables mode complete
 * lines are matched and may change the device code; in raw mode text is collected until TakeRaw
 * fetches it. Both modes share one buffer, so text left by one is seen by the other. Where the
 * rows of a table must not affect each other, each row builds its own factory and link.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/DeviceLink.h"
#include "support/FakeTransports.h"

namespace orbex {
namespace {

using Log = std::vector<std::string>;
using Troubles = std::vector<std::pair<LinkTrouble, std::string>>;

// The fields are type, serial port name, remote address, remote port, local port and device paths.
// The UDP settings therefore send to port 5000 and bind port 6000, and the COM1 they also carry
// has no effect, since the type decides.
const LinkSettings kSerialCom1{ConnectionType::kSerial, "COM1", "", 0, 0, {}};
const LinkSettings kUdpDevice{ConnectionType::kUdp, "COM1", "10.0.0.7", 5000, 6000, {}};
const LinkSettings kTcpDevice{ConnectionType::kTcp, "COM1", "127.0.0.1", 7000, 0, {}};

// Records the link's events in two lists: log_ for sent and received text in the order they fire,
// troubles_ for failures. The link starts closed and in variables mode, so tests of raw text must
// switch the mode themselves.
class DeviceLinkTest : public ::testing::Test {
 protected:
  DeviceLinkTest() {
    link_.on_text_sent = [this] { log_.push_back("sent"); };
    // In LinkMode::kVariables a line is reported while the device code still holds its old value.
    link_.on_text_received = [this] { log_.push_back("rec DEV=" + std::to_string(link_.DeviceCode())); };
    link_.on_trouble = [this](LinkTrouble trouble, const std::string& detail) {
      troubles_.emplace_back(trouble, detail);
    };
  }

  // Opens the serial link on COM1 and forgets what that logged.
  void OpenSerial() {
    ASSERT_TRUE(link_.Open(kSerialCom1, 9600));
    // Only log_ is cleared; troubles_ and the device code keep what earlier steps left.
    log_.clear();
  }
  FakeSerialPort& Serial() { return *transports_.serial; }
  FakeUdpSocket& Udp() { return *transports_.udp; }
  FakeTcpSocket& Tcp() { return *transports_.tcp; }
  // What the link holds unconsumed, seen through raw mode; the mode is put back.
  std::string Unparsed() {
    // TakeRaw does nothing outside raw mode, hence the switch. The call also empties the link's
    // buffer, so a test that looks at the waiting text removes it.
    const LinkMode mode = link_.Mode();
    link_.SetMode(LinkMode::kRaw);
    std::string text;
    link_.TakeRaw(text);
    link_.SetMode(mode);
    return text;
  }

  // Declared before link_, which is built on it: members are destroyed in reverse order, so the
  // fakes outlive the link.
  FakeTransportFactory transports_;
  DeviceLink link_{transports_};
  Log log_;
  Troubles troubles_;
};

TEST_F(DeviceLinkTest, CommandsOfTheVariableTable) {
  OpenSerial();
  struct Command {
    int index;
    std::optional<uint32_t> value;
    std::string bytes;
  };
  // The index picks the suffix, and a value goes before it in decimal: index 3 with 254 gives
  // 254yU, a query of index 3 just yU. Indexes outside the table, here 6 and -1, write nothing and
  // raise no event.
  const Command commands[] = {
      {2, std::nullopt, "?"}, {3, 254u, "254yU"},     {3, 1u, "1yU"},         {0, 4096u, "4096@"},
      {1, 0u, "0>"},          {0, std::nullopt, "@"}, {1, std::nullopt, ">"}, {3, std::nullopt, "yU"},
      {4, std::nullopt, "$"}, {5, std::nullopt, "#"}, {4, 7u, "7$"},          {5, 4294967295u, "4294967295#"},
      {6, std::nullopt, ""},  {-1, 5u, ""},
  };
  for (const Command& c : commands) {
    Serial().writes.clear();
    log_.clear();
    if (c.value) {
      link_.SendValue(c.index, *c.value);
    } else {
      link_.SendQuery(c.index);
    }
    // The fake keeps one entry per write, so this also checks that number and suffix leave in a
    // single write.
    EXPECT_EQ(Serial().writes, c.bytes.empty() ? Log{} : Log{c.bytes}) << c.index;
    EXPECT_EQ(log_, c.bytes.empty() ? Log{} : Log{"sent"}) << c.index;
  }
}

TEST_F(DeviceLinkTest, ACommandWithoutTransportIsStillReportedAsSent) {
  link_.SendValue(3, 254);
  // The event fires although no transport was opened, so it does not prove that bytes went out.
  EXPECT_EQ(log_, Log{"sent"});
  EXPECT_TRUE(Serial().written.empty());
}

struct ReplyCase {
  std::string line;  // without its CR LF
  bool matches;      // the text-received event fires
  uint32_t code;     // the device code afterwards (7 before)
};

TEST_F(DeviceLinkTest, ReplyLinesOfTheVariableTable) {
  // The number may be missing, which reads as 0, or have a leading space, a sign or a hex prefix.
  // It is kept modulo 2^32: -1 becomes 4294967295, and $100000020 becomes 0x20, which is 32. Any
  // character left over, even a trailing space, makes the whole line no match. Lines of the other
  // variables fire the event but leave the device code at 7.
  const ReplyCase cases[] = {
      {"DEV12", true, 12},
      {"DEV", true, 0},
      {"DEV 12", true, 12},
      {"DEV0x1A", true, 26},
      {"DEV+5", true, 5},
      {"DEV-1", true, 4294967295u},
      {"DEV$100000020", true, 32},
      {"DEV12 ", false, 7},
      {"DEVICE", false, 7},
      {"DEV5x", false, 7},
      {" DEV12", false, 7},
      {"dev12", false, 7},
      {"", false, 7},
      {"UPD254", true, 7},
      {"UPDx", false, 7},
      {"ADBG-1", true, 7},
      {"DDBG$1F", true, 7},
      {"$", true, 7},
      {"$5", true, 7},
      {"#", true, 7},
  };
  for (const ReplyCase& c : cases) {
    FakeTransportFactory fresh;
    DeviceLink link(fresh);
    ASSERT_TRUE(link.Open(kSerialCom1, 9600));
    // Starting from 7 tells a code set to 0 apart from one left alone. The handler is attached
    // afterwards, so this line is not in seen.
    fresh.serial->Receive("DEV7\r\n");
    Log seen;
    link.on_text_received = [&] { seen.push_back("rec DEV=" + std::to_string(link.DeviceCode())); };
    fresh.serial->Receive(c.line + "\r\n");
    // A match logs 7 even for DEV12, because the event comes before the new value is stored.
    EXPECT_EQ(seen, c.matches ? Log{"rec DEV=7"} : Log{}) << '"' << c.line << '"';
    EXPECT_EQ(link.DeviceCode(), c.code) << '"' << c.line << '"';
  }
}

TEST_F(DeviceLinkTest, LineCutAcrossChunksIsReportedOnceBeforeItsVariableChanges) {
  OpenSerial();
  Serial().Receive("DEV3\r\n");
  log_.clear();
  Serial().Receive("DE");
  Serial().Receive("V7");
  // Digits alone don't finish a line; DEV7 could still go on as DEV70.
  EXPECT_TRUE(log_.empty());
  Serial().Receive("\r\n");
  EXPECT_EQ(log_, Log{"rec DEV=3"});
  EXPECT_EQ(link_.DeviceCode(), 7u);
}

TEST_F(DeviceLinkTest, SeveralLinesInOneChunkAndATailWaitingForItsLineEnd) {
  OpenSerial();
  // DEV1 and UPD2 fire, XYZ matches nothing, and DDBG waits for its line end. The second event
  // already sees 1, so each line is stored before the next one is reported.
  Serial().Receive("DEV1\r\nUPD2\r\nXYZ\r\nDDBG");
  EXPECT_EQ(log_, (Log{"rec DEV=0", "rec DEV=1"}));
  // This takes DDBG out of the buffer. Left there, it would join the text below into DDBGDEV5,
  // which matches nothing.
  EXPECT_EQ(Unparsed(), "DDBG");
  Serial().Receive("DEV");
  log_.clear();
  // CR and LF may arrive in different chunks and still form one line end.
  Serial().Receive("5\r");
  Serial().Receive("\n");
  EXPECT_EQ(log_, Log{"rec DEV=1"});
  EXPECT_EQ(link_.DeviceCode(), 5u);
}

TEST_F(DeviceLinkTest, TextWithoutLineEndIsCutBackToItsLastTenCharacters) {
  OpenSerial();
  // Fifteen characters arrive without a line end, so the first five are dropped.
  Serial().Receive("0123456789ABCDE");
  EXPECT_EQ(Unparsed(), "56789ABCDE");
  // A line end alone is no line end: CR or LF alone leave the text in place.
  Serial().Receive("ADBG12\n");
  Serial().Receive("UPD3\r");
  EXPECT_TRUE(log_.empty());
  // The two chunks make twelve characters, line ends included; the first two, A and D, are cut.
  EXPECT_EQ(Unparsed(), "BG12\nUPD3\r");
  // Noise ends as a line of its own that matches nothing; the next line counts.
  Serial().Receive("xxxxxxxxxxxx");
  Serial().Receive("yy\r\nDEV9\r\n");
  EXPECT_EQ(log_, Log{"rec DEV=0"});
  EXPECT_EQ(link_.DeviceCode(), 9u);
}

TEST_F(DeviceLinkTest, AHandlerMayWriteBetweenTwoLines) {
  OpenSerial();
  link_.on_text_received = [this] {
    if (link_.DeviceCode() == 0) link_.SendValue(3, 1);
  };
  Serial().Receive("DEV32\r\nUPD1\r\n");
  EXPECT_EQ(Serial().written, "1yU");
  EXPECT_EQ(link_.DeviceCode(), 32u);
}

TEST_F(DeviceLinkTest, RawModeSendsAndCollectsTextUnaltered) {
  OpenSerial();
  link_.SetMode(LinkMode::kRaw);
  // Commands of the variable table are dropped in raw mode, without bytes and without the sent
  // event.
  link_.SendValue(3, 1);
  link_.SendQuery(2);
  EXPECT_TRUE(Serial().written.empty());
  EXPECT_TRUE(log_.empty());
  // Raw text goes out as given, so the caller supplies any line end. It raises no sent event
  // either.
  link_.SendRaw("SYN\r\n");
  EXPECT_EQ(Serial().written, "SYN\r\n");
  EXPECT_TRUE(log_.empty());

  Serial().Receive("DEV5\r\n");
  Serial().Receive(":0");
  // Raw mode fires once per chunk, whether or not it holds a full line, and parses nothing, so the
  // device code stays 0.
  EXPECT_EQ(log_, (Log{"rec DEV=0", "rec DEV=0"}));
  EXPECT_EQ(link_.DeviceCode(), 0u);
  // A take replaces the caller's text rather than adding to it, and empties the buffer, so the
  // second take yields an empty text.
  std::string taken = "old";
  link_.TakeRaw(taken);
  EXPECT_EQ(taken, "DEV5\r\n:0");
  link_.TakeRaw(taken);
  EXPECT_EQ(taken, "");
}

TEST_F(DeviceLinkTest, TextLeftByOneModeIsSeenByTheOther) {
  OpenSerial();
  // Var mode holds the tail; raw mode's next take includes it.
  Serial().Receive("AB");
  // In variables mode SendRaw writes nothing and TakeRaw leaves its argument untouched, which an
  // empty result would not show.
  std::string text = "kept";
  link_.SendRaw("nothing");
  link_.TakeRaw(text);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(Serial().written.empty());
  link_.SetMode(LinkMode::kRaw);
  Serial().Receive("C");
  link_.TakeRaw(text);
  EXPECT_EQ(text, "ABC");

  // Raw text not taken is parsed with the next arrival in var mode.
  Serial().Receive("DE");
  link_.SetMode(LinkMode::kVariables);
  // Drops the event that the raw arrival of DE has already logged.
  log_.clear();
  Serial().Receive("V9\r\n");
  EXPECT_EQ(log_, Log{"rec DEV=0"});
  EXPECT_EQ(link_.DeviceCode(), 9u);
}

// --- opening, closing, reopening ---

// What is open after an Open, seen through the fakes.
struct OpenState {
  std::vector<uint32_t> serial_bauds;  // the rate of each serial open
  std::vector<int32_t> udp_ports;      // the local port of each UDP open
  size_t tcp_attempts = 0;
  ConnectionType connection = ConnectionType::kNone;
  bool serial_open = false;
  bool udp_open = false;
  bool tcp_connecting = false;
};

struct OpenCase {
  std::string name;
  std::vector<std::pair<LinkSettings, uint32_t>> opens;  // in order
  OpenState after;
};

TEST_F(DeviceLinkTest, OpenClosesWhatWasOpenAndOpensWhatTheSettingsName) {
  // Every address field is filled in, so it is the type alone that keeps anything from being
  // opened.
  const LinkSettings none{ConnectionType::kNone, "COM1", "10.0.0.7", 5000, 6000, {}};
  // With an empty port name Open succeeds and the link counts as serial, yet no port is opened.
  const LinkSettings no_port{ConnectionType::kSerial, "", "", 0, 0, {}};
  // The expected state is filled by position: serial rates, UDP ports, TCP attempts, connection
  // type, then the three flags for serial, UDP and TCP. Flags left out are false.
  const OpenCase cases[] = {
      {"serial at the given rate", {{kSerialCom1, 9600}}, {{9600}, {}, 0, ConnectionType::kSerial, true}},
      {"UDP bound at the local port",
       {{kUdpDevice, 9600}},
       {{}, {6000}, 0, ConnectionType::kUdp, false, true}},
      {"TCP attempts the remote address",
       {{kTcpDevice, 9600}},
       {{}, {}, 1, ConnectionType::kTcp, false, false, true}},
      {"nothing for type none", {{none, 9600}}, {{}, {}, 0, ConnectionType::kNone}},
      {"nothing for an empty port name", {{no_port, 9600}}, {{}, {}, 0, ConnectionType::kSerial}},
      {"the same serial port again is reopened",
       {{kSerialCom1, 9600}, {kSerialCom1, 57600}},
       {{9600, 57600}, {}, 0, ConnectionType::kSerial, true}},
      {"serial, then UDP: the port is closed",
       {{kSerialCom1, 9600}, {kUdpDevice, 9600}},
       {{9600}, {6000}, 0, ConnectionType::kUdp, false, true}},
      {"TCP, then serial: the attempt ends",
       {{kTcpDevice, 9600}, {kSerialCom1, 9600}},
       {{9600}, {}, 1, ConnectionType::kSerial, true, false, false}},
      {"UDP, then none: the socket is closed",
       {{kUdpDevice, 9600}, {none, 9600}},
       {{}, {6000}, 0, ConnectionType::kNone, false, false}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransportFactory fresh;
    DeviceLink link(fresh);
    for (const auto& [settings, baud] : c.opens) EXPECT_TRUE(link.Open(settings, baud));
    // The fakes record over all opens of a row, so the lists show each step, while the flags
    // further down show only what is open at the end.
    EXPECT_EQ(fresh.serial->open_bauds, c.after.serial_bauds);
    EXPECT_EQ(fresh.udp->open_ports, c.after.udp_ports);
    EXPECT_EQ(fresh.tcp->attempts.size(), c.after.tcp_attempts);
    EXPECT_EQ(link.Connection(), c.after.connection);
    EXPECT_EQ(fresh.serial->opened, c.after.serial_open);
    EXPECT_EQ(fresh.udp->open, c.after.udp_open);
    EXPECT_EQ(fresh.tcp->connecting, c.after.tcp_connecting);
  }
}

TEST_F(DeviceLinkTest, OpenHandsTheSettingsToTheTransports) {
  ASSERT_TRUE(link_.Open({ConnectionType::kSerial, "/dev/ttyUSB3", "", 0, 0, {}}, 9600));
  EXPECT_EQ(Serial().port, "/dev/ttyUSB3");
  EXPECT_EQ(link_.Port(), "/dev/ttyUSB3");
  ASSERT_TRUE(link_.Open(kUdpDevice, 9600));
  EXPECT_EQ(Udp().peer.address, "10.0.0.7");
  // The peer's port is the remote one; the local port 6000 is used for binding.
  EXPECT_EQ(Udp().peer.port, 5000);
  ASSERT_TRUE(link_.Open(kTcpDevice, 9600));
  ASSERT_EQ(Tcp().attempts.size(), 1u);
  EXPECT_EQ(Tcp().attempts[0].address, "127.0.0.1");
  EXPECT_EQ(Tcp().attempts[0].port, 7000);
}

TEST_F(DeviceLinkTest, CloseClosesEveryTransportAndStopsTraffic) {
  for (const LinkSettings& settings : {kSerialCom1, kUdpDevice, kTcpDevice}) {
    ASSERT_TRUE(link_.Open(settings, 9600));
    link_.Close();
    EXPECT_EQ(link_.Connection(), ConnectionType::kNone);
    EXPECT_FALSE(Serial().opened);
    EXPECT_FALSE(Udp().open);
    // A TCP link may be closed during an attempt or once connected, so both flags must be down.
    EXPECT_FALSE(Tcp().connecting || Tcp().connected);
  }
  // With no transport open a command is dropped; it neither opens one nor waits for the next Open.
  link_.SendQuery(2);
  EXPECT_TRUE(Serial().written.empty());
  EXPECT_TRUE(Udp().sent.empty());
}

// The run's switch to the upload rate: only a serial link is touched.
TEST_F(DeviceLinkTest, ReopenSerialReopensOnlyASerialLinkAtTheNewRate) {
  ASSERT_TRUE(link_.Open(kSerialCom1, 9600));
  EXPECT_TRUE(link_.ReopenSerial(57600));
  EXPECT_EQ(Serial().open_bauds, (std::vector<uint32_t>{9600, 57600}));
  // The port is closed once before it is opened at the new rate.
  EXPECT_EQ(Serial().closes, 1);
  EXPECT_TRUE(Serial().opened);
  EXPECT_EQ(link_.Connection(), ConnectionType::kSerial);

  // When the reopening fails, the old port is already closed and stays so, yet the link still
  // counts as serial. Connection therefore tells which transport is chosen, not whether it is
  // open.
  Serial().fail_open = true;
  EXPECT_FALSE(link_.ReopenSerial(9600));
  EXPECT_FALSE(Serial().opened);
  EXPECT_EQ(link_.Connection(), ConnectionType::kSerial);
  EXPECT_EQ(link_.LastOpenError(), "TCOMPORT : cannot open COM1\rNo such file or directory");

  ASSERT_TRUE(link_.Open(kUdpDevice, 9600));
  // On a UDP link, and below on a closed one, the call succeeds without doing anything, so callers
  // need not check the type first.
  EXPECT_TRUE(link_.ReopenSerial(57600));
  EXPECT_EQ(Udp().opens, 1);
  EXPECT_TRUE(Udp().open);
  link_.Close();
  EXPECT_TRUE(link_.ReopenSerial(57600));
  EXPECT_EQ(link_.Connection(), ConnectionType::kNone);
  // These are the two successful opens from above. The failed one is not recorded, and the calls
  // on the UDP and the closed link never reached the serial port.
  EXPECT_EQ(Serial().open_bauds.size(), 2u);
}

// The serial port runs the hand-overs it has already posted while it closes: their bytes and
// failures still count, whichever call closes it.
TEST_F(DeviceLinkTest, WhatThePortHandsOverWhileClosingStillCounts) {
  const std::pair<std::string, std::function<void()>> closers[] = {
      {"Close", [this] { link_.Close(); }},
      {"ReopenSerial", [this] { link_.ReopenSerial(57600); }},
      {"Open elsewhere", [this] { link_.Open(kUdpDevice, 9600); }},
  };
  for (const auto& [name, close] : closers) {
    SCOPED_TRACE(name);
    OpenSerial();
    // Sets the code back to 0, since the previous round left it at 5.
    Serial().Receive("DEV0\r\n");
    troubles_.clear();
    // The hook runs while the fake port closes. The link must still count as serial at that
    // moment, even when it is about to become UDP, or the hang-up would be ignored as a late
    // report.
    Serial().closing = [this] {
      Serial().Receive("DEV5\r\n");
      Serial().Fail(SerialFailure::kHangUp);
    };
    close();
    // Without this, the Close at the end of the round could deliver the same line and failure
    // again.
    Serial().closing = nullptr;
    EXPECT_EQ(link_.DeviceCode(), 5u);
    EXPECT_EQ(troubles_, (Troubles{{LinkTrouble::kClosedByDevice, ""}}));
    link_.Close();
  }
}

TEST_F(DeviceLinkTest, AFailedOpenLeavesTheTransportClosedAndSaysWhy) {
  struct FailCase {
    LinkSettings settings;
    std::string error_part;
  };
  const FailCase cases[] = {
      {{ConnectionType::kSerial, "COM4", "", 0, 0, {}},
       "TCOMPORT : cannot open COM4\rNo such file or directory"},
      {kUdpDevice, "UDP port 6000: Address in use"},
      {kTcpDevice, "127.0.0.1:7000: Invalid port"},
  };
  // All three fakes are set to fail, so only the type in the row decides which error appears.
  for (const FailCase& c : cases) {
    FakeTransportFactory fresh;
    DeviceLink link(fresh);
    fresh.serial->fail_open = true;
    fresh.udp->fail_open = true;
    fresh.tcp->fail_connect = true;
    EXPECT_FALSE(link.Open(c.settings, 9600));
    // The chosen type stays after a failed open, although nothing is open and the query below is
    // written nowhere.
    EXPECT_EQ(link.Connection(), c.settings.type);
    EXPECT_EQ(link.LastOpenError(), c.error_part);
    EXPECT_FALSE(fresh.serial->opened || fresh.udp->open || fresh.tcp->connecting);
    link.SendQuery(2);
    EXPECT_TRUE(fresh.serial->written.empty() && fresh.udp->sent.empty() && fresh.tcp->sent_data.empty());
  }
}

TEST_F(DeviceLinkTest, SerialDevicePathsReachTheSerialComponent) {
  LinkSettings settings;
  settings.com_devices = {{"COM1", "/dev/ttyUSB0"}};
  ASSERT_TRUE(link_.Open(settings, 9600));
  EXPECT_EQ(Serial().device_paths.at("COM1"), "/dev/ttyUSB0");
}

TEST_F(DeviceLinkTest, SerialFailuresBecomeTroublesWhileTheLinkIsSerial) {
  OpenSerial();
  // A hang-up carries no detail, while the other two pass their text on. One failure does not stop
  // the link from reporting the next.
  Serial().Fail(SerialFailure::kHangUp);
  Serial().Fail(SerialFailure::kWriteError, "Input/output error");
  Serial().Fail(SerialFailure::kHandlerFailed, "bad_alloc");
  const Troubles expected{{LinkTrouble::kClosedByDevice, ""},
                          {LinkTrouble::kWriteFailed, "Input/output error"},
                          {LinkTrouble::kPortFault, "bad_alloc"}};
  EXPECT_EQ(troubles_, expected);
  // A late report of a port the link no longer uses is nobody's trouble.
  ASSERT_TRUE(link_.Open(kUdpDevice, 9600));
  // Opening UDP closed the port, so the fake is marked open by hand to let a report come from a
  // port the link has left.
  Serial().opened = true;
  Serial().Fail(SerialFailure::kHangUp);
  EXPECT_EQ(troubles_, expected);
}

// --- UDP ---

class DeviceLinkUdp : public DeviceLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Open(kUdpDevice, 9600));
    // Raw mode lets the tests read arrivals back byte for byte.
    link_.SetMode(LinkMode::kRaw);
    log_.clear();
  }
  std::string Take() {
    std::string text;
    link_.TakeRaw(text);
    return text;
  }
};

TEST_F(DeviceLinkUdp, TakesDatagramsOnlyFromTheDevicesAddressAndPort) {
  struct Sender {
    std::string address;
    int32_t port;
    bool taken;
  };
  // Each refused row differs from the settings in one point only: the port, the address, or how
  // the address is written.
  const Sender senders[] = {
      {"10.0.0.7", 5000, true},
      {"10.0.0.7", 5001, false},
      {"10.0.0.8", 5000, false},
      {"010.0.0.7", 5000, false},  // the texts are compared, not the addresses
  };
  for (const Sender& s : senders) {
    Udp().Receive("x", s.address, s.port);
    // The take empties the buffer, so a row sees nothing of the one before it.
    EXPECT_EQ(Take(), s.taken ? "x" : "") << s.address << ":" << s.port;
  }
}

TEST_F(DeviceLinkUdp, SendsToTheDeviceFromTheBoundPort) {
  link_.SendRaw("SYN");
  ASSERT_EQ(Udp().sent.size(), 1u);
  EXPECT_EQ(Udp().sent[0].address, "10.0.0.7");
  EXPECT_EQ(Udp().sent[0].port, 5000);
  EXPECT_EQ(Udp().sent[0].data, "SYN");
  EXPECT_EQ(Udp().bound_port, 6000);
}

TEST_F(DeviceLinkUdp, ASendErrorIsOneTroubleAndDropsLaterSendsUntilReopened) {
  // One error is queued, for the first send. It closes the socket, so B is dropped without a
  // second trouble.
  Udp().send_errors.push_back({113, "No route to host"});
  link_.SendRaw("A");
  link_.SendRaw("B");
  EXPECT_EQ(troubles_, (Troubles{{LinkTrouble::kSendFailed, "Socket Error # 113\r\nNo route to host"}}));
  EXPECT_FALSE(Udp().open);
  EXPECT_TRUE(Udp().sent.empty());
  // The link still counts as UDP with its socket closed; a new Open is enough to send again, with
  // no Close before it.
  EXPECT_EQ(link_.Connection(), ConnectionType::kUdp);

  ASSERT_TRUE(link_.Open(kUdpDevice, 9600));
  link_.SendRaw("C");
  ASSERT_EQ(Udp().sent.size(), 1u);
  EXPECT_EQ(Udp().sent[0].data, "C");
  EXPECT_EQ(troubles_.size(), 1u);
}

// --- TCP ---

class DeviceLinkTcp : public DeviceLinkTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link_.Open(kTcpDevice, 9600));
    link_.SetMode(LinkMode::kRaw);
  }
};

TEST_F(DeviceLinkTcp, EveryErrorStartsANewAttemptUntilTheLinkCloses) {
  Tcp().Fail();
  Tcp().Fail();
  Tcp().Fail();
  // Open made the first attempt and each of the three failures started another.
  EXPECT_EQ(Tcp().attempts.size(), 4u);
  Tcp().Accept();
  Tcp().Fail();  // a broken connection
  EXPECT_EQ(Tcp().attempts.size(), 5u);
  link_.Close();
  // After Close a failure starts no new attempt; otherwise a closed link would connect again by
  // itself.
  Tcp().Fail();
  EXPECT_EQ(Tcp().attempts.size(), 5u);
  EXPECT_TRUE(troubles_.empty());
}

TEST_F(DeviceLinkTcp, SendsOnlyWhileConnectedAndLongTextsGoOutWholeInChunks) {
  // Text sent before the connection stands is dropped, not queued: it is missing from sent_data
  // below.
  link_.SendRaw("early");
  Tcp().Accept();
  std::string text(20000, 'z');
  // These mark the last byte of the first chunk and the first byte of the second. In a text of
  // equal letters a byte swapped at that border would not show.
  text[8191] = 'a';
  text[8192] = 'b';
  link_.SendRaw(text);
  EXPECT_EQ(Tcp().sent_data, text);
  std::vector<size_t> sizes;
  for (const std::string& send : Tcp().sends) sizes.push_back(send.size());
  // 20000 is 8192 + 8192 + 3616.
  EXPECT_EQ(sizes, (std::vector<size_t>{8192, 8192, 3616}));
}

// The owner hears what went wrong, once per failure; the link tries again either way.
TEST_F(DeviceLinkTcp, ReportsAPeersCloseAndARefusalAndTriesAgain) {
  Tcp().Fail(TcpFailure::kRefused);
  Tcp().Accept();
  Tcp().PeerClose();
  Tcp().Fail(TcpFailure::kOther);
  // A refusal names the remote end and a peer's close carries no detail. The failure of kind
  // kOther is absent: it leads to a new attempt but to no trouble.
  const Troubles expected{{LinkTrouble::kRefused, "127.0.0.1:7000"}, {LinkTrouble::kClosedByDevice, ""}};
  EXPECT_EQ(troubles_, expected);
  EXPECT_EQ(Tcp().attempts.size(), 4u);
  // The last failure left only an attempt running, so this text is lost.
  link_.SendRaw("lost");
  EXPECT_TRUE(Tcp().sent_data.empty());
}

TEST_F(DeviceLinkTcp, DataWhileTheLinkIsClosedIsNotRead) {
  Tcp().Accept();
  link_.Close();
  // Close ended the connection, so the flag is set by hand. The link must go by its own state and
  // not even read.
  Tcp().connected = true;  // a notification racing the close
  Tcp().Receive("late");
  EXPECT_TRUE(Tcp().reads.empty());
}

// --- what a socket read or datagram delivers ---

struct ArrivalCase {
  std::string name;
  ConnectionType type;
  std::string data;                 // one datagram, or what arrives on the connection at once
  std::vector<std::string> chunks;  // each text-received event's take
};

TEST(DeviceLinkArrivals, ASocketsTextIsBytesZerosIncludedAndAReadTakesAtMostAChunk) {
  using namespace std::string_literals;
  const std::string chunk(8192, 'a');
  // The s suffix keeps zero bytes that a plain literal would end at. Beyond 8192 bytes the
  // transports differ: the rest of a datagram is lost, while the rest of a TCP stream comes with
  // the next read and its own event.
  const ArrivalCase cases[] = {
      {"UDP: a zero byte is a byte like any other", ConnectionType::kUdp, "AB\0CD"s, {"AB\0CD"s}},
      {"UDP: a leading zero byte", ConnectionType::kUdp, "\0AB"s, {"\0AB"s}},
      {"UDP: an empty datagram still notifies", ConnectionType::kUdp, "", {""}},
      {"UDP: no zero byte", ConnectionType::kUdp, "plain", {"plain"}},
      {"UDP: at most a chunk", ConnectionType::kUdp, chunk + "bc", {chunk}},
      {"UDP: a zero byte past the chunk", ConnectionType::kUdp, chunk + "\0b"s, {chunk}},
      {"TCP: a zero byte is a byte like any other", ConnectionType::kTcp, "OK\0junk"s, {"OK\0junk"s}},
      {"TCP: a leading zero byte", ConnectionType::kTcp, "\0AB"s, {"\0AB"s}},
      {"TCP: no zero byte", ConnectionType::kTcp, "plain", {"plain"}},
      {"TCP: read a chunk at a time", ConnectionType::kTcp, chunk + "bc", {chunk, "bc"}},
      {"TCP: a zero byte in the second read", ConnectionType::kTcp, chunk + "b\0c"s, {chunk, "b\0c"s}},
      {"TCP: zeros only", ConnectionType::kTcp, std::string(3, '\0'), {std::string(3, '\0')}},
  };
  for (const ArrivalCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransportFactory transports;
    DeviceLink link(transports);
    link.SetMode(LinkMode::kRaw);
    std::vector<std::string> chunks;
    // Taking the text inside the handler keeps the events apart; taken later, the reads would have
    // run together in the buffer.
    link.on_text_received = [&] {
      std::string text;
      link.TakeRaw(text);
      chunks.push_back(text);
    };
    if (c.type == ConnectionType::kUdp) {
      ASSERT_TRUE(link.Open(kUdpDevice, 9600));
      // The sender must be the one in the settings, or the datagram would be ignored.
      transports.udp->Receive(c.data, "10.0.0.7", 5000);
    } else {
      ASSERT_TRUE(link.Open(kTcpDevice, 9600));
      transports.tcp->Accept();
      transports.tcp->Receive(c.data);
    }
    EXPECT_EQ(chunks, c.chunks);
  }
}

// One notification of a readable socket takes everything it holds, so nothing waits in the
// socket's buffer between two notifications.
TEST(DeviceLinkArrivals, OneTcpNotificationDrainsTheSocket) {
  FakeTransportFactory transports;
  DeviceLink link(transports);
  link.SetMode(LinkMode::kRaw);
  std::string taken;
  link.on_text_received = [&] {
    std::string text;
    link.TakeRaw(text);
    taken += text;
  };
  ASSERT_TRUE(link.Open(kTcpDevice, 9600));
  transports.tcp->Accept();
  // The buffer is filled directly and the handler called once, so no second notification can help.
  // 3 * 8192 + 5 is 24581 bytes, which takes at least four reads.
  transports.tcp->incoming = std::string(3 * 8192 + 5, 'z');
  transports.tcp->handlers.readable();
  EXPECT_EQ(taken.size(), 3u * 8192u + 5u);
  EXPECT_TRUE(transports.tcp->incoming.empty());
}

}  // namespace
}  // namespace orbex
