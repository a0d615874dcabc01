/*
 * Turns clicks and menu choices into the settings of an update run, and turns the run's events
 * back into the state of the controls. A start goes from OnStartClicked or OnReadIdClicked through
 * MakeRunSettings to the run, which then calls OnStarted, OnProgress, OnFinished and OnIdle on
 * this object. Those handlers lock and unlock the menus and set start_role_, which decides what
 * the next click on Start does. Closing takes two calls: MayClose asks and stops the run, then
 * Close saves and drops the link.
 */
#include "run/UpdaterModel.h"

#include <stdexcept>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "link/LanSetup.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

// How long the device may stay silent before the window points it out.
constexpr uint32_t kSilenceWarningMs = 10000;

// Turns a missing service into an exception before a reference is bound to it, so the rest of the
// class need not test for null.
template <typename T>
T& Required(T* service) {
  if (!service) throw std::invalid_argument("UpdaterModel needs its transports and a user interface");
  return *service;
}

}  // namespace

// Build needs base_folder_ to look for the Read Id script, and RefreshCaption asks run_ for the
// device id, so the run has to exist before the caption is made.
UpdaterModel::UpdaterModel(const UpdaterModelSetup& setup)
    : user_interface_(Required(setup.ui)),
      script_argument_(setup.script_argument),
      base_folder_(ResolveBaseFolder(setup.base_dir)) {
  Build();
  run_ = std::make_unique<UpdateRun>(Required(setup.transports), user_interface_,
                                     static_cast<UpdateRunObserver&>(*this));
  RefreshCaption();
}

UpdaterModel::~UpdaterModel() = default;

void UpdaterModel::Build() {
  MenuItemModel::MakeRadioGroup({&com1_item, &com2_item, &com3_item, &com4_item, &com5_item, &com6_item,
                                 &com7_item, &com8_item, &com9_item, &lan_item});
  MenuItemModel::MakeRadioGroup({&auto_item, &manual_item});
  read_id.SetVisible(false);
  quit.SetVisible(false);
  com1_item.SetChecked(true);
  status_box.Clear();
  about_item.SetCaption(FormatText(kMsgAbout, kProgramTitle));
  // Read Id and Quit show only when the base folder holds the Read Id script. OnFinished later
  // goes by the visible Read Id button to choose the role of Start.
  if (hex::FileExists(WithTrailingSlash(base_folder_) + std::string(kReadIdScriptName))) {
    read_id.SetVisible(true);
    quit.SetVisible(true);
  }
  auto_item.SetChecked(true);
}

// A name given twice keeps the later path. The link is handed the whole map each time.
void UpdaterModel::SetComDevice(const std::string& name, const std::string& path) {
  com_devices_[name] = path;
  run_->Link().SetSerialDevicePaths(com_devices_);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void UpdaterModel::OnStartClicked() {
  // The button does what its caption says: the QUIT role lasts as long as "QUIT" shows, and a
  // click on "STOP" never closes the window, even in the moment the run completes.
  if (start_role_ == StartRole::kQuit) {
    OnQuitClicked();
    return;
  }
  if (run_->State() == RunState::kIdle) {
    // Disabled before Start, so that if the run already reports an end from within that call, the
    // handlers have the last word and enable it again.
    quit.SetEnabled(false);
    run_->Start(MakeRunSettings(false));
    return;
  }
  // STOP
  quit.SetEnabled(true);
  run_->Stop();
}

void UpdaterModel::OnReadIdClicked() {
  // The button is enabled only while idle; hosts without it must not start a second run either.
  if (run_->State() != RunState::kIdle) return;
  run_->Start(MakeRunSettings(true));
}

void UpdaterModel::OnQuitClicked() {
  if (on_close) on_close();
}

// An idle run closes without a question, and a No leaves the run going. A Yes only stops the run;
// the parameters are saved in Close.
bool UpdaterModel::MayClose() {
  if (run_->State() == RunState::kIdle) return true;
  if (!user_interface_.AskYesNo(std::string(kMsgStopAndClose))) return false;
  quit.SetEnabled(true);
  run_->Stop();
  return true;
}

// A failed save does not hold up the closing: the link is closed all the same and the result tells
// of the failure. Further calls do nothing and return true.
bool UpdaterModel::Close() {
  if (closed_) return true;
  const bool saved = SaveParameters();
  run_->CloseLink();
  closed_ = true;
  return saved;
}

void UpdaterModel::RefreshCaption() { caption.SetText(std::string(kCaptionPrefix) + DeviceIdText()); }

// ---------------------------------------------------------------------------------------------
// The run

void UpdaterModel::ShowStartRole(StartRole role) {
  start_role_ = role;
  // Indexed by StartRole, so the captions must keep the order of the enum: start, stop, quit.
  const std::string_view captions[] = {kMsgStart, kMsgStop, kMsgQuit};
  start.SetCaption(std::string(captions[static_cast<size_t>(role)]));
}

RunSettings UpdaterModel::MakeRunSettings(bool read_id) const {
  RunSettings settings;
  settings.base_folder = base_folder_;
  settings.script_file = script_argument_.value_or("");
  settings.read_id = read_id;
  // The user can press STOP: a silent device is only pointed out.
  settings.answer_limit_ms = kSilenceWarningMs;
  settings.silence_ends_run = false;
  // Without a LAN setup dialog there are no addresses to use, so the run takes the serial port
  // even with the LAN item checked.
  if (lan_item.Checked() && lan_setup_) {
    settings.link.type = lan_setup_->Mode();
    settings.link.remote_address = lan_setup_->RemoteAddress();
    settings.link.remote_port = lan_setup_->RemotePort();
    settings.link.local_port = lan_setup_->LocalPort();
  } else {
    settings.link.type = ConnectionType::kSerial;
    settings.link.serial_port = serial_port_override_.empty() ? SelectedComPort() : serial_port_override_;
  }
  // Filled by position: manual first, then motherboard, mcu and prom1. A new field in between
  // would shift the choices without an error.
  settings.parts = {manual_item.Checked(), component_selection_.motherboard.Checked(),
                    component_selection_.mcu.Checked(), component_selection_.prom1.Checked()};
  return settings;
}

void UpdaterModel::OnStatus(const std::string& text) { status_box.Append(text); }

void UpdaterModel::OnProgress(ProgressLevel level, int32_t position, int32_t max) {
  // Indexed by ProgressLevel, so the order has to match that enum.
  ProgressBarModel* bars[] = {&operation_bar, &card_script_bar, &main_script_bar};
  ProgressBarModel& bar = *bars[static_cast<size_t>(level)];
  // The maximum goes in first, because the position belongs to the new range and may lie beyond
  // the old one.
  bar.SetMax(max);
  bar.SetPosition(position);
}

void UpdaterModel::OnDeviceIdentified(int32_t /*id*/, const std::string& /*boot_checksum*/) {
  RefreshCaption();
}

void UpdaterModel::OnRunEnded(const RunOutcome& outcome) {
  // After an error the error box has said it; a stopped run says it here.
  if (outcome.partly_programmed && outcome.end == RunEnd::kStopped)
    user_interface_.ShowWarning(std::string(kMsgPartlyProgrammed));
  if (on_run_end) on_run_end(outcome);
}

void UpdaterModel::OnIdle() {
  port_menu.SetEnabled(true);
  mode_menu.SetEnabled(true);
  ShowStartRole(StartRole::kStart);
  quit.SetEnabled(true);
  if (read_id.Visible()) read_id.SetEnabled(true);
}

void UpdaterModel::OnStarted() {
  notice.SetText("");
  port_menu.SetEnabled(false);
  mode_menu.SetEnabled(false);
  ShowStartRole(StartRole::kStop);
  if (read_id.Visible()) read_id.SetEnabled(false);
}

// With Read Id on show, Start is ready for another run; without it, Start turns into QUIT until
// OnIdle. The menus open here only after a completed run, and after an error or a stop they wait
// for OnIdle.
void UpdaterModel::OnFinished(RunEnd end) {
  quit.SetEnabled(true);
  if (read_id.Visible()) {
    read_id.SetEnabled(true);
    ShowStartRole(StartRole::kStart);
  } else {
    ShowStartRole(StartRole::kQuit);
  }
  if (end == RunEnd::kCompleted) {
    port_menu.SetEnabled(true);
    mode_menu.SetEnabled(true);
  }
}

std::string UpdaterModel::DeviceIdText() const {
  // An id of 0 means no device has been identified yet. Of other ids the low 16 bits are shown, so
  // 0x12345 would read as 2345.
  if (run_->DeviceId() == 0) return std::string(kMsgDeviceIdUnknown);
  return FormatText(kMsgDeviceId, hex::WordToHex(static_cast<uint16_t>(run_->DeviceId() & 0xFFFF)));
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuItemModel* UpdaterModel::ComItem(int n) {
  // The cast only takes off the const added one step before; the object itself is not const here.
  return const_cast<MenuItemModel*>(static_cast<const UpdaterModel*>(this)->ComItem(n));
}

// Null for a number outside 1 to 9, which OnComClicked uses to ignore such a click.
const MenuItemModel* UpdaterModel::ComItem(int n) const {
  const MenuItemModel* items[] = {&com1_item, &com2_item, &com3_item, &com4_item, &com5_item,
                                  &com6_item, &com7_item, &com8_item, &com9_item};
  return n >= 1 && n <= 9 ? items[n - 1] : nullptr;
}

void UpdaterModel::OnComClicked(int n) {
  if (MenuItemModel* item = ComItem(n)) item->SetChecked(true);
}

// Falls back to the first port when none of 2 to 9 is checked, which covers COM1 and also a
// checked LAN item.
std::string UpdaterModel::SelectedComPort() const {
  for (int n = 2; n <= 9; ++n)
    if (ComItem(n)->Checked()) return std::string(kComPortNames[static_cast<size_t>(n - 1)]);
  return std::string(kComPortNames[0]);
}

void UpdaterModel::OnLanSetupClicked() {
  user_interface_.ShowDialog(DialogKind::kLanSetup);
  // The port choice moves to LAN only once the settings were applied; otherwise the item checked
  // before stays.
  if (lan_setup_ && lan_setup_->Applied()) lan_item.SetChecked(true);
}

void UpdaterModel::OnAutoClicked() { auto_item.SetChecked(true); }

void UpdaterModel::OnManualClicked() {
  // Manual is checked before the dialog opens, so it stays chosen whatever the dialog is left
  // with.
  manual_item.SetChecked(true);
  user_interface_.ShowDialog(DialogKind::kComponentSelection);
}

void UpdaterModel::OnAboutClicked() { user_interface_.ShowDialog(DialogKind::kAbout); }

}  // namespace orbex
