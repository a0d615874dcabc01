/*
 * Drives the main window by turning clicks into runs and run events into control states. A start
 * gathers the menus and dialogs into RunSettings, hands them to the UpdateRun and opens a log
 * entry; the run then calls back through the observer methods, which set the buttons, menus, bars,
 * status texts and log. What the Start button does is held in start_role_, set together with its
 * caption, while the run's own state decides whether a click starts or stops. COM names lead to
 * devices through com_devices_, which the Port menu's captions and the run settings both read.
 */
#include "models/UpdaterModel.h"

#include <algorithm>
#include <stdexcept>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "link/LinkSettings.h"
#include "link/SerialPort.h"
#include "models/LanSetup.h"
#include "models/ParameterFile.h"
#include "models/StatusTexts.h"
#include "run/BaseFolder.h"
#include "run/RunReport.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

// How long the device may stay silent before the window points it out.
constexpr uint32_t kSilenceWarningMs = 10000;

// The window's own words: the status bar, the Port menu, the hints of its error boxes.
constexpr std::string_view kMenuColumn = "\t";
constexpr std::string_view kNotPresent = " (not present)";
// Turns a missing service into an exception while the constructor's initializers run, before a
// reference is bound to a null pointer.
template <typename T>
T& Required(T* service) {
  if (!service) throw std::invalid_argument("UpdaterModel needs its transports and a user interface");
  return *service;
}

}  // namespace

UpdaterModel::UpdaterModel(const UpdaterModelSetup& setup)
    : packages(setup.recent_packages_path),
      user_interface_(Required(setup.ui)),
      history_(setup.history),
      run_log_(setup.run_log_path) {
  // The recent folders can be passed here because packages is already built from its file in the
  // initializer list.
  const PackageChoice package =
      ChoosePackage({setup.base_dir, setup.script_argument, ExecutableDir(), packages.RecentFolders()});
  base_folder_ = package.folder;
  script_argument_ = package.script;
  // The run must exist before RefreshCaption below, which asks it for the device ID.
  run_ = std::make_unique<UpdateRun>(Required(setup.transports), static_cast<UpdateRunObserver&>(*this),
                                     setup.clock ? *setup.clock : SystemClock());
  Build();
  history_item.SetVisible(history_ != nullptr);
  RefreshCaption();
  RefreshStatusBar();
}

UpdaterModel::~UpdaterModel() = default;

void UpdaterModel::Build() {
  // LAN shares the group with the nine COM items, so choosing one kind of link clears the other.
  MenuItemModel::MakeRadioGroup({&com1_item, &com2_item, &com3_item, &com4_item, &com5_item, &com6_item,
                                 &com7_item, &com8_item, &com9_item, &lan_item});
  MenuItemModel::MakeRadioGroup({&auto_item, &manual_item});
  // Visibility matters beyond looks: while read_id is hidden, OnFinished gives Start the QUIT role
  // instead of START.
  read_id.SetVisible(false);
  quit.SetVisible(false);
  com1_item.SetChecked(true);
  status_box.Clear();
  about_item.SetCaption(FormatText(kMsgAbout, kProgramTitle));
  ShowPackage();
  // Like the COM 1 default above, this is checked before the listeners are attached, so neither
  // default sets off a status bar refresh during the build.
  auto_item.SetChecked(true);
  // The idle line follows the Port and Mode menus and the package's seal.
  for (ControlModel* item : std::initializer_list<ControlModel*>{
           &com1_item, &com2_item, &com3_item, &com4_item, &com5_item, &com6_item, &com7_item, &com8_item,
           &com9_item, &lan_item, &auto_item, &manual_item, &package_seal_text})
    item->AddListener([this] { RefreshStatusBar(); });
  RefreshPorts();
}

void UpdaterModel::SetComDevice(const std::string& name, const std::string& path) {
  // Replaces any device the name led to before; the captions and the idle line are then redrawn
  // from the new map.
  com_devices_[name] = path;
  RefreshPorts();
  RefreshStatusBar();
}

void UpdaterModel::SetSerialPortOverride(std::string name) {
  serial_port_override_ = std::move(name);
  RefreshStatusBar();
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
    if (!HasPackage()) return;
    // Quit stays disabled during the run until STOP, MayClose, OnFinished or OnIdle enables it
    // again.
    quit.SetEnabled(false);
    StartRun(false);
    return;
  }
  // STOP
  quit.SetEnabled(true);
  // Reached in each state other than idle, so a click while the run is still winding down asks for
  // a stop again.
  run_->Stop();
}

void UpdaterModel::OnReadIdClicked() {
  // The button is enabled only while idle; hosts without it must not start a second run either.
  if (run_->State() != RunState::kIdle) return;
  StartRun(true);
}

void UpdaterModel::StartRun(bool read_id) {
  // Kept in a member because MayClose later reads read_id from it to decide whether to ask the
  // user.
  run_settings_ = MenuRunSettings(read_id);
  // If the run refuses to start, the start time, the flags, the status bar and the log are left as
  // they were.
  if (!run_->Start(run_settings_)) return;
  run_started_ms_ = NowMs();
  // With both flags cleared, neither the last run's outcome nor an old silence warning counts as
  // being on show.
  outcome_shown_ = false;
  silence_shown_ = false;
  // The device found last may no longer be the one on the link.
  ShowIdentity(DeviceIdentity{});
  status_bar.Show(LinkText());
  run_log_.Begin({read_id ? "Read Id" : "Update", std::string(kProgramTitle) + " " + ORBEX_VERSION,
                  base_folder_, run_->ScriptFile(), LinkText(),
                  RunModeText(read_id, run_settings_.parts.manual, LeftOutParts(run_settings_.parts)), ""});
}

void UpdaterModel::OnStopKey() {
  // Tests the role, not the run's state, so that Escape can never start a run or close the window
  // through the Start button.
  if (start_role_ == StartRole::kStop) OnStartClicked();
}

void UpdaterModel::OnQuitClicked() {
  // Calling an empty std::function throws, so a host that has set no handler gets no action here.
  if (on_close) on_close();
}

bool UpdaterModel::MayClose() {
  if (run_->State() == RunState::kIdle) return true;
  // Only an update writes to the device: a Read Id run is stopped without a question.
  if (!run_settings_.read_id && !user_interface_.AskYesNo(std::string(kMsgStopAndClose))) return false;
  quit.SetEnabled(true);
  run_->Stop();
  return true;
}

SettingsSave UpdaterModel::Close() {
  // A second call saves nothing and returns an empty result. On the first, the parameters are
  // saved before the link is closed.
  if (closed_) return {};
  SettingsSave save = SaveParameters();
  run_->CloseLink();
  closed_ = true;
  return save;
}

void UpdaterModel::RefreshCaption() { caption.SetText(std::string(kCaptionPrefix) + DeviceIdText()); }

// ---------------------------------------------------------------------------------------------
// The run

void UpdaterModel::ShowStartRole(StartRole role) {
  start_role_ = role;
  // The captions are indexed by the role, so their order must follow StartRole: kStart, kStop,
  // kQuit.
  const std::string_view captions[] = {kMsgStart, kMsgStop, kMsgQuit};
  start.SetCaption(std::string(captions[static_cast<size_t>(role)]));
}

RunSettings UpdaterModel::MenuRunSettings(bool read_id) const {
  LinkSettings link;
  // If LAN is checked but no setup dialog has been set, there are no addresses to read and the run
  // falls back to a serial link.
  if (lan_item.Checked() && lan_setup_) {
    link.type = lan_setup_->Mode();
    link.remote_address = lan_setup_->RemoteAddress();
    link.remote_port = lan_setup_->RemotePort();
    link.local_port = lan_setup_->LocalPort();
  } else {
    link.type = ConnectionType::kSerial;
    // The override wins over the Port menu whichever COM item is checked, but it has no effect on
    // a LAN link.
    link.serial_port = serial_port_override_.empty() ? SelectedComPort() : serial_port_override_;
  }
  link.com_devices = com_devices_;
  // The user can press STOP: a silent device is only pointed out.
  RunSettings settings =
      MakeRunSettings(base_folder_, script_argument_.value_or(""), read_id, link,
                      {manual_item.Checked(), component_selection_.motherboard.Checked(),
                       component_selection_.mcu.Checked(), component_selection_.prom1.Checked()},
                      Attendance::kWatched, kSilenceWarningMs);
  settings.history = history_;
  settings.front_end = std::string(kFrontEndWindow);
  return settings;
}

void UpdaterModel::OnStatus(const std::string& text) {
  // Without a package there is nothing to START: the status bar says what to do.
  if (!HasPackage() && text == kMsgClickStart) return;
  // The early return above keeps the hidden line out of the log as well as the status box.
  status_box.Append(text);
  run_log_.Write("status", text);
}

void UpdaterModel::OnComponent(const ComponentReport& report) {
  const std::string text = ComponentStatusText(report);
  // A component moving on means the device answers again: it replaces a warning too.
  silence_shown_ = false;
  status_bar.Show(text);
  // Only the final report of a component is logged; those in between would add a line for each
  // step of progress.
  if (report.phase == ComponentPhase::kEnded) run_log_.Write("component", text);
}

void UpdaterModel::OnProgress(ProgressLevel level, int32_t position, int32_t max) {
  // Indexed by the level, so the order must match ProgressLevel.
  ProgressBarModel* bars[] = {&operation_bar, &card_script_bar, &main_script_bar};
  ProgressBarModel& bar = *bars[static_cast<size_t>(level)];
  // The maximum goes first: when it grows from 10 to 100, a position of 50 would otherwise reach a
  // bar that still ends at 10.
  bar.SetMax(max);
  bar.SetPosition(position);
}

void UpdaterModel::OnDeviceIdentified(int32_t /*id*/, const std::string& /*boot_checksum*/) {
  // Both arguments are ignored, since DeviceIdText reads the ID from the run itself.
  RefreshCaption();
}

void UpdaterModel::OnSendFailed(const std::string& text) {
  // The box is modal, so the log line is written once the user has closed it.
  user_interface_.ShowError(text);
  run_log_.Write("error", text);
}

void UpdaterModel::OnIdle() {
  packages.menu.SetEnabled(true);
  port_menu.SetEnabled(true);
  mode_menu.SetEnabled(true);
  ShowStartRole(StartRole::kStart);
  quit.SetEnabled(true);
  if (read_id.Visible()) read_id.SetEnabled(true);
}

void UpdaterModel::OnStarted() {
  run_log_.Seal(run_->Seal());
  packages.menu.SetEnabled(false);
  port_menu.SetEnabled(false);
  mode_menu.SetEnabled(false);
  ShowStartRole(StartRole::kStop);
  // A hidden Read Id button is left alone here and in OnIdle.
  if (read_id.Visible()) read_id.SetEnabled(false);
}

void UpdaterModel::OnFinished(RunEnd end) {
  quit.SetEnabled(true);
  // With Read Id on show the window is used for several runs, so Start returns to START. Without
  // it, a finished run turns the button into QUIT.
  if (read_id.Visible()) {
    read_id.SetEnabled(true);
    ShowStartRole(StartRole::kStart);
  } else {
    ShowStartRole(StartRole::kQuit);
  }
  // After any other end the menus stay disabled for now; OnIdle enables them when the run is idle
  // again.
  if (end == RunEnd::kCompleted) {
    packages.menu.SetEnabled(true);
    port_menu.SetEnabled(true);
    mode_menu.SetEnabled(true);
  }
}

std::string UpdaterModel::DeviceIdText() const {
  // The run reports 0 while no device has been identified; otherwise the low 16 bits are shown in
  // hex.
  if (run_->DeviceId() == 0) return std::string(kMsgDeviceIdUnknown);
  return FormatText(kMsgDeviceId, hex::WordToHex(static_cast<uint16_t>(run_->DeviceId() & 0xFFFF)));
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuItemModel* UpdaterModel::ComItem(int n) {
  // Reuses the const lookup. Casting const away is valid because this overload is called on a
  // non-const model.
  return const_cast<MenuItemModel*>(static_cast<const UpdaterModel*>(this)->ComItem(n));
}

const MenuItemModel* UpdaterModel::ComItem(int n) const {
  const MenuItemModel* items[] = {&com1_item, &com2_item, &com3_item, &com4_item, &com5_item,
                                  &com6_item, &com7_item, &com8_item, &com9_item};
  // Item n sits at index n - 1, so 3 gives com3_item; 0 and 10 give nullptr, which OnComClicked
  // ignores.
  return n >= 1 && n <= 9 ? items[n - 1] : nullptr;
}

void UpdaterModel::OnComClicked(int n) {
  if (MenuItemModel* item = ComItem(n)) item->SetChecked(true);
}

void UpdaterModel::RefreshPorts() {
  const std::vector<SerialDeviceEntry> devices = ListSerialDevices(com_devices_);
  for (int n = 1; n <= 9; ++n) {
    const std::string name(kComPortNames[static_cast<size_t>(n - 1)]);
    // A name is present when any listed device carries it among its com_names, since one device
    // can go by several.
    const bool present =
        std::any_of(devices.begin(), devices.end(), [&name](const SerialDeviceEntry& device) {
          return std::find(device.com_names.begin(), device.com_names.end(), name) != device.com_names.end();
        });
    MenuItemModel* item = ComItem(n);
    // The tab starts the menu's right-hand column, as in "Com &1\t/dev/ttyS0", with " (not
    // present)" added when no device carries the name.
    item->SetCaption("Com &" + std::to_string(n) + std::string(kMenuColumn) +
                     SerialDevicePath(name, com_devices_) + (present ? "" : std::string(kNotPresent)));
    item->SetEnabled(present);
  }
}

void UpdaterModel::OnOtherSerialDeviceClicked() {
  // The list is taken before the dialog opens, because the dialog's choices and its prompt are
  // both read from it.
  serial_devices_ = ListSerialDevices(com_devices_);
  user_interface_.ShowDialog(DialogKind::kSerialDevice);
}

std::string UpdaterModel::SerialDevicePrompt() const {
  if (serial_devices_.empty()) return "This machine has no serial devices.";
  return "The device " + SelectedComPort() + " leads to:";
}

void UpdaterModel::ChooseSerialDevice(const std::string& path) {
  const std::string name = SelectedComPort();
  StoreParameter(parameters_, name + std::string(kComDeviceKeySuffix), path);
  // This matters when LAN is checked: SelectedComPort then answers COM 1, and checking that item
  // moves the selection from LAN to the device just chosen.
  for (int n = 1; n <= 9; ++n)
    if (name == kComPortNames[static_cast<size_t>(n - 1)]) ComItem(n)->SetChecked(true);
  // Comes last, so that the captions and the idle line are refreshed with the new device and
  // selection in place.
  SetComDevice(name, path);
}

std::string UpdaterModel::ChooseTypedSerialDevice(const std::string& text) {
  if (text.empty()) return "Type the path of a serial device";
  // Each check returns its message before anything is stored; an empty return means the device was
  // chosen.
  if (std::string problem = SerialPortProblem(text); !problem.empty()) return problem;
  // A COM item leads to a device, not to another COM name.
  if (!ComName(text).empty()) return text + " is a COM name: type the device path it leads to";
  // Stored as an absolute path, so that it does not depend on the folder the program is next
  // started from.
  ChooseSerialDevice(AbsoluteDevicePath(text));
  return {};
}

std::string UpdaterModel::SelectedComPort() const {
  // Starts at 2 because COM 1 is the fallback below, used both when it is checked and when LAN is.
  for (int n = 2; n <= 9; ++n)
    if (ComItem(n)->Checked()) return std::string(kComPortNames[static_cast<size_t>(n - 1)]);
  return std::string(kComPortNames[0]);
}

void UpdaterModel::OnLanSetupClicked() {
  user_interface_.ShowDialog(DialogKind::kLanSetup);
  // Read after the dialog has returned: a dialog closed without applying leaves the Port menu as
  // it was.
  if (lan_setup_ && lan_setup_->Applied()) lan_item.SetChecked(true);
  // Needed even if LAN was checked already: its addresses may have changed while the menu item did
  // not.
  RefreshStatusBar();
}

void UpdaterModel::OnAutoClicked() { auto_item.SetChecked(true); }

void UpdaterModel::OnManualClicked() {
  // The mode is switched before the dialog opens, and its result is not looked at, so Manual stays
  // checked however it is closed.
  manual_item.SetChecked(true);
  user_interface_.ShowDialog(DialogKind::kComponentSelection);
}

void UpdaterModel::OnAboutClicked() { user_interface_.ShowDialog(DialogKind::kAbout); }

}  // namespace orbex
