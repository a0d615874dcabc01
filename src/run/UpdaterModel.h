// The main window's logic: the control models the window shows (buttons, bars, status box, caption,
// the Port, Mode and About menus), the roles of its buttons, the parameter file and the dialogs. It
// owns the update run, starts it with what the menus and dialogs say, and follows its events. The
// window and the command-line runner bind to its control models and call its handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Transports.h"
#include "link/UserInterface.h"
#include "run/ComponentSelection.h"
#include "run/ControlModels.h"
#include "run/UpdateRun.h"

namespace orbex {

class LanSetup;

struct UpdaterModelSetup {
  TransportFactory* transports = nullptr;      // the link's serial port, UDP and TCP sockets
  UserInterface* ui = nullptr;                 // modal boxes and dialogs
  std::string base_dir;                        // empty: the executable's folder
  std::optional<std::string> script_argument;  // the first command-line argument: the main script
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
  ButtonModel start;
  ButtonModel read_id{"Read Id"};
  ButtonModel quit{"Quit"};
  ProgressBarModel operation_bar;
  ProgressBarModel card_script_bar;
  ProgressBarModel main_script_bar;
  StatusBoxModel status_box;
  TextModel caption;
  // Warnings beside the status box (a silent device, a refused connection); cleared at each start.
  TextModel notice;
  MenuItemModel port_menu{"&Port"};
  MenuItemModel com1_item{"Com &1"}, com2_item{"Com &2"}, com3_item{"Com &3"}, com4_item{"Com &4"},
      com5_item{"Com &5"}, com6_item{"Com &6"}, com7_item{"Com &7"}, com8_item{"Com &8"}, com9_item{"Com &9"};
  MenuItemModel lan_item{"LAN/Setup"};
  MenuItemModel mode_menu{"&Mode"};
  MenuItemModel auto_item{"&Auto"};
  MenuItemModel manual_item{"&Manual"};
  MenuItemModel about_menu{"&About"};
  MenuItemModel about_item{"&About Updater..."};

  // Entry points of the host.
  void Tick() { run_->Tick(); }
  void OnStartClicked();
  void OnReadIdClicked();
  void OnQuitClicked();
  // Whether the window may close now: while a run is in progress the user is asked first, and a
  // Yes stops the run.
  bool MayClose();
  // Saves the parameters and closes the link; false when the parameter file could not be written.
  bool Close();
  void RefreshCaption();

  // Menu handlers.
  void OnComClicked(int n);  // n = 1..9
  void OnLanSetupClicked();
  void OnAutoClicked();
  void OnManualClicked();
  void OnAboutClicked();

  // The parameter file "Updater.prm" of the base folder.
  void LoadParameters();
  bool SaveParameters();

  std::string SelectedComPort() const;
  // A serial port that replaces the Port menu's choice in the runs that follow: a device path given
  // on the command line, also used in the error texts. Empty: the checked COM item.
  void SetSerialPortOverride(std::string name) { serial_port_override_ = std::move(name); }
  std::string DeviceIdText() const;

  // The window is to close (Quit, or the QUIT role of Start); the host then calls Close.
  std::function<void()> on_close;
  // Fired when a run returns to idle: completed, after its error box, or stopped.
  std::function<void(const RunOutcome&)> on_run_end;

  UpdateRun& Run() { return *run_; }
  RunState State() const { return run_->State(); }
  int32_t DeviceId() const { return run_->DeviceId(); }
  const std::string& BaseFolder() const { return base_folder_; }
  // COM<n> names mapped to device paths (COM<n>_DEVICE keys); hosts may add their own.
  const std::map<std::string, std::string>& ComDevices() const { return com_devices_; }
  void SetComDevice(const std::string& name, const std::string& path);
  ComponentSelection& ComponentChoice() { return component_selection_; }

 private:
  void Build();
  // What the Start button does, shown by its caption.
  enum class StartRole { kStart, kStop, kQuit };
  void ShowStartRole(StartRole role);
  // What the menus and dialogs say a run is to do.
  RunSettings MakeRunSettings(bool read_id) const;

  // UpdateRunObserver: the controls follow the run.
  void OnStatus(const std::string& text) override;
  void OnProgress(ProgressLevel level, int32_t position, int32_t max) override;
  void OnDeviceIdentified(int32_t id, const std::string& boot_checksum) override;
  void OnIdle() override;
  void OnStarted() override;
  void OnWarning(const std::string& text) override { notice.SetText(text); }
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
  std::map<std::string, std::string> com_devices_;
  std::string serial_port_override_;
  std::unique_ptr<UpdateRun> run_;
  StartRole start_role_ = StartRole::kStart;
  bool closed_ = false;
};

}  // namespace orbex
