// The main window's logic and the run sequencer. UpdaterModel owns the device link and the four
// engines and walks an update run as one state machine stepped by RunTimer and by received text.
// The window and the command-line runner bind to its control models and call its handlers;
// nothing of the run lives in them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/BootLoaderEngine.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "link/DeviceLink.h"
#include "link/Transports.h"
#include "link/UserInterface.h"
#include "run/ComponentSelection.h"
#include "run/ControlModels.h"

namespace orbex {

class LanSetup;

enum class RunState : uint8_t {
  kIdle = 0,
  kStart = 1,
  kQueryDevice = 2,
  kWaitDevice = 3,
  kSynchronize = 4,
  kSyncWait = 5,
  kError = 6,
  kShowError = 7,
  kFinish = 8,
  kFinishWait = 9,
  kCompleted = 10,
  // 11 is not used.
  kNextLine = 12,
  kLineWait = 13,
  kNextCardLine = 14,
  kCardLineWait = 15,
  kBootOption = 16,
  kBootOptionWait = 17,
  kVersionWait = 18,
};

// How a run ended, for hosts that report it without reading the status box.
enum class RunEnd { kCompleted, kError, kStopped };

struct RunOutcome {
  RunEnd end = RunEnd::kCompleted;
  std::string error_text;  // the error that ended the run
  std::string error_path;  // the script shown under it: the main script, or the card sub-script
  std::string script_file;
  int32_t device_id = 0;  // 0 when the device reported none
};

struct UpdaterModelSetup {
  TransportFactory* transports = nullptr;      // the link's serial port, UDP and TCP sockets
  UserInterface* ui = nullptr;                 // modal boxes and dialogs
  std::string base_dir;                        // empty: the executable's folder
  std::optional<std::string> script_argument;  // the first command-line argument: the main script
};

class UpdaterModel {
 public:
  explicit UpdaterModel(const UpdaterModelSetup& setup);
  ~UpdaterModel();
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
  TimerModel run_timer;
  TextModel caption;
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
  void Tick();
  void OnTextReceived(DeviceLink* sender, int32_t nro);
  void OnStartClicked();
  void OnReadIdClicked();
  void OnQuitClicked();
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
  void ShowStatus(const std::string& text);
  void ReportRunError(const std::string& text);

  // The window is to close (Quit, or the QUIT role of Start); the host then calls Close.
  std::function<void()> on_close;
  // Fired when a run returns to idle: completed, after its error box, or stopped.
  std::function<void(const RunOutcome&)> on_run_end;

  RunState State() const { return run_state_; }
  int32_t DeviceId() const { return device_id_; }
  const std::string& BaseFolder() const { return base_folder_; }
  const std::string& ScriptFile() const { return script_file_; }
  const std::string& CardFolder() const { return card_folder_; }
  void SetCardFolder(const std::string& dir);
  // COM<n> names mapped to device paths (COM<n>_DEVICE keys); hosts may add their own.
  const std::map<std::string, std::string>& ComDevices() const { return com_devices_; }
  void SetComDevice(const std::string& name, const std::string& path);

  DeviceLink& Link() { return *link_; }
  BootLoaderEngine& BootLoader() { return *boot_loader_; }
  InstructionEngine& Instructions() { return *instructions_; }
  PsdEngine& Psd() { return *psd_; }
  JtagEngine& Jtag() { return *jtag_; }
  ComponentSelection& ComponentChoice() { return *component_selection_; }

 private:
  void Build();
  void WireEngine(Engine& engine);
  void RunStep();
  void LeaveRun(RunEnd end);
  void RestoreButtonsAfterRun();
  void AppendStatus(const std::string& text);
  bool OpenLink();

  // Script lines.
  void TakeScriptLine();
  void TakeCardLine();
  void LoadCardScript();
  void OfferLine();
  void StepBusyEngines();
  void FilterScript();
  void FilterCardScript();

  // Engine events.
  void EngineSend(Engine* sender);
  void EngineReceive(Engine* sender);
  void EngineInputChanged(Engine* sender);
  void EngineBusyChanged(Engine* sender);
  void EngineStepProgress(Engine* sender);
  void EngineMaxProgressChanged(Engine* sender);
  void EngineInfo(Engine* sender);
  void EngineError(Engine* sender);
  void EngineDeviceIdChanged(Engine* sender);
  void OnVersionSame(Engine* sender, int32_t component);
  void OnCardError(Engine* sender, int32_t card);
  void OnCardReady(Engine* sender, int32_t card);
  void LookupVersion();

  // The four engines in the order lines are offered: boot loader, instruction, PSD, JTAG.
  std::array<Engine*, 4> Engines() const;
  MenuItemModel* ComItem(int n);
  const MenuItemModel* ComItem(int n) const;

  TransportFactory& transports_;
  UserInterface& user_interface_;
  std::string base_dir_;
  std::optional<std::string> script_argument_;
  LanSetup* lan_setup_ = nullptr;

  RunState run_state_ = RunState::kIdle;
  std::vector<std::string> script_lines_;
  std::vector<std::string> card_lines_;
  std::unique_ptr<BootLoaderEngine> boot_loader_;
  std::unique_ptr<InstructionEngine> instructions_;
  std::unique_ptr<PsdEngine> psd_;
  std::unique_ptr<JtagEngine> jtag_;
  std::unique_ptr<DeviceLink> link_;
  std::unique_ptr<ComponentSelection> component_selection_;
  std::string script_file_;
  std::string card_file_;
  int32_t current_card_ = -1;
  int32_t script_line_ = 0;
  int32_t card_line_ = 0;
  std::string current_line_;
  std::string rx_buffer_;
  bool engine_busy_ = false;
  uint32_t timeout_ = 0;
  uint16_t device_type_index_ = 0;
  uint16_t device_queries_ = 0;
  int32_t device_id_ = 0;
  bool allow_update_ = false;
  std::string version_text_;
  std::string run_error_;
  std::string base_folder_;
  std::vector<std::string> parameters_;
  std::string card_folder_;
  std::map<std::string, std::string> com_devices_;
  std::string serial_port_override_;
  bool in_step_ = false;  // a step is running: received text waits for the next one
  bool closed_ = false;
};

}  // namespace orbex
