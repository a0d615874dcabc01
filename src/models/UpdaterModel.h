// The main window's logic: the control models the window shows (buttons, bars, status box, status
// bar, caption, the Package, Port, Mode and About menus), the package open, the roles of its
// buttons, the parameter file, the dialogs and the run log. It owns the update run, starts it with
// what the menus and dialogs say, and follows its events. The window binds to its control models
// and calls its handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/SerialPorts.h"
#include "link/Transports.h"
#include "models/ComponentSelection.h"
#include "models/ControlModels.h"
#include "models/PackageChooser.h"
#include "models/ParameterFile.h"
#include "models/RunLog.h"
#include "models/StatusTexts.h"
#include "models/UserInterface.h"
#include "run/UpdateRun.h"

namespace orbex {

class LanSetup;

struct UpdaterModelSetup {
  TransportFactory* transports = nullptr;      // the link's serial port, UDP and TCP sockets
  UserInterface* ui = nullptr;                 // modal boxes and dialogs
  std::string base_dir;                        // --base-dir; empty: chosen as ChoosePackage says
  std::optional<std::string> script_argument;  // the first command-line argument: a script or a folder
  std::string run_log_path;                    // empty: no run log
  std::string recent_packages_path;            // the user's recent packages; empty: none kept
  const Clock* clock = nullptr;                // the run's clock; null: SystemClock()
  RunHistory* history = nullptr;               // where each run leaves its record; null: nowhere
};

class UpdaterModel : private UpdateRunObserver {
 public:
  explicit UpdaterModel(const UpdaterModelSetup& setup);
  ~UpdaterModel() override;
  UpdaterModel(const UpdaterModel&) = delete;
  UpdaterModel& operator=(const UpdaterModel&) = delete;

  // The LAN setup dialog, created after the window; set before LoadParameters.
  void SetLanSetup(LanSetup* dialog) { lan_setup_ = dialog; }

  // Controls.
  // The Package menu: open a package (a folder, or a script and its folder) or a recent one.
  PackageChooser packages;
  // The package's seal as the status bar shows it after the package's name; empty: nothing shown.
  // The seal check of the package fills it in.
  TextModel package_seal_text;
  ButtonModel start;
  ButtonModel read_id{"Read Id"};
  ButtonModel quit{"Quit"};
  ProgressBarModel operation_bar;
  ProgressBarModel card_script_bar;
  ProgressBarModel main_script_bar;
  StatusBoxModel status_box;
  TextModel caption;
  // Idle: the link, the package's name and the mode (without a package: how to open one); during
  // a run: the component under way, or a warning (a silent device, a refused connection) until the
  // next component; after a run: its outcome until the next start (a stopped run that left the
  // device partly programmed says so in red).
  StatusBarModel status_bar;
  // The identity the status bar's device names, whole, one part a line (device ID, boot
  // checksum, versions, identities), for the identity panel; empty when the last run found none.
  // Kept until the next START.
  TextModel identity_text;
  MenuItemModel port_menu{"&Port"};
  // Captions name the device after a tab ("Com &1\t/dev/ttyS0"), the menu's right-hand column;
  // an item whose device this machine lacks is disabled and says so.
  MenuItemModel com1_item{"Com &1"}, com2_item{"Com &2"}, com3_item{"Com &3"}, com4_item{"Com &4"},
      com5_item{"Com &5"}, com6_item{"Com &6"}, com7_item{"Com &7"}, com8_item{"Com &8"}, com9_item{"Com &9"};
  MenuItemModel other_serial_item{"&Other serial device..."};
  MenuItemModel lan_item{"LAN/Setup"};
  MenuItemModel mode_menu{"&Mode"};
  MenuItemModel auto_item{"&Auto"};
  MenuItemModel manual_item{"&Manual"};
  MenuItemModel about_menu{"&About"};
  MenuItemModel about_item{"&About Updater..."};
  MenuItemModel history_item{"Run &history..."};  // hidden when no history is kept

  // Entry points of the host.
  void Tick() { run_->Tick(); }
  void OnStartClicked();
  void OnReadIdClicked();
  void OnQuitClicked();
  // Escape: STOP while a run goes, as the Start button's STOP; nothing otherwise.
  void OnStopKey();
  // Whether the window may close now: while an update is in progress the user is asked first, and
  // a Yes stops it; a Read Id run, which writes nothing to the device, is stopped without a question.
  bool MayClose();
  // Saves the parameters and closes the link; where the settings went, and why when they could
  // not be saved (the status bar and the run log show it too).
  SettingsSave Close();
  void RefreshCaption();

  // Menu handlers.
  // Package > Open package... and Open script...: the folder or script file the dialog chose.
  void OnOpenPackage(const std::string& path);
  void OnRecentPackageClicked(size_t index);
  // Opens the package as a fresh start would: the settings of the package left are saved, the new
  // package's Updater.prm and readid.ini read, the caption, status box and bars reset, and the
  // package put first in the recent list. Refused while a run goes.
  void OpenPackage(const PackageChoice& choice);
  void OnComClicked(int n);  // n = 1..9
  // Lists the machine's serial devices and shows the dialog that picks one of them.
  void OnOtherSerialDeviceClicked();
  void OnLanSetupClicked();
  void OnAutoClicked();
  void OnManualClicked();
  void OnAboutClicked();

  // The parameter file "Updater.prm" of the base folder, written only when a setting changed (to
  // the user's own file when the package cannot be written: SaveParameterLines).
  void LoadParameters();
  SettingsSave SaveParameters();

  std::string SelectedComPort() const;
  // A serial port that replaces the Port menu's choice in the runs that follow: a device path given
  // on the command line, also used in the error texts. Empty: the checked COM item.
  void SetSerialPortOverride(std::string name);
  std::string DeviceIdText() const;

  // Which COM items lead to a device this machine has: their captions and enabled states follow.
  // The window calls it as the Port menu opens.
  void RefreshPorts();

  // The "Other serial device..." dialog: the devices it offers, what it asks, and its choice,
  // which the selected COM item leads to from now on (kept as COM<n>_DEVICE in Updater.prm).
  const std::vector<SerialDeviceEntry>& SerialDeviceList() const { return serial_devices_; }
  std::string SerialDevicePrompt() const;
  void ChooseSerialDevice(const std::string& path);
  // A device path typed in (a pseudo-terminal, a /dev/serial/by-id/ link), checked as the command
  // line checks --port: chosen as above when it is a path; else what is wrong, and nothing changes.
  std::string ChooseTypedSerialDevice(const std::string& text);

  // Where the runs are logged; empty when they are not.
  const std::string& RunLogPath() const { return run_log_.Path(); }

  // The window is to close (Quit, or the QUIT role of Start); the host then calls Close.
  std::function<void()> on_close;
  // Fired when a run returns to idle: completed, after its error box, or stopped.
  std::function<void(const RunOutcome&)> on_run_end;
  // Fired after a Read Id that found the device, once its identity is in identity_text.
  std::function<void()> on_identity_read;

  UpdateRun& Run() { return *run_; }
  RunState State() const { return run_->State(); }
  int32_t DeviceId() const { return run_->DeviceId(); }
  // The package's folder; empty when the window has none.
  const std::string& BaseFolder() const { return base_folder_; }
  // The run history the runs leave their records in; nullptr when none is kept.
  RunHistory* History() const { return history_; }
  // The last run's record in the history; empty when none was kept.
  const std::string& RecordId() const { return run_->RecordId(); }
  bool HasPackage() const { return !base_folder_.empty(); }
  // COM<n> names mapped to device paths (COM<n>_DEVICE keys); hosts may add their own.
  const std::map<std::string, std::string>& ComDevices() const { return com_devices_; }
  void SetComDevice(const std::string& name, const std::string& path);
  ComponentSelection& ComponentChoice() { return component_selection_; }

 private:
  void Build();
  // Read Id, Quit and START as the package open allows; the package goes first in the recent list.
  void ShowPackage();
  void ShowSettingsSave(const SettingsSave& save);
  // Starts a run with the menus' settings; its log and clock start with it.
  void StartRun(bool read_id);
  void LogOutcome(const RunOutcome& outcome);
  void ShowOutcome(const RunOutcome& outcome);
  // The status bar's device and the identity panel after a run: what it found of the device.
  void ShowIdentity(const RunOutcome& outcome);
  void ShowIdentity(const DeviceIdentity& identity);
  // The idle line, unless a run is under way or its outcome is still shown.
  void RefreshStatusBar();
  std::string LinkText() const;
  uint32_t NowMs() const { return run_->RunClock().NowMs(); }
  // What the Start button does, shown by its caption.
  enum class StartRole { kStart, kStop, kQuit };
  void ShowStartRole(StartRole role);
  // What the menus and dialogs say a run is to do.
  RunSettings MenuRunSettings(bool read_id) const;

  // UpdateRunObserver: the controls follow the run.
  void OnStatus(const std::string& text) override;
  void OnProgress(ProgressLevel level, int32_t position, int32_t max) override;
  void OnDeviceIdentified(int32_t id, const std::string& boot_checksum) override;
  void OnIdle() override;
  void OnStarted() override;
  void OnComponent(const ComponentReport& report) override;
  void OnWarning(const std::string& text) override;
  void OnSilenceWarning(const std::string& text) override;
  void OnSilence(uint32_t silent_ms, uint32_t limit_ms) override;
  void OnSendFailed(const std::string& text) override;
  void OnFinished(RunEnd end) override;
  void OnRunEnded(const RunOutcome& outcome) override;
  MenuItemModel* ComItem(int n);
  const MenuItemModel* ComItem(int n) const;

  UserInterface& user_interface_;
  std::optional<std::string> script_argument_;
  std::string base_folder_;
  LanSetup* lan_setup_ = nullptr;
  ComponentSelection component_selection_;
  std::vector<std::string> parameters_;
  std::vector<std::string> parameters_read_;  // as the file held them
  std::map<std::string, std::string> com_devices_;
  std::string serial_port_override_;
  std::vector<SerialDeviceEntry> serial_devices_;
  RunHistory* history_ = nullptr;
  RunLog run_log_;
  RunSettings run_settings_;  // of the run under way or the last one
  uint32_t run_started_ms_ = 0;
  bool outcome_shown_ = false;       // the status bar shows the last run's outcome
  DeviceIdentity read_id_identity_;  // what the last Read Id found
  // The status bar shows the silence warning, counting the seconds since this many ms of silence.
  bool silence_shown_ = false;
  uint32_t silence_ms_ = 0;
  std::unique_ptr<UpdateRun> run_;
  StartRole start_role_ = StartRole::kStart;
  bool closed_ = false;
};

}  // namespace orbex
