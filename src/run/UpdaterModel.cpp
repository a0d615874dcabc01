#include "run/UpdaterModel.h"

#include <stdexcept>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "link/LanSetup.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

template <typename T>
T& Required(T* service) {
  if (!service) throw std::invalid_argument("UpdaterModel needs its transports and a user interface");
  return *service;
}

}  // namespace

UpdaterModel::UpdaterModel(const UpdaterModelSetup& setup)
    : user_interface_(Required(setup.ui)),
      script_argument_(setup.script_argument),
      base_folder_(ResolveBaseFolder(setup.base_dir)) {
  Required(setup.transports);
  Build();
  run_ = std::make_unique<UpdateRun>(
      *setup.transports, user_interface_,
      RunControls{operation_bar, card_script_bar, main_script_bar, status_box, run_timer}, base_folder_);
  run_->on_idle = [this] { ShowIdleRoles(); };
  run_->on_started = [this] { ShowRunningRoles(); };
  run_->on_finished = [this](RunEnd end) { RestoreButtonsAfterRun(end); };
  run_->on_device_id_changed = [this] { RefreshCaption(); };
  run_->on_run_end = [this](const RunOutcome& outcome) {
    if (on_run_end) on_run_end(outcome);
  };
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
  if (hex::FileExists(WithTrailingSlash(base_folder_) + std::string(kReadIdScriptName))) {
    read_id.SetVisible(true);
    quit.SetVisible(true);
  }
  auto_item.SetChecked(true);
}

void UpdaterModel::SetComDevice(const std::string& name, const std::string& path) {
  com_devices_[name] = path;
  run_->Link().SetSerialDevicePaths(com_devices_);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void UpdaterModel::OnStartClicked() {
  // The button does what its caption says: the QUIT role lasts as long as "QUIT" shows, and a
  // click on "STOP" never closes the window, even in the moment the run completes.
  if (start.Caption() == kMsgQuit) {
    OnQuitClicked();
    return;
  }
  if (run_->State() == RunState::kIdle) {
    quit.SetEnabled(false);
    StartRun(script_argument_ ? *script_argument_
                              : WithTrailingSlash(base_folder_) + std::string(kDefaultScriptName));
    return;
  }
  // STOP
  quit.SetEnabled(true);
  run_->Stop();
}

void UpdaterModel::OnReadIdClicked() {
  // The button is enabled only while idle; hosts without it must not start a second run either.
  if (run_->State() != RunState::kIdle) return;
  StartRun(WithTrailingSlash(base_folder_) + std::string(kReadIdScriptName));
}

void UpdaterModel::OnQuitClicked() {
  if (on_close) on_close();
}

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

void UpdaterModel::StartRun(std::string script_file) { run_->Start(MakeRunRequest(std::move(script_file))); }

RunRequest UpdaterModel::MakeRunRequest(std::string script_file) const {
  RunRequest request;
  request.script_file = std::move(script_file);
  if (lan_item.Checked() && lan_setup_) {
    request.link.type = lan_setup_->Mode();
    request.link.remote_address = lan_setup_->RemoteAddress();
    request.link.remote_port = lan_setup_->RemotePort();
    request.link.local_port = lan_setup_->LocalPort();
  } else {
    request.link.type = ConnectionType::kSerial;
    request.link.serial_port = serial_port_override_.empty() ? SelectedComPort() : serial_port_override_;
  }
  request.manual = manual_item.Checked();
  request.program_motherboard = component_selection_.motherboard.Checked();
  request.program_mcu = component_selection_.mcu.Checked();
  request.program_prom1 = component_selection_.prom1.Checked();
  return request;
}

void UpdaterModel::ShowIdleRoles() {
  port_menu.SetEnabled(true);
  mode_menu.SetEnabled(true);
  start.SetCaption(std::string(kMsgStart));
  quit.SetEnabled(true);
  if (read_id.Visible()) read_id.SetEnabled(true);
}

void UpdaterModel::ShowRunningRoles() {
  port_menu.SetEnabled(false);
  mode_menu.SetEnabled(false);
  start.SetCaption(std::string(kMsgStop));
  if (read_id.Visible()) read_id.SetEnabled(false);
}

void UpdaterModel::RestoreButtonsAfterRun(RunEnd end) {
  quit.SetEnabled(true);
  if (read_id.Visible()) {
    read_id.SetEnabled(true);
    start.SetCaption(std::string(kMsgStart));
  } else {
    start.SetCaption(std::string(kMsgQuit));
  }
  if (end == RunEnd::kCompleted) {
    port_menu.SetEnabled(true);
    mode_menu.SetEnabled(true);
  }
}

std::string UpdaterModel::DeviceIdText() const {
  if (run_->DeviceId() == 0) return std::string(kMsgDeviceIdUnknown);
  return FormatText(kMsgDeviceId, hex::WordToHex(static_cast<uint16_t>(run_->DeviceId() & 0xFFFF)));
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuItemModel* UpdaterModel::ComItem(int n) {
  return const_cast<MenuItemModel*>(static_cast<const UpdaterModel*>(this)->ComItem(n));
}

const MenuItemModel* UpdaterModel::ComItem(int n) const {
  const MenuItemModel* items[] = {&com1_item, &com2_item, &com3_item, &com4_item, &com5_item,
                                  &com6_item, &com7_item, &com8_item, &com9_item};
  return n >= 1 && n <= 9 ? items[n - 1] : nullptr;
}

void UpdaterModel::OnComClicked(int n) {
  if (MenuItemModel* item = ComItem(n)) item->SetChecked(true);
}

std::string UpdaterModel::SelectedComPort() const {
  for (int n = 2; n <= 9; ++n)
    if (ComItem(n)->Checked()) return std::string(kComPortNames[static_cast<size_t>(n - 1)]);
  return std::string(kComPortNames[0]);
}

void UpdaterModel::OnLanSetupClicked() {
  user_interface_.ShowDialog(DialogKind::kLanSetup);
  if (lan_setup_ && lan_setup_->Applied()) lan_item.SetChecked(true);
}

void UpdaterModel::OnAutoClicked() { auto_item.SetChecked(true); }

void UpdaterModel::OnManualClicked() {
  manual_item.SetChecked(true);
  user_interface_.ShowDialog(DialogKind::kComponentSelection);
}

void UpdaterModel::OnAboutClicked() { user_interface_.ShowDialog(DialogKind::kAbout); }

}  // namespace orbex
