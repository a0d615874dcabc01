// The about box, the component selection dialog and the control models the window binds to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/About.h"
#include "run/CompDlg.h"
#include "run/ControlModels.h"
#include "run/Utils.h"
#include "run/constante.h"

namespace orbex {
namespace {

// A version of two parts is filled up to four with zeros, so 2.1 is shown as 2.1.0.0. An empty
// version gets no zeros and leaves the bare label.
TEST(AboutBox, Texts) {
  const TAboutBox about;
  EXPECT_EQ(about.Caption(), "About Talvenor Orbex Updater");
  EXPECT_EQ(about.LTitle(), "Talvenor Orbex Updater");
  EXPECT_EQ(about.LVersion(), "Version : 1.20.0.0");
  EXPECT_EQ(about.LCompany(), "Copyright : Talvenor");
  EXPECT_EQ(TAboutBox("").LVersion(), "Version : ");
  EXPECT_EQ(TAboutBox("2.1").LVersion(), "Version : 2.1.0.0");
}

// The test sets the box first and then calls its click handler by hand, because CBMBClick works
// from the state CBMB already has. The handler carries that state over to the two boxes below it,
// both their check mark and whether they can be used.
TEST(ComponentSelection, ProgramMotherboardBothWays) {
  TCompSelDlg dlg;
  EXPECT_TRUE(dlg.CBMB.Checked() && dlg.CBMBMCU.Checked() && dlg.CBMBPROM1.Checked());
  EXPECT_FALSE(dlg.CBExt.Checked());

  dlg.CBMB.SetChecked(false);
  dlg.CBMBClick();
  EXPECT_FALSE(dlg.CBMBMCU.Checked() || dlg.CBMBPROM1.Checked());
  EXPECT_FALSE(dlg.CBMBMCU.Enabled() || dlg.CBMBPROM1.Enabled());

  dlg.CBMB.SetChecked(true);
  dlg.CBMBClick();
  EXPECT_TRUE(dlg.CBMBMCU.Checked() && dlg.CBMBPROM1.Checked());
  EXPECT_TRUE(dlg.CBMBMCU.Enabled() && dlg.CBMBPROM1.Enabled());

  int closes = 0;
  dlg.OnClose = [&] { ++closes; };
  dlg.OKBtnClick();
  EXPECT_EQ(closes, 1);
}

TEST(ControlModels, ProgressBarClampsAndReportsChanges) {
  // SetMax and three steps are four calls but three reports, so a call that changes nothing must
  // stay silent.
  ProgressBarModel bar;
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  bar.SetMax(2);
  bar.StepIt();
  bar.StepIt();
  bar.StepIt();  // stays at its maximum
  EXPECT_EQ(bar.Position(), 2);
  EXPECT_EQ(changes, 3);
  bar.SetMax(1);  // the position follows a smaller maximum
  EXPECT_EQ(bar.Position(), 1);
  // A negative position is raised to 0, and ToMax then goes to the current maximum of 1, not the
  // earlier 2.
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  bar.ToMax();
  EXPECT_EQ(bar.Position(), 1);
}

TEST(ControlModels, RadioGroupsAndChanges) {
  MenuItemModel a, b, c, other;
  MenuItemModel::MakeRadioGroup({&a, &b, &c});
  std::vector<std::string> log;
  // The handlers read Checked() while they run, so a model must hold its new state before it calls
  // OnChange. The log also fixes the order: the item losing its mark reports before the one
  // gaining it. The item outside the group clears nothing.
  a.OnChange = [&] { log.push_back(a.Checked() ? "a on" : "a off"); };
  b.OnChange = [&] { log.push_back(b.Checked() ? "b on" : "b off"); };
  a.SetChecked(true);
  b.SetChecked(true);
  other.SetChecked(true);
  b.SetChecked(true);  // no change, no report
  EXPECT_EQ(log, (std::vector<std::string>{"a on", "a off", "b on"}));
  EXPECT_FALSE(c.Checked());
  EXPECT_TRUE(other.Checked());

  TimerModel timer;
  int timerChanges = 0;
  timer.OnChange = [&] { ++timerChanges; };
  timer.SetEnabled(false);
  timer.SetEnabled(true);  // re-enabled: the host restarts its timer
  timer.SetInterval(10);
  EXPECT_EQ(timerChanges, 3);

  MemoModel memo;
  EXPECT_EQ(memo.LastLine(), "");
  memo.Append("x");
  EXPECT_EQ(memo.LastLine(), "x");
}

TEST(Texts, FormatAndPaths) {
  EXPECT_EQ(FormatText(MsgDeviceID, "12AB"), "Device ID : 12AB");
  EXPECT_EQ(FormatText(MsgAbout, ProgramTitle), "About Talvenor Orbex Updater");
  // The message brings its own leading space, so the path is put directly in front of it.
  EXPECT_EQ(std::string("/pkg/script.ini") + std::string(MsgFileNotFound),
            "/pkg/script.ini File not found !!!");
  EXPECT_EQ(GetExeDir("/opt/pkg/"), "/opt/pkg");
  EXPECT_FALSE(GetExeDir().empty());
  EXPECT_EQ(GetExeDir(), ExecutableDir());
  EXPECT_EQ(IncludeTrailingDelimiter("/opt/pkg"), "/opt/pkg/");
  EXPECT_EQ(ExtractFileName("/opt/pkg/MB/script.ini"), "script.ini");
  EXPECT_EQ(ExtractFileName("script.ini"), "script.ini");
}

}  // namespace
}  // namespace orbex
