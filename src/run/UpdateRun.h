// The update run: one state machine, stepped by the run timer and by received text, that opens the
// device link, identifies the device, synchronises with the card's boot loader, then walks the main
// script and the card scripts it names, offering each line to the four engines. It knows nothing of
// menus, buttons or the parameter file: a RunRequest says what to run, the progress bars, status
// box and timer it is handed show how far it has come, and its events tell the window's logic when
// its controls change role.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/BootLoaderEngine.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "link/DeviceLink.h"
#include "link/Transports.h"
#include "link/UserInterface.h"
#include "run/ControlModels.h"

namespace orbex {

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

// Where the device is: a serial port (a COM name or a device path), or the LAN.
struct LinkSettings {
  ConnectionType type = ConnectionType::kSerial;
  std::string serial_port = "COM1";
  std::string remote_address;
  int32_t remote_port = 0;
  int32_t local_port = 0;  // UDP only
};

// What to run: the main script, the link, and in Manual mode the parts of the motherboard chosen.
struct RunRequest {
  std::string script_file;
  LinkSettings link;
  bool manual = false;
  bool program_motherboard = true;
  bool program_mcu = true;    // components 0 to 7
  bool program_prom1 = true;  // component 8
};

// The controls a run drives.
struct RunControls {
  ProgressBarModel& operation_bar;
  ProgressBarModel& card_script_bar;
  ProgressBarModel& main_script_bar;
  StatusBoxModel& status_box;
  TimerModel& run_timer;
};

class UpdateRun {
 public:
  UpdateRun(TransportFactory& transports, UserInterface& ui, RunControls controls, std::string base_folder);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Starts a run at the next step; only while idle (false otherwise).
  bool Start(RunRequest request);
  // STOP: closes the link and returns to idle at once.
  void Stop();
  // One step of the run timer.
  void Tick();
  // The link received text: the run steps at once, unless a step is running.
  void OnTextReceived();
  // Ends the run with this error at the next step (the status box shows it now).
  void ReportRunError(const std::string& text);
  // Adds an engine's info text to the status box unless it is one the box leaves out.
  void ShowStatus(const std::string& text);
  // Closes the link for good (the program is closing).
  void CloseLink();

  // Each idle step: the window's controls return to their idle roles.
  std::function<void()> on_idle;
  // The run has read its script and is about to open the link.
  std::function<void()> on_started;
  // The run completed, or failed and closed the link (its error box follows at the next step).
  std::function<void(RunEnd)> on_finished;
  // The device reported its ID, or the ID was cleared.
  std::function<void()> on_device_id_changed;
  // The run is back to idle: completed, after its error box, or stopped.
  std::function<void(const RunOutcome&)> on_run_end;

  RunState State() const { return state_; }
  bool Active() const { return state_ != RunState::kIdle; }
  int32_t DeviceId() const { return device_id_; }
  const std::string& BaseFolder() const { return base_folder_; }
  const std::string& ScriptFile() const { return request_.script_file; }
  const std::string& CardFolder() const { return card_folder_; }
  void SetCardFolder(const std::string& dir);

  DeviceLink& Link() { return *link_; }
  BootLoaderEngine& BootLoader() { return *boot_loader_; }
  InstructionEngine& Instructions() { return *instructions_; }
  PsdEngine& Psd() { return *psd_; }
  JtagEngine& Jtag() { return *jtag_; }

 private:
  void WireEngine(Engine& engine);
  void Step();
  void LeaveRun(RunEnd end);
  void AppendStatus(const std::string& text);
  bool OpenLink();

  // One function per state, or per pair of a state and the state that waits for its engine.
  void EnterIdle();
  void ReadScriptAndOpenLink();
  void QueryDevice();
  void AwaitDeviceType();
  void Synchronize();
  void AwaitSync();
  void CloseAfterError();
  void ShowRunError();
  void SendFinish();
  void AwaitFinish();
  void Complete();
  void NextScriptLine();
  void AwaitScriptLine();
  void NextCardLine();
  void AwaitCardLine();
  void WriteBootOption();
  void AwaitBootOptionThenWriteVersion();
  void AwaitVersion();

  // Script lines.
  void TakeScriptLine();
  void TakeCardLine();
  void LoadCardScript();
  void OfferLine();
  void StepBusyEngines();
  void FilterScript();
  void FilterCardScript();
  // After a line is done: the operation and card-script bars full, the main-script bar one on.
  void CompleteMainScriptStep();

  // Engine events.
  void EngineDeviceIdChanged(Engine* sender);
  void OnVersionSame(int32_t component);
  void OnCardError(int32_t card);
  void LookupVersion();

  // The four engines in the order lines are offered: boot loader, instruction, PSD, JTAG.
  std::array<Engine*, 4> Engines() const;

  UserInterface& user_interface_;
  RunControls controls_;
  std::string base_folder_;
  RunRequest request_;

  RunState state_ = RunState::kIdle;
  std::vector<std::string> script_lines_;
  std::vector<std::string> card_lines_;
  std::unique_ptr<BootLoaderEngine> boot_loader_;
  std::unique_ptr<InstructionEngine> instructions_;
  std::unique_ptr<PsdEngine> psd_;
  std::unique_ptr<JtagEngine> jtag_;
  std::unique_ptr<DeviceLink> link_;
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
  std::string card_folder_;
  bool in_step_ = false;  // a step is running: received text waits for the next one
};

}  // namespace orbex
