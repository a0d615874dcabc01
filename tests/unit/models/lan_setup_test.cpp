// The LAN setup dialog's logic: setters, the checks of "Apply" and "Cancel".
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "models/LanSetup.h"
#include "support/FakeTransports.h"

namespace orbex {
namespace {

using Lines = std::vector<std::string>;

struct Dialog {
  Dialog() {
    // The handler holds this, so a Dialog must stay where it was built and not be copied or moved.
    dlg.on_close = [this] { ++closes; };
    dlg.SetMode(ConnectionType::kTcp);
    dlg.SetRemoteAddress("192.168.0.10");
    dlg.SetRemotePort(10500);
    dlg.SetLocalPort(10500);
  }
  RecordingUserInterface ui;
  // Members are built in the order of their declaration, so ui must stay above dlg, which is
  // constructed with it.
  LanSetup dlg{ui};
  int closes = 0;
};

// Apply checks the local port, the remote port and then the address, and stops at the first fault
// with one warning. A good local port is taken over at once, even if a later check refuses; the
// remote port and address change only when everything passes.
TEST(LanSetupDialog, ApplyChecksInOrder) {
  struct Case {
    const char* local;
    const char* remote_port;
    const char* address;
    std::string warning;  // empty: accepted
    int32_t local_after;  // LocalPort() afterwards
  };
  const Case cases[] = {
      {"65536", "10500", "10.0.0.1", "Choose a Local Port <0-65535>", 10500},
      {"-1", "10500", "10.0.0.1", "Choose a Local Port <0-65535>", 10500},
      {"", "10500", "10.0.0.1", "Choose a Local Port <0-65535>", 10500},
      {"abc", "abc", "nowhere", "Choose a Local Port <0-65535>", 10500},  // all three invalid
      {"10100", "abc", "10.0.0.1", "Choose a Remote Port <0-65535>", 10100},
      {"10100", "65536", "10.0.0.1", "Choose a Remote Port <0-65535>", 10100},
      {"10100", "10600", "192.168.0", "Remote IP address not Valid", 10100},
      {"10100", "10600", "192.168.0.10.", "Remote IP address not Valid", 10100},
      {"10100", "10600", "192.168.0.256", "Remote IP address not Valid", 10100},
      {"10100", "10600", "192.168..10", "Remote IP address not Valid", 10100},
      {"10100", "10600", "10.0.0.1 ", "Remote IP address not Valid", 10100},
      {"10100", "10600", "10.-1.0.1", "Remote IP address not Valid", 10100},
      {"$2774", "10600", "10.0.0.1", "", 10100},
      {"0", "65535", "0x0A.0.0.1", "", 0},
      {"10100", " +10600", " 10.0.0.1", "", 10100},
      {"10100", "10600", "10.-0.$FF.X1", "", 10100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " / " + c.remote_port + " / " + c.address);
    // A new dialog for each row, because an accepted port or a set Applied() would carry over into
    // the next.
    Dialog d;
    d.dlg.local_port_box.text = c.local;
    d.dlg.remote_port_box.text = c.remote_port;
    d.dlg.remote_address_box.text = c.address;
    d.dlg.OnApplyClicked();
    EXPECT_EQ(d.dlg.LocalPort(), c.local_after);
    if (c.warning.empty()) {
      EXPECT_TRUE(d.ui.warnings.empty());
      EXPECT_TRUE(d.dlg.Applied());
      EXPECT_EQ(d.closes, 1);
      EXPECT_EQ(d.dlg.local_port_box.text, std::to_string(c.local_after));  // rewritten in plain decimal
      EXPECT_EQ(d.dlg.RemoteAddress(), c.address);                          // kept as typed
      EXPECT_EQ(d.dlg.remote_port_box.text, std::to_string(d.dlg.RemotePort()));
    } else {
      EXPECT_EQ(d.ui.warnings, Lines{c.warning});
      EXPECT_FALSE(d.dlg.Applied());
      EXPECT_EQ(d.closes, 0);
      EXPECT_EQ(d.dlg.RemotePort(), 10500);
      EXPECT_EQ(d.dlg.RemoteAddress(), "192.168.0.10");
    }
  }
}

TEST(LanSetupDialog, IsValidIpGivesTheParts) {
  std::array<uint8_t, 4> parts{9, 9, 9, 9};
  EXPECT_TRUE(LanSetup::IsValidIp("0x0A.$ff.x1.255", parts));
  EXPECT_EQ(parts, (std::array<uint8_t, 4>{10, 255, 1, 255}));
  EXPECT_FALSE(LanSetup::IsValidIp("1.2.3.4.5", parts));
  // A refused address zeroes the parts, so neither the first four numbers of 1.2.3.4.5 nor the
  // result of the call before remains.
  EXPECT_EQ(parts, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(LanSetup::IsValidIp("", parts));
}

// The two check marks exclude each other, and the local port box is open to typing under UDP but
// not under TCP.
TEST(LanSetupDialog, ModeAndLocalPortBox) {
  Dialog d;
  d.dlg.OnUdpClicked();
  EXPECT_EQ(d.dlg.Mode(), ConnectionType::kUdp);
  EXPECT_TRUE(d.dlg.udp_checked);
  EXPECT_FALSE(d.dlg.tcp_checked);
  EXPECT_TRUE(d.dlg.local_port_box.enabled);
  EXPECT_EQ(d.dlg.local_port_box.colour, BoxColour::kWindow);
  d.dlg.OnTcpClicked();
  EXPECT_EQ(d.dlg.Mode(), ConnectionType::kTcp);
  EXPECT_TRUE(d.dlg.tcp_checked);
  EXPECT_FALSE(d.dlg.local_port_box.enabled);
  EXPECT_EQ(d.dlg.local_port_box.colour, BoxColour::kInactiveCaptionText);

  // The local port is checked and accepted while its box is disabled too.
  d.dlg.local_port_box.text = "70000";
  d.dlg.OnApplyClicked();
  EXPECT_EQ(d.ui.warnings, Lines{"Choose a Local Port <0-65535>"});
}

TEST(LanSetupDialog, CancelKeepsTheChosenModeButNotApplied) {
  Dialog d;
  d.dlg.OnApplyClicked();
  ASSERT_TRUE(d.dlg.Applied());
  d.dlg.OnUdpClicked();
  d.dlg.remote_port_box.text = "1";
  d.dlg.OnCancelClicked();
  EXPECT_EQ(d.dlg.Mode(), ConnectionType::kUdp);
  // Cancel takes back the mark of the earlier Apply: Applied() tells how the dialog was last
  // closed, not whether it was ever accepted.
  EXPECT_FALSE(d.dlg.Applied());
  EXPECT_EQ(d.closes, 2);
  EXPECT_EQ(d.dlg.RemotePort(), 10500);
  EXPECT_EQ(d.dlg.remote_port_box.text, "1");  // the boxes keep what was typed
}

TEST(LanSetupDialog, FormShowSelectsTcpWhenNoModeWasChosen) {
  // Built without the fixture, whose constructor already chooses a mode.
  RecordingUserInterface ui;
  LanSetup dlg(ui);
  EXPECT_EQ(dlg.Mode(), ConnectionType::kNone);
  EXPECT_FALSE(dlg.tcp_checked || dlg.udp_checked);
  int changes = 0;
  dlg.on_change = [&] { ++changes; };
  dlg.OnShow();
  EXPECT_EQ(dlg.Mode(), ConnectionType::kTcp);
  EXPECT_TRUE(dlg.tcp_checked);
  EXPECT_EQ(changes, 1);
  dlg.OnUdpClicked();
  // Showing the dialog again must not touch a mode already chosen; TCP replaces kNone alone.
  dlg.OnShow();
  EXPECT_EQ(dlg.Mode(), ConnectionType::kUdp);
}

}  // namespace
}  // namespace orbex
