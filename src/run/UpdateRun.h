// The update run: one state machine, stepped by its timer and by received text, that opens the
// device link, identifies the device, synchronises with the card's boot loader, then walks the main
// script and the card scripts it names, offering each line to the four engines. It knows nothing of
// menus, buttons or the parameter file: RunSettings say what to run, and it reports to one
// UpdateRunObserver through typed calls (status text, progress, device identity, versions, end).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/BootLoaderEngine.h"
#include "engines/Clock.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "link/DeviceLink.h"
#include "link/LinkSettings.h"
#include "link/Transports.h"
#include "run/Components.h"
#include "run/PackageCheck.h"
#include "run/RunControls.h"
#include "run/RunHistory.h"
#include "run/RunSettings.h"
#include "run/RunTexts.h"
#include "run/RunWork.h"
#include "run/ScriptLines.h"

namespace orbex {

enum class RunState : uint8_t {
  kIdle,
  kStart,
  kQueryDevice,
  kWaitDevice,
  kSynchronize,
  kSyncWait,
  kError,
  kFinish,
  kFinishWait,
  kCompleted,
  kNextLine,
  kLineWait,
  kNextCardLine,
  kCardLineWait,
  kBootOption,
  kBootOptionWait,
  kVersionWait,
};

// How a run ended, for hosts that report it without reading the status box.
enum class RunEnd { kCompleted, kError, kStopped };

enum class RunErrorCode {
  kNone,
  kScriptNotFound,     // the main script or a card sub-script cannot be read
  kLinkOpenFailed,     // the serial port or the LAN socket cannot be opened
  kSyntaxError,        // a script line no engine takes, or a card the table does not know
  kEngineFailed,       // an engine failed: refused, bad answer, too many repeats ...
  kFileNotFound,       // a file the package lacks was needed: nothing of the part that needs it was sent
  kNoAnswer,           // the device left something sent unanswered past the run's limit
  kLinkLost,           // the device closed the connection, or bytes for it could not be written
  kPackageInvalid,     // the package is damaged or unsafe: refused whole before the link opened
  kUnexpectedAnswer,   // the device sent more than any engine could take
  kConnectionRefused,  // no TCP connection was ever accepted before the run's limit
  kStopped,            // STOP, or the host stopped the run
};

struct RunError {
  RunErrorCode code = RunErrorCode::kNone;
  std::string text;                      // as the status box and the error box show it
  std::string script_path;               // the script shown under it: the main script, or the card sub-script
  std::vector<PackageProblem> problems;  // kPackageInvalid: what the check found
  std::string link_error;                // kLinkOpenFailed: why, as the system or the socket said it
  int32_t other_udp_port = 0;            // the device's address answered from this port instead
};

struct RunOutcome {
  RunEnd end = RunEnd::kCompleted;
  RunError error;  // code kNone when completed
  // The run ended before completing after the device acknowledged a change: it may hold an
  // erased or half-written part, and the update must be run again before it is switched off.
  bool partly_programmed = false;
  std::string script_file;
  LinkSettings link;        // the link the run used
  int32_t device_id = 0;    // 0 when the device reported none
  DeviceIdentity identity;  // what the run read of the device
  SealReport seal;          // what the package's seal said when the run read it
};

// The three progress bars, by what they count.
enum class ProgressLevel { kOperation, kCardScript, kMainScript };

// What a run reports, in the order it happens. Every call has an empty default.
class UpdateRunObserver {
 public:
  virtual ~UpdateRunObserver() = default;
  // A line for the status box (never empty, never the same as the line before).
  virtual void OnStatus(const std::string& /*text*/) {}
  virtual void OnProgress(ProgressLevel /*level*/, int32_t /*position*/, int32_t /*max*/) {}
  // The share of the run's known work done, 0 to 100 (RunWork): reported when it changes.
  virtual void OnOverallProgress(int32_t /*percent*/) {}
  virtual void OnDeviceIdentified(int32_t /*id*/, const std::string& /*boot_checksum*/) {}
  virtual void OnVersionRead(int32_t /*component*/, const std::string& /*version*/, bool /*same*/) {}
  virtual void OnVersionWritten(const std::string& /*command*/, const std::string& /*version*/) {}
  // A component (a script line an engine took, or one skipped) starts, moves on or ends.
  virtual void OnComponent(const ComponentReport& /*report*/) {}
  // Something the user should know beside the status box: the device silent past the limit, a
  // refused connection, a link that went away while the run can still recover.
  virtual void OnWarning(const std::string& /*text*/) {}
  // The device has been silent long enough to warn of it, once a silence ("No answer from the
  // device for 10 s"); by default a warning like the others.
  virtual void OnSilenceWarning(const std::string& text) { OnWarning(text); }
  // While the run waits for the device: it has been silent this long (from 3 s, once a second),
  // against the run's limit (0: none).
  virtual void OnSilence(uint32_t /*silent_ms*/, uint32_t /*limit_ms*/) {}
  // A datagram could not be sent and the socket was closed (its code and text, on two lines):
  // a run someone watches goes on, so that they can see it and stop it.
  virtual void OnSendFailed(const std::string& /*text*/) {}
  // Each idle step, before its status text: a window returns its controls to their idle roles.
  virtual void OnIdle() {}
  // The run has read its script and is about to open the link.
  virtual void OnStarted() {}
  // The run completed, or failed and closed the link.
  virtual void OnFinished(RunEnd /*end*/) {}
  // Back to idle: completed, failed or stopped. A failed run's error box is the host's to show.
  virtual void OnRunEnded(const RunOutcome& /*outcome*/) {}
};

class UpdateRun : private EngineHost {
 public:
  // `clock` measures the run's waits, pauses and components; it must outlive the run.
  UpdateRun(TransportFactory& transports, UpdateRunObserver& observer, const Clock& clock = SystemClock());
  ~UpdateRun() override;
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Starts a run at the next step, prepared as after an idle step; only while idle (false
  // otherwise).
  bool Start(RunSettings settings);
  // STOP: closes the link and returns to idle at once.
  void Stop();
  // One step of the run timer.
  void Tick();
  // Ends the run with this error at the next step (the status box shows it now).
  void Fail(RunErrorCode code, const std::string& text);
  // Closes the link for good (the program is closing).
  void CloseLink();
  // Another package was opened: the device the last run identified is no longer known. Only while
  // idle.
  void ForgetDevice();

  // The run's timer: its host fires Tick at the interval while it is enabled.
  TimerModel& Timer() { return timer_; }
  RunState State() const { return state_; }
  // A "wait" instruction or the pause before a JTAG play: the device owes no answer meanwhile.
  bool Pausing() const { return PauseLeftMs().has_value(); }
  std::optional<uint32_t> PauseLeftMs() const;
  int32_t DeviceId() const { return device_id_; }
  // A run that waits for a device (RunSettings::await_device) while none has answered yet.
  bool AwaitingDevice() const { return settings_.await_device && !device_answered_; }
  // Whether this run, or the last, had a device to update: any run but one that waited in vain.
  bool DeviceArrived() const { return !AwaitingDevice(); }
  // When a waiting run's device first answered (NowMs() of the run's clock).
  uint32_t DeviceAnsweredMs() const { return device_answered_ms_; }
  const std::string& ScriptFile() const { return script_file_; }
  const std::string& CardFolder() const { return card_folder_; }
  const ProgressBarModel& Progress(ProgressLevel level) const { return bars_[static_cast<size_t>(level)]; }

  DeviceLink& Link() { return *link_; }
  // The package as the run read it when it started (nullptr before the first start).
  const PackageFiles* Package() const { return package_.get(); }
  // What the package's seal said when the run read it.
  const SealReport& Seal() const { return seal_; }
  BootLoaderEngine& BootLoader() { return *boot_loader_; }
  InstructionEngine& Instructions() { return *instructions_; }
  PsdEngine& Psd() { return *psd_; }
  JtagEngine& Jtag() { return *jtag_; }
  const Clock& RunClock() const { return clock_; }
  // The id of the last run's record in settings.history (empty without one).
  const std::string& RecordId() const { return record_.run_id; }

  // Adds an info text to the status unless it is one the status box leaves out (public for tests).
  void ShowStatus(const std::string& text);

 private:
  // EngineHost
  void SendToDevice(std::string_view text) override;
  std::string ReceivedText() override { return rx_buffer_; }
  void KeepUnreadText(std::string rest) override;
  void BusyChanged(bool busy) override;
  void Info(std::string_view text) override;
  void Failed(std::string_view text) override;
  void ProgressMax(int32_t max) override {
    step_acted_ = true;
    components_.SetSteps(max);
    Bar(ProgressLevel::kOperation).SetMax(max);
  }
  void ProgressStep() override;
  void UploadSize(int64_t bytes) override { components_.SetBytes(bytes); }
  void UploadAdvanced(int64_t bytes) override { components_.AddBytes(bytes); }
  void IdentityRead(std::string_view part, std::string_view value) override;
  void DeviceIdentified(int32_t id, std::string_view boot_checksum) override;
  void VersionRead(int32_t component, std::string_view version, bool same) override;
  void VersionWritten(std::string_view command, std::string_view version) override;
  void CardAnswered(int32_t card, bool ready) override;
  void DeviceWritten() override;

  void OnTextReceived();
  void OnLinkTrouble(LinkTrouble trouble, const std::string& detail);
  void EndOnLinkFailure(const std::string& text);
  // Steps once, then again at once for as long as a step moves the run on without waiting for
  // the device or for time, within a small budget so that the event loop is never kept waiting.
  void Step();
  void StepOnce();
  // One function per state, or per pair of a state and the state that waits for its engine.
  void Dispatch();
  // Whether the step just taken moved on to work that needs no wait.
  bool MayStepAgain(RunState before, int32_t script_line, int32_t card_line) const;
  // The answer watchdog: while the run waits for the device, the time since the device last did
  // something the run could use (or since the wait began) is held against the limit.
  void WaitBegins();
  void StepTaken() {
    RestartSilence();
    step_acted_ = true;
  }
  // The device's silence counts from now, with nothing unused received yet.
  void RestartSilence() {
    heard_at_ = NowMs();
    unused_bytes_ = 0;
  }
  bool WaitingForDevice() const;
  void WatchAnswers();
  void ReportSilence(uint32_t silent_ms);
  bool Running() const;
  uint32_t NowMs() const { return clock_.NowMs(); }
  // A failure an engine reported during its step takes effect; true when the run has failed.
  bool Failing();
  void ReportRunError(RunErrorCode code, const std::string& text);
  void LeaveRun(RunEnd end);
  void AppendStatus(const std::string& text);
  bool OpenLink();
  ProgressBarModel& Bar(ProgressLevel level) { return bars_[static_cast<size_t>(level)]; }
  // The folder name of the card whose script runs ("MB"), empty in the main script.
  std::string CardName() const;
  // A script line an engine took becomes the component under way; `line_number` is its number in
  // its script, 0 for the run's own closing lines.
  void BeginComponent(int32_t line_number);
  // The work of the line (its file's bytes, or a command's weight), in the folder it runs in.
  int64_t LineWeight(const std::string& line, const std::string& dir) const;
  // The work of a card's sub-script, as the run will filter it.
  int64_t CardWeight(const CardEntry& card) const;
  // The work of the whole run, planned once its package is read.
  int64_t PlannedWork() const;
  // The component under way is done: its work counts, and the share is reported.
  void ComponentDone();
  void ReportWork();

  // The run's record (UpdateRunRecord.cpp): begun at the start, filled in as the run goes,
  // completed at its end.
  void BeginRecord();
  void RecordPackage(const PackageReport& report);
  void RecordComponent(const ComponentReport& report);
  void CompleteRecord(const RunOutcome& outcome);

  // Input no engine took passed its bound: a run waiting for the device ends.
  void EndOnOverflowedInput();
  // One function per state, or per pair of a state and the state that waits for its engine.
  void EnterIdle();
  // Engines and the device's identity back to where a run begins.
  void ResetEngines();
  void ReadScriptAndOpenLink();
  // Reads and checks the package once, before the link opens; false when the run failed.
  bool ReadPackageOnce();
  // The files the line at `index` needs are in the package: its own, and at the first programming
  // line of components 0 to 7 of the script, those of every one still to come (they are
  // programmed as one). Otherwise the run fails before the line's first byte.
  bool NeededFilesPresent(const std::vector<std::string>& lines, size_t index, bool& group_checked);
  void QueryDevice();
  void AwaitDeviceType();
  void Synchronize();
  void AwaitSync();
  void CloseAfterError();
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
  void SetCardFolder(const std::string& dir);
  // After a line is done: the operation and card-script bars full, the main-script bar one on.
  void CompleteMainScriptStep();
  void LookupVersion();

  // The four engines in the order lines are offered: boot loader, instruction, PSD, JTAG.
  std::array<Engine*, 4> Engines() const;

  UpdateRunObserver& observer_;
  RunSettings settings_;
  std::string script_file_;
  TimerModel timer_;
  std::array<ProgressBarModel, 3> bars_;
  ComponentTracker components_;
  DeviceIdentity identity_;
  std::string last_status_;

  RunState state_ = RunState::kIdle;
  std::vector<std::string> script_lines_;
  std::vector<std::string> card_lines_;
  // The package as this run read it: every byte sent comes from here.
  std::shared_ptr<const PackageFiles> package_;
  RunWork work_;
  int64_t line_weight_ = 0;        // the work of the component under way
  int32_t reported_percent_ = -1;  // the share last reported
  SealReport seal_;
  bool main_group_checked_ = false;
  bool card_group_checked_ = false;
  const Clock& clock_;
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
  uint32_t device_wait_until_ = 0;  // NowMs() at which the device's code is no longer awaited
  uint16_t device_type_index_ = 0;
  uint16_t device_queries_ = 0;
  bool device_answered_ = false;  // a device answered the device query of this run
  uint32_t device_answered_ms_ = 0;
  int32_t device_id_ = 0;
  bool allow_update_ = false;
  std::string version_text_;
  RunError run_error_;
  std::string engine_failure_;  // reported by an engine during its step, not yet in effect
  std::string card_folder_;
  bool device_written_ = false;              // the device acknowledged a change in this run
  bool input_overflowed_ = false;            // unread input passed its bound: the run ends at the next step
  bool in_step_ = false;                     // a step is running: received text waits for the next one
  std::optional<std::string> link_failure_;  // the link failed during a step: the run ends after it
  bool waiting_ = false;                     // the run waited for the device at the last check or send
  uint32_t heard_at_ = 0;                    // NowMs() of the last usable answer, wait start or pause
  uint64_t unused_bytes_ = 0;                // received since the last usable answer
  bool silence_warned_ = false;              // this silence has been reported
  uint32_t silence_reported_s_ = 0;          // the whole seconds of silence last reported
  bool boot_loader_reached_ = false;         // the card's boot loader answered: the link must not drop now
  int32_t other_udp_port_ = 0;               // the device's address sent from this port instead
  bool refusal_warned_ = false;
  std::string refused_by_;  // "HOST:PORT" that refused the connection, while it is not made
  // What the current step did: anything at all, and whether it sent something to the device.
  bool step_acted_ = false;
  bool step_sent_ = false;
  RunRecord record_;
  bool record_open_ = false;     // begun in settings_.history, not yet completed
  std::string version_written_;  // by the component under way, for its record
};

}  // namespace orbex
