// The LAN setup dialog's logic: setters, the checks of "Apply" and "Cancel".
#include "link/ipconfig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/FakeTransports.h"

namespace orbex {
namespace {

using Lines = std::vector<std::string>;

// A dialog with valid TCP settings, ready for one test. OnClose captures this, so a Dialog must
// not be copied or moved once built. The ui is declared before dlg, which is given a reference to
// it, so that it is built first and destroyed last.
struct Dialog {
  Dialog() {
    dlg.OnClose = [this] { ++closes; };
    dlg.SetMode(CON_TCP);
    dlg.SetRemoteAddress("192.168.0.10");
    dlg.SetRemotePort(10500);
    dlg.SetLocalPort(10500);
  }
  RecordingUserInterface ui;
  TIPConfigDlg dlg{ui};
  int closes = 0;
};

// Apply checks the local port, then the remote port, then the address, and stops at the first that
// fails. The local port is stored as soon as it passes, so a later failure leaves it at 10100. The
// remote port and the address are stored once all three have passed.
TEST(LanSetupDialog, ApplyChecksInOrder) {
  struct Case {
    const char* local;
    const char* remotePort;
    const char* address;
    std::string warning;  // empty: accepted
    int32_t localAfter;   // FLocalPort afterwards
  };
  // Numbers may be decimal or hexadecimal, with $, x or 0x in front: $2774 is 10100. A leading
  // blank or plus sign is accepted, while a blank after the address is not. An address part of -0
  // counts as 0, but -1 is refused.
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
    SCOPED_TRACE(std::string(c.local) + " / " + c.remotePort + " / " + c.address);
    // Each row gets a new dialog, so stored values, warnings and the close count start afresh.
    Dialog d;
    d.dlg.ELocalPort.Text = c.local;
    d.dlg.ERemotePort.Text = c.remotePort;
    d.dlg.ERemoteAddr.Text = c.address;
    d.dlg.BOkClick();
    EXPECT_EQ(d.dlg.LocalPort(), c.localAfter);
    if (c.warning.empty()) {
      EXPECT_TRUE(d.ui.warnings.empty());
      EXPECT_TRUE(d.dlg.Applied());
      EXPECT_EQ(d.closes, 1);
      EXPECT_EQ(d.dlg.ELocalPort.Text, std::to_string(c.localAfter));  // rewritten in plain decimal
      EXPECT_EQ(d.dlg.RemoteAddress(), c.address);                     // kept as typed
      EXPECT_EQ(d.dlg.ERemotePort.Text, std::to_string(d.dlg.RemotePort()));
    } else {
      // One warning is expected even where all three boxes are wrong, and the dialog stays open.
      EXPECT_EQ(d.ui.warnings, Lines{c.warning});
      EXPECT_FALSE(d.dlg.Applied());
      EXPECT_EQ(d.closes, 0);
      // This holds also for the rows whose remote port is a valid 10600 and whose address fails.
      EXPECT_EQ(d.dlg.RemotePort(), 10500);
      EXPECT_EQ(d.dlg.RemoteAddress(), "192.168.0.10");
    }
  }
}

// The parts start at 9 so that both results show: success writes the four numbers, and failure
// sets them all to 0 rather than leaving those of the call before.
TEST(LanSetupDialog, IsValidIpGivesTheParts) {
  std::array<uint8_t, 4> parts{9, 9, 9, 9};
  EXPECT_TRUE(TIPConfigDlg::IsValidIp("0x0A.$ff.x1.255", parts));
  EXPECT_EQ(parts, (std::array<uint8_t, 4>{10, 255, 1, 255}));
  EXPECT_FALSE(TIPConfigDlg::IsValidIp("1.2.3.4.5", parts));
  EXPECT_EQ(parts, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(TIPConfigDlg::IsValidIp("", parts));
}

TEST(LanSetupDialog, ModeAndLocalPortBox) {
  Dialog d;
  d.dlg.RBUdpClick();
  EXPECT_EQ(d.dlg.Mode(), CON_UDP);
  EXPECT_TRUE(d.dlg.RBUdpChecked);
  EXPECT_FALSE(d.dlg.RBTcpChecked);
  EXPECT_TRUE(d.dlg.ELocalPort.Enabled);
  EXPECT_EQ(d.dlg.ELocalPort.Colour, TBoxColour::Window);
  d.dlg.RBTcpClick();
  EXPECT_EQ(d.dlg.Mode(), CON_TCP);
  EXPECT_TRUE(d.dlg.RBTcpChecked);
  EXPECT_FALSE(d.dlg.ELocalPort.Enabled);
  EXPECT_EQ(d.dlg.ELocalPort.Colour, TBoxColour::InactiveCaptionText);

  // The local port is checked and accepted while its box is disabled too.
  d.dlg.ELocalPort.Text = "70000";
  d.dlg.BOkClick();
  EXPECT_EQ(d.ui.warnings, Lines{"Choose a Local Port <0-65535>"});
}

// Clicking a mode takes effect at once, so Cancel does not undo it, whereas the typed port 1 is
// not stored without Apply. Cancel also clears the Applied mark left by the earlier BOkClick. The
// two closes are one from each button.
TEST(LanSetupDialog, CancelKeepsTheChosenModeButNotApplied) {
  Dialog d;
  d.dlg.BOkClick();
  ASSERT_TRUE(d.dlg.Applied());
  d.dlg.RBUdpClick();
  d.dlg.ERemotePort.Text = "1";
  d.dlg.BCancelClick();
  EXPECT_EQ(d.dlg.Mode(), CON_UDP);
  EXPECT_FALSE(d.dlg.Applied());
  EXPECT_EQ(d.closes, 2);
  EXPECT_EQ(d.dlg.RemotePort(), 10500);
  EXPECT_EQ(d.dlg.ERemotePort.Text, "1");  // the boxes keep what was typed
}

// The dialog is built directly here because the Dialog fixture already chooses TCP. FormShow
// replaces CON_NONE alone, so the second call leaves UDP as it was.
TEST(LanSetupDialog, FormShowSelectsTcpWhenNoModeWasChosen) {
  RecordingUserInterface ui;
  TIPConfigDlg dlg(ui);
  EXPECT_EQ(dlg.Mode(), CON_NONE);
  EXPECT_FALSE(dlg.RBTcpChecked || dlg.RBUdpChecked);
  int changes = 0;
  dlg.OnChange = [&] { ++changes; };
  dlg.FormShow();
  EXPECT_EQ(dlg.Mode(), CON_TCP);
  EXPECT_TRUE(dlg.RBTcpChecked);
  EXPECT_EQ(changes, 1);
  dlg.RBUdpClick();
  dlg.FormShow();
  EXPECT_EQ(dlg.Mode(), CON_UDP);
}

}  // namespace
}  // namespace orbex
