#include "run/UpdateRun.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "engines/Engine.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"
#include "run/ScriptLines.h"

namespace orbex {

namespace {

constexpr uint32_t kIdleInterval = 500;
constexpr uint32_t kRunInterval = 10;
constexpr uint32_t kDeviceWaitMs = 500;
constexpr uint16_t kMaxRepeatedQueries = 3;
constexpr int kDeviceCodeVariable = 2;
constexpr uint32_t kUpdaterFirst = 1;
constexpr uint32_t kUpdaterSecond = 254;
constexpr uint32_t kVarBaudRate = 9600;
constexpr uint32_t kRawBaudRate = 57600;

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

UpdateRun::UpdateRun(TransportFactory& transports, UserInterface& ui, RunControls controls,
                     std::string base_folder)
    : user_interface_(ui), controls_(controls), base_folder_(std::move(base_folder)) {
  link_ = std::make_unique<DeviceLink>(transports, &user_interface_);
  link_->SetTag(1);
  link_->on_text_received = [this](DeviceLink*, int32_t) { OnTextReceived(); };
  link_->SetBaudRate(kRawBaudRate);
  link_->SetMode(LinkMode::kRaw);

  controls_.run_timer.SetInterval(kIdleInterval);
  controls_.run_timer.SetEnabled(true);
  version_text_ = std::string(kDefaultVersionText);

  boot_loader_ = std::make_unique<BootLoaderEngine>();
  WireEngine(*boot_loader_);
  instructions_ = std::make_unique<InstructionEngine>();
  WireEngine(*instructions_);
  instructions_->on_version_same = [this](Engine*, int32_t component) { OnVersionSame(component); };
  instructions_->on_card_error = [this](Engine*, int32_t card) { OnCardError(card); };
  psd_ = std::make_unique<PsdEngine>();
  WireEngine(*psd_);
  jtag_ = std::make_unique<JtagEngine>();
  WireEngine(*jtag_);
}

UpdateRun::~UpdateRun() { CloseLink(); }

void UpdateRun::CloseLink() {
  if (link_) link_->SetConnection(ConnectionType::kNone);
}

void UpdateRun::WireEngine(Engine& engine) {
  engine.SetFolder(card_folder_);
  engine.on_send = [this](Engine* s) { link_->SendRaw(s->SentText()); };
  engine.on_receive = [this](Engine* s) { s->SetInput(rx_buffer_); };
  engine.on_input_changed = [this](Engine* s) { rx_buffer_ = s->Input(); };
  engine.on_busy_changed = [this](Engine* s) { engine_busy_ = s->Busy(); };
  engine.on_step_progress = [this](Engine*) { controls_.operation_bar.StepIt(); };
  engine.on_max_progress_changed = [this](Engine* s) { controls_.operation_bar.SetMax(s->MaxProgress()); };
  engine.on_info = [this](Engine* s) { ShowStatus(s->InfoText()); };
  engine.on_error = [this](Engine* s) { ReportRunError(s->ErrorText()); };
  engine.on_device_id_changed = [this](Engine* s) { EngineDeviceIdChanged(s); };
}

std::array<Engine*, 4> UpdateRun::Engines() const {
  return {boot_loader_.get(), instructions_.get(), psd_.get(), jtag_.get()};
}

void UpdateRun::SetCardFolder(const std::string& dir) {
  card_folder_ = dir;
  for (Engine* engine : Engines())
    if (engine) engine->SetFolder(dir);
}

// ---------------------------------------------------------------------------------------------
// Entry points

bool UpdateRun::Start(RunRequest request) {
  if (state_ != RunState::kIdle) return false;
  request_ = std::move(request);
  state_ = RunState::kStart;
  return true;
}

void UpdateRun::Stop() {
  if (state_ == RunState::kIdle) return;
  link_->SetConnection(ConnectionType::kNone);
  state_ = RunState::kIdle;
  LeaveRun(RunEnd::kStopped);
}

void UpdateRun::Tick() {
  TimerModel& timer = controls_.run_timer;
  timer.SetEnabled(false);
  timeout_ = timer.Interval() < timeout_ ? timeout_ - timer.Interval() : 0;
  Step();
  timer.SetEnabled(true);
}

void UpdateRun::OnTextReceived() {
  std::string received;
  link_->TakeRaw(received);
  rx_buffer_ += received;
  // Steps never overlap: text that arrives during one is looked at by the next.
  if (in_step_) return;
  controls_.run_timer.SetEnabled(false);
  if (state_ != RunState::kStart && state_ != RunState::kSynchronize && state_ != RunState::kError &&
      state_ != RunState::kCompleted)
    Step();
  controls_.run_timer.SetEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// The state machine

void UpdateRun::Step() {
  in_step_ = true;
  switch (state_) {
    case RunState::kIdle:
      EnterIdle();
      break;
    case RunState::kStart:
      ReadScriptAndOpenLink();
      break;
    case RunState::kQueryDevice:
      QueryDevice();
      break;
    case RunState::kWaitDevice:
      AwaitDeviceType();
      break;
    case RunState::kSynchronize:
      Synchronize();
      break;
    case RunState::kSyncWait:
      AwaitSync();
      break;
    case RunState::kError:
      CloseAfterError();
      break;
    case RunState::kShowError:
      ShowRunError();
      break;
    case RunState::kFinish:
      SendFinish();
      break;
    case RunState::kFinishWait:
      AwaitFinish();
      break;
    case RunState::kCompleted:
      Complete();
      break;
    case RunState::kNextLine:
      NextScriptLine();
      break;
    case RunState::kLineWait:
      AwaitScriptLine();
      break;
    case RunState::kNextCardLine:
      NextCardLine();
      break;
    case RunState::kCardLineWait:
      AwaitCardLine();
      break;
    case RunState::kBootOption:
      WriteBootOption();
      break;
    case RunState::kBootOptionWait:
      AwaitBootOptionThenWriteVersion();
      break;
    case RunState::kVersionWait:
      AwaitVersion();
      break;
    default:
      state_ = RunState::kIdle;
      break;
  }
  in_step_ = false;
}

void UpdateRun::EnterIdle() {
  if (on_idle) on_idle();
  ShowStatus(std::string(kMsgClickStart));
  for (Engine* engine : Engines()) engine->Reset();
  device_id_ = 0;
  allow_update_ = false;
  version_text_ = std::string(kDefaultVersionText);
  current_card_ = -1;
  SetCardFolder(WithTrailingSlash(base_folder_));
  controls_.run_timer.SetInterval(kIdleInterval);
}

void UpdateRun::ReadScriptAndOpenLink() {
  controls_.run_timer.SetInterval(kRunInterval);
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(request_.script_file);
  if (!lines) {
    ReportRunError(request_.script_file + std::string(kMsgFileNotFound));
    return;
  }
  script_lines_ = std::move(*lines);
  link_->SetMode(LinkMode::kVariables);
  const LinkSettings& settings = request_.link;
  if (settings.type == ConnectionType::kUdp || settings.type == ConnectionType::kTcp) {
    link_->SetIpLocalPort(settings.local_port);
    link_->SetIpRemotePort(settings.remote_port);
    link_->SetIpRemoteAddress(settings.remote_address);
  } else {
    link_->SetBaudRate(kVarBaudRate);
    link_->SetPort(settings.serial_port);
  }
  if (on_started) on_started();
  controls_.operation_bar.SetPosition(0);
  controls_.card_script_bar.SetPosition(0);
  controls_.main_script_bar.SetPosition(0);
  controls_.card_script_bar.SetMax(1);
  controls_.main_script_bar.SetMax(2 + CountNonEmpty(script_lines_));
  device_type_index_ = 0;
  device_queries_ = 0;
  state_ = RunState::kQueryDevice;
  OpenLink();
}

void UpdateRun::QueryDevice() {
  script_line_ = 0;
  rx_buffer_.clear();
  FilterScript();
  link_->SendQuery(kDeviceCodeVariable);
  timeout_ = kDeviceWaitMs;
  state_ = RunState::kWaitDevice;
}

void UpdateRun::AwaitDeviceType() {
  if (timeout_ == 0) {
    ShowStatus(std::string(kMsgSwitchOnDevice));
    state_ = RunState::kSynchronize;
    return;
  }
  if (link_->DeviceCode() == kDeviceTypes[device_type_index_]) {
    ShowStatus(std::string(kMsgSynchronize));
    link_->SetUpdaterValue(kUpdaterFirst);
    link_->SetUpdaterValue(kUpdaterSecond);
    state_ = RunState::kSynchronize;
  } else if (device_queries_ < kMaxRepeatedQueries) {
    ++device_queries_;
    device_type_index_ = device_type_index_ >= 2 ? 0 : device_type_index_ + 1;
    state_ = RunState::kQueryDevice;
  }
}

void UpdateRun::Synchronize() {
  link_->SetMode(LinkMode::kRaw);
  if (link_->Connection() == ConnectionType::kSerial) {
    link_->SetConnection(ConnectionType::kNone);
    link_->SetBaudRate(kRawBaudRate);
    // The reopening at the raw rate fails like the first opening, through the run's error path.
    if (!link_->SetConnection(ConnectionType::kSerial)) {
      ReportRunError(std::string(kMsgErrorOpening) + link_->Port());
      return;
    }
  }
  boot_loader_->SetInstruction(std::string(kInstrSync));
  boot_loader_->Step();
  if (state_ == RunState::kError) return;
  state_ = RunState::kSyncWait;
}

void UpdateRun::AwaitSync() {
  if (boot_loader_->Busy()) boot_loader_->Step();
  if (engine_busy_ || state_ == RunState::kError) return;
  script_line_ = 0;
  CompleteMainScriptStep();
  state_ = RunState::kNextLine;
}

void UpdateRun::CloseAfterError() {
  rx_buffer_.clear();
  if (on_finished) on_finished(RunEnd::kError);
  link_->SetConnection(ConnectionType::kNone);
  state_ = RunState::kShowError;
}

void UpdateRun::ShowRunError() {
  user_interface_.ShowError(run_error_ + std::string(kErrorBoxBreak) +
                            (current_card_ == -1 ? request_.script_file : card_file_));
  state_ = RunState::kIdle;
  LeaveRun(RunEnd::kError);
}

void UpdateRun::SendFinish() {
  current_line_ = std::string(kInstrFinish);
  instructions_->SetInstruction(current_line_);
  instructions_->Step();
  if (state_ == RunState::kError) return;
  state_ = RunState::kFinishWait;
}

void UpdateRun::AwaitFinish() {
  instructions_->Step();
  if (engine_busy_ || state_ == RunState::kError) return;
  state_ = RunState::kCompleted;
}

void UpdateRun::Complete() {
  rx_buffer_.clear();
  ShowStatus(std::string(kMsgProgramCompleted));
  link_->SetConnection(ConnectionType::kNone);
  state_ = RunState::kIdle;
  if (on_finished) on_finished(RunEnd::kCompleted);
  controls_.operation_bar.ToMax();
  controls_.card_script_bar.ToMax();
  controls_.main_script_bar.ToMax();
  LeaveRun(RunEnd::kCompleted);
}

bool UpdateRun::OpenLink() {
  const ConnectionType type = request_.link.type;
  if (link_->SetConnection(type)) return true;
  ReportRunError(type == ConnectionType::kSerial ? std::string(kMsgErrorOpening) + link_->Port()
                                                 : std::string(kMsgErrorOpeningLan));
  return false;
}

void UpdateRun::LeaveRun(RunEnd end) {
  if (!on_run_end) return;
  RunOutcome outcome;
  outcome.end = end;
  outcome.script_file = request_.script_file;
  outcome.device_id = device_id_;
  if (end == RunEnd::kError) {
    outcome.error_text = run_error_;
    outcome.error_path = current_card_ == -1 ? request_.script_file : card_file_;
  }
  on_run_end(outcome);
}

void UpdateRun::ReportRunError(const std::string& text) {
  run_error_ = text;
  state_ = RunState::kError;
  AppendStatus(text);
}

// A text is added only when it differs from the last line; an empty box counts as having an empty
// last line, and an empty text is never added.
void UpdateRun::AppendStatus(const std::string& text) {
  if (!text.empty() && text != controls_.status_box.LastLine()) controls_.status_box.Append(text);
}

void UpdateRun::ShowStatus(const std::string& text) {
  if (std::find(kStatusDropList.begin(), kStatusDropList.end(), text) != kStatusDropList.end()) return;
  if (LowerCase(text).find(LowerCase(std::string(kStatusDropInside))) != std::string::npos) return;
  AppendStatus(text);
}

}  // namespace orbex
