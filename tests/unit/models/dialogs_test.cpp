// The about box, the component selection dialog and the control models the window binds to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/AboutBox.h"
#include "models/ComponentSelection.h"
#include "models/ControlModels.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {
namespace {

// Checks the small models behind the windows without opening one: a test sets state or calls a
// handler directly, then reads back texts, check marks and positions. The listener tests share one
// pattern, in which a lambda given to AddListener counts or logs, so an exact total shows that
// changes were reported and that repeated values were not. The component selection is driven in
// two steps, the check mark and then its handler, since the test plays the window's part. The last
// test turns to message texts and path helpers.
TEST(AboutBox, Texts) {
  const AboutBox about;
  EXPECT_EQ(about.Caption(), "About Talvenor Orbex Updater");
  EXPECT_EQ(about.Title(), "Talvenor Orbex Updater");
  EXPECT_EQ(about.VersionLine(), "Version : 1.20.0.0");
  EXPECT_EQ(about.CompanyLine(), "Copyright : Talvenor");
  // An empty version stays empty instead of becoming zeros, while a short one is filled up to four
  // parts: "2.1" gives 2.1.0.0.
  EXPECT_EQ(AboutBox("").VersionLine(), "Version : ");
  EXPECT_EQ(AboutBox("2.1").VersionLine(), "Version : 2.1.0.0");
}

TEST(ComponentSelection, ProgramMotherboardBothWays) {
  ComponentSelection dlg;
  EXPECT_TRUE(dlg.motherboard.Checked() && dlg.mcu.Checked() && dlg.prom1.Checked());
  EXPECT_FALSE(dlg.extension.Checked());

  dlg.motherboard.SetChecked(false);
  // The handler has to follow SetChecked, as a click would call it; it carries the motherboard's
  // state into both the check marks and the enabled state of mcu and prom1.
  dlg.OnMotherboardToggled();
  EXPECT_FALSE(dlg.mcu.Checked() || dlg.prom1.Checked());
  EXPECT_FALSE(dlg.mcu.Enabled() || dlg.prom1.Enabled());

  dlg.motherboard.SetChecked(true);
  dlg.OnMotherboardToggled();
  EXPECT_TRUE(dlg.mcu.Checked() && dlg.prom1.Checked());
  EXPECT_TRUE(dlg.mcu.Enabled() && dlg.prom1.Enabled());

  int closes = 0;
  dlg.on_close = [&] { ++closes; };
  dlg.OnOkClicked();
  EXPECT_EQ(closes, 1);
}

TEST(ControlModels, ProgressBarClampsAndReportsChanges) {
  ProgressBarModel bar;
  int changes = 0;
  bar.AddListener([&] { ++changes; });
  bar.SetMax(2);
  bar.StepIt();
  bar.StepIt();
  bar.StepIt();  // stays at its maximum
  EXPECT_EQ(bar.Position(), 2);
  // Four calls but three reports: the third step finds the bar already at 2 and changes nothing.
  EXPECT_EQ(changes, 3);
  bar.SetMax(1);  // the position follows a smaller maximum
  EXPECT_EQ(bar.Position(), 1);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
  bar.ToMax();
  EXPECT_EQ(bar.Position(), 1);
}

TEST(ControlModels, EveryListenerHearsAChangeUntilRemoved) {
  TextModel caption;
  std::vector<std::string> heard;
  const int window = caption.AddListener([&] { heard.push_back("window " + caption.Text()); });
  caption.AddListener([&] { heard.push_back("console " + caption.Text()); });
  caption.SetText("A");
  // Removal goes by the number AddListener returned, so the console's listener stays and still
  // hears "B".
  caption.RemoveListener(window);
  caption.SetText("B");
  caption.SetText("B");  // no change, nothing heard
  EXPECT_EQ(heard, (std::vector<std::string>{"window A", "console A", "console B"}));

  // A listener that removes itself while being told is told once.
  ProgressBarModel bar;
  int once = 0;
  int self = 0;
  // self is captured by reference because its value is known only after AddListener returns; the
  // listener reads it later, during the first step.
  self = bar.AddListener([&] {
    ++once;
    bar.RemoveListener(self);
  });
  bar.StepIt();
  bar.StepIt();
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(bar.HasListeners());
}

TEST(ControlModels, RadioGroupsAndChanges) {
  MenuItemModel a, b, c, other;
  MenuItemModel::MakeRadioGroup({&a, &b, &c});
  std::vector<std::string> log;
  a.AddListener([&] { log.push_back(a.Checked() ? "a on" : "a off"); });
  b.AddListener([&] { log.push_back(b.Checked() ? "b on" : "b off"); });
  a.SetChecked(true);
  // Checking b unchecks a first, hence "a off" before "b on"; other belongs to no group and
  // disturbs neither.
  b.SetChecked(true);
  other.SetChecked(true);
  b.SetChecked(true);  // no change, no report
  EXPECT_EQ(log, (std::vector<std::string>{"a on", "a off", "b on"}));
  EXPECT_FALSE(c.Checked());
  EXPECT_TRUE(other.Checked());

  TimerModel timer;
  int timer_changes = 0;
  timer.AddListener([&] { ++timer_changes; });
  timer.SetEnabled(false);
  timer.SetEnabled(true);  // re-enabled: the host restarts its timer
  timer.SetInterval(10);
  EXPECT_EQ(timer_changes, 3);

  StatusBoxModel memo;
  EXPECT_EQ(memo.LastLine(), "");
  memo.Append("x");
  EXPECT_EQ(memo.LastLine(), "x");
}

TEST(Texts, FormatAndPaths) {
  EXPECT_EQ(FormatText(kMsgDeviceId, "12AB"), "Device ID : 12AB");
  EXPECT_EQ(FormatText(kMsgAbout, kProgramTitle), "About Talvenor Orbex Updater");
  // The message constant begins with its own blank, so it can be appended straight to a path.
  EXPECT_EQ(std::string("/pkg/script.ini") + std::string(kMsgFileNotFound),
            "/pkg/script.ini File not found !!!");
  EXPECT_FALSE(ExecutableDir().empty());
  EXPECT_EQ(WithTrailingSlash("/opt/pkg"), "/opt/pkg/");
  EXPECT_EQ(FileNameOf("/opt/pkg/MB/script.ini"), "script.ini");
  EXPECT_EQ(FileNameOf("script.ini"), "script.ini");
}

}  // namespace
}  // namespace orbex
