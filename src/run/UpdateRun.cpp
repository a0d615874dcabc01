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
constexpr int kUpdaterVariable = 3;
constexpr uint32_t kUpdaterFirst = 1;
constexpr uint32_t kUpdaterSecond = 254;
constexpr uint32_t kVarBaudRate = 9600;
constexpr uint32_t kRawBaudRate = 57600;
// A chain of steps that need no wait yields to the event loop after this long, or this many steps.
constexpr uint32_t kStepChainBudgetMs = 4;
constexpr int kStepChainMaxSteps = 256;
// Answers are a few bytes: this much input that no engine took is not an answer.
constexpr size_t kMaxUnreadInput = 64 * 1024;

// "Socket Error # 10\r\nTEXT" as a status line: "Socket Error # 10: TEXT".
std::string OneLine(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, ": ");
  return text;
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

UpdateRun::UpdateRun(TransportFactory& transports, UpdateRunObserver& observer, const Clock& clock)
    : observer_(observer),
      components_([this] { return NowMs(); },
                  [this](const ComponentReport& report) { observer_.OnComponent(report); }),
      clock_(clock) {
  link_ = std::make_unique<DeviceLink>(transports);
  link_->on_text_received = [this] { OnTextReceived(); };
  link_->on_text_sent = [this] {
    step_sent_ = true;
    AnswerOwed();
  };
  link_->on_trouble = [this](LinkTrouble trouble, const std::string& detail) {
    OnLinkTrouble(trouble, detail);
  };
  link_->SetMode(LinkMode::kRaw);

  timer_.SetInterval(kIdleInterval);
  timer_.SetEnabled(true);
  version_text_ = std::string(kDefaultVersionText);
  for (ProgressLevel level :
       {ProgressLevel::kOperation, ProgressLevel::kCardScript, ProgressLevel::kMainScript}) {
    ProgressBarModel& bar = Bar(level);
    bar.AddListener([this, level, &bar] { observer_.OnProgress(level, bar.Position(), bar.Max()); });
  }

  boot_loader_ = std::make_unique<BootLoaderEngine>(clock_);
  instructions_ = std::make_unique<InstructionEngine>(clock_);
  psd_ = std::make_unique<PsdEngine>(clock_);
  jtag_ = std::make_unique<JtagEngine>(clock_);
  for (Engine* engine : Engines()) engine->SetHost(this);
}

UpdateRun::~UpdateRun() {
  CloseLink();
  for (Engine* engine : Engines()) engine->SetHost(nullptr);
}

void UpdateRun::CloseLink() {
  if (link_) link_->Close();
}

std::array<Engine*, 4> UpdateRun::Engines() const {
  return {boot_loader_.get(), instructions_.get(), psd_.get(), jtag_.get()};
}

void UpdateRun::SendToDevice(std::string_view text) {
  step_sent_ = true;
  AnswerOwed();
  link_->SendRaw(text);
}

void UpdateRun::KeepUnreadText(std::string rest) {
  if (rest.size() != rx_buffer_.size()) step_acted_ = true;
  rx_buffer_ = std::move(rest);
}

void UpdateRun::BusyChanged(bool busy) {
  step_acted_ = true;
  engine_busy_ = busy;
  if (!busy) StepTaken();
}

void UpdateRun::Info(std::string_view text) {
  step_acted_ = true;
  ShowStatus(std::string(text));
}

void UpdateRun::ProgressStep() {
  StepTaken();
  components_.StepDone();
  Bar(ProgressLevel::kOperation).StepIt();
}

void UpdateRun::DeviceWritten() {
  StepTaken();
  device_written_ = true;
}

std::string UpdateRun::CardName() const {
  if (current_card_ == -1) return "";
  const std::string_view folder = current_card_ == kMotherboardCard.number
                                      ? kMotherboardCard.folder
                                      : kExtensionCards[static_cast<size_t>(current_card_)].folder;
  return std::string(folder.substr(0, folder.size() - 1));
}

void UpdateRun::BeginComponent() { components_.Begin(CardName(), current_line_); }

void UpdateRun::IdentityRead(std::string_view part, std::string_view value) {
  components_.Note("ID " + std::string(value));
  identity_.identities.emplace_back(part, value);
}

void UpdateRun::SetCardFolder(const std::string& dir) {
  card_folder_ = dir;
  for (Engine* engine : Engines())
    if (engine) engine->SetFolder(dir);
}

// ---------------------------------------------------------------------------------------------
// Entry points

bool UpdateRun::Start(RunSettings settings) {
  if (state_ != RunState::kIdle) return false;
  settings_ = std::move(settings);
  script_file_ = MainScriptPath(settings_);
  device_written_ = false;
  answer_owed_ = false;
  identity_ = {};
  silence_warned_ = false;
  boot_loader_reached_ = false;
  refusal_warned_ = false;
  link_failure_.reset();
  ResetEngines();
  for (Engine* engine : Engines()) engine->SetPackageRoot(settings_.base_folder);
  state_ = RunState::kStart;
  return true;
}

std::optional<uint32_t> UpdateRun::PauseLeftMs() const {
  if (const std::optional<uint32_t> left = instructions_->PauseLeftMs()) return left;
  return jtag_->PauseLeftMs();
}

void UpdateRun::Fail(RunErrorCode code, const std::string& text) { ReportRunError(code, text); }

void UpdateRun::Stop() {
  if (state_ == RunState::kIdle) return;
  components_.End(ComponentResult::kFailed, "stopped");
  link_->Close();
  state_ = RunState::kIdle;
  LeaveRun(RunEnd::kStopped);
}

void UpdateRun::Tick() {
  TimerModel& timer = timer_;
  timer.SetEnabled(false);
  WatchAnswers();
  Step();
  // A pause ends at its own time, not up to a tick later.
  if (Running()) {
    const std::optional<uint32_t> left = PauseLeftMs();
    timer.SetInterval(left && *left < kRunInterval ? std::max<uint32_t>(*left, 1) : kRunInterval);
  }
  timer.SetEnabled(true);
}

void UpdateRun::OnTextReceived() {
  std::string received;
  link_->TakeRaw(received);
  rx_buffer_ += received;
  if (rx_buffer_.size() > kMaxUnreadInput) {
    // Only the newest input is kept, so memory stays flat; the run ends at its next step.
    rx_buffer_.erase(0, rx_buffer_.size() - kMaxUnreadInput);
    input_overflowed_ = true;
  }
  // Steps never overlap: text that arrives during one is looked at by the next.
  if (in_step_) return;
  timer_.SetEnabled(false);
  if (state_ != RunState::kStart && state_ != RunState::kSynchronize && state_ != RunState::kError &&
      state_ != RunState::kCompleted)
    Step();
  timer_.SetEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// The device's silence and the link's troubles

bool UpdateRun::Running() const {
  return state_ != RunState::kIdle && state_ != RunState::kStart && state_ != RunState::kError &&
         state_ != RunState::kCompleted;
}

void UpdateRun::AnswerOwed() {
  if (answer_owed_) return;  // later sends do not move the start of the wait
  answer_owed_ = true;
  owed_since_ = NowMs();
}

void UpdateRun::WatchAnswers() {
  if (!answer_owed_ || !Running()) {
    silence_warned_ = false;
    return;
  }
  const uint32_t now = NowMs();
  // A "wait" pauses the run on purpose: the device owes nothing meanwhile.
  if (Pausing()) owed_since_ = now;
  const uint32_t limit = settings_.answer_limit_ms;
  if (limit == 0 || now - owed_since_ < limit) {
    silence_warned_ = false;
    return;
  }
  if (settings_.silence_ends_run) {
    answer_owed_ = false;
    ReportRunError(RunErrorCode::kNoAnswer, std::string(kMsgNoAnswer));
  } else if (!silence_warned_) {
    silence_warned_ = true;
    observer_.OnWarning(std::string(kMsgNoAnswer) + " for " + std::to_string((now - owed_since_) / 1000) +
                        " s");
  }
}

// Before the boot loader answers, the device may restart into it and the link may drop and come
// back: the run goes on trying. Once it has answered, a link that drops ends the run.
void UpdateRun::OnLinkTrouble(LinkTrouble trouble, const std::string& detail) {
  if (!Running()) return;
  // Someone who watches the run sees these and can stop it; with no one there they end it.
  if (trouble == LinkTrouble::kSendFailed || trouble == LinkTrouble::kPortFault) {
    const std::string text = trouble == LinkTrouble::kPortFault ? std::string(kMsgPortFault) + detail : detail;
    if (settings_.silence_ends_run)
      EndOnLinkFailure(OneLine(text));
    else if (trouble == LinkTrouble::kSendFailed)
      observer_.OnSendFailed(text);
    else
      observer_.OnWarning(text);
    return;
  }
  if (trouble == LinkTrouble::kRefused) {
    if (refusal_warned_) return;
    refusal_warned_ = true;
    observer_.OnWarning("Connection refused by " + detail + ": is the device on and listening?");
    return;
  }
  const std::string text = trouble == LinkTrouble::kWriteFailed ? std::string(kMsgWriteFailed) + detail
                                                                : std::string(kMsgDeviceClosedConnection);
  if (boot_loader_reached_) {
    EndOnLinkFailure(text);
  } else {
    observer_.OnWarning(text);
  }
}

// A send fails inside the step that sends, and that step goes on to set its next state: the
// failure takes effect once the step is over.
void UpdateRun::EndOnLinkFailure(const std::string& text) {
  if (in_step_)
    link_failure_ = text;
  else
    ReportRunError(RunErrorCode::kLinkLost, text);
}

// ---------------------------------------------------------------------------------------------
// The state machine

void UpdateRun::Step() {
  const uint32_t started = NowMs();
  for (int steps = 0; steps < kStepChainMaxSteps; ++steps) {
    const RunState before = state_;
    const int32_t script_line = script_line_;
    const int32_t card_line = card_line_;
    step_acted_ = false;
    step_sent_ = false;
    const bool was_pausing = Pausing();
    StepOnce();
    // A pause that ended tells its owner nothing, yet the next line may go at once.
    if (was_pausing && !Pausing()) step_acted_ = true;
    if (!MayStepAgain(before, script_line, card_line) || NowMs() - started >= kStepChainBudgetMs) return;
  }
}

bool UpdateRun::MayStepAgain(RunState before, int32_t script_line, int32_t card_line) const {
  // Something sent waits for its answer; a step that changed nothing waits for the device or time.
  if (step_sent_) return false;
  if (!step_acted_ && state_ == before && script_line_ == script_line && card_line_ == card_line)
    return false;
  // Only the handshake with the boot loader once it has answered, the walk through the scripts
  // and the closing steps; the device query, the "%" repeated while the boot loader is silent,
  // the completion and the error path keep their pace.
  switch (state_) {
    case RunState::kSyncWait:
      return boot_loader_->CurrentState() != BootLoaderEngine::State::kSync;
    case RunState::kNextLine:
    case RunState::kLineWait:
    case RunState::kNextCardLine:
    case RunState::kCardLineWait:
    case RunState::kBootOption:
    case RunState::kBootOptionWait:
    case RunState::kVersionWait:
    case RunState::kFinish:
    case RunState::kFinishWait:
      return true;
    default:
      return false;
  }
}

void UpdateRun::StepOnce() {
  in_step_ = true;
  if (input_overflowed_) EndOnOverflowedInput();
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
  }
  in_step_ = false;
  if (link_failure_) {
    const std::string text = std::move(*link_failure_);
    link_failure_.reset();
    if (Running()) ReportRunError(RunErrorCode::kLinkLost, text);
  }
}

void UpdateRun::EndOnOverflowedInput() {
  input_overflowed_ = false;
  rx_buffer_.clear();
  if (Running()) ReportRunError(RunErrorCode::kUnexpectedAnswer, std::string(kMsgUnexpectedAnswer));
}

void UpdateRun::EnterIdle() {
  observer_.OnIdle();
  ShowStatus(std::string(kMsgClickStart));
  ResetEngines();
  timer_.SetInterval(kIdleInterval);
}

void UpdateRun::ResetEngines() {
  for (Engine* engine : Engines()) engine->Reset();
  device_id_ = 0;
  allow_update_ = false;
  version_text_ = std::string(kDefaultVersionText);
  current_card_ = -1;
  SetCardFolder(WithTrailingSlash(settings_.base_folder));
}

void UpdateRun::ReadScriptAndOpenLink() {
  timer_.SetInterval(kRunInterval);
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(script_file_);
  if (!lines) {
    ReportRunError(RunErrorCode::kScriptNotFound, script_file_ + std::string(kMsgFileNotFound));
    return;
  }
  script_lines_ = std::move(*lines);
  if (!PackageIsSound()) return;
  link_->SetMode(LinkMode::kVariables);
  observer_.OnStarted();
  Bar(ProgressLevel::kOperation).SetPosition(0);
  Bar(ProgressLevel::kCardScript).SetPosition(0);
  Bar(ProgressLevel::kMainScript).SetPosition(0);
  Bar(ProgressLevel::kCardScript).SetMax(1);
  Bar(ProgressLevel::kMainScript).SetMax(2 + CountNonEmpty(script_lines_));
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
  device_wait_until_ = NowMs() + kDeviceWaitMs;
  state_ = RunState::kWaitDevice;
}

void UpdateRun::AwaitDeviceType() {
  // Unsigned difference: right also when the clock wraps.
  if (static_cast<int32_t>(NowMs() - device_wait_until_) >= 0) {
    ShowStatus(std::string(kMsgSwitchOnDevice));
    state_ = RunState::kSynchronize;
    return;
  }
  if (link_->DeviceCode() == kDeviceTypes[device_type_index_]) {
    StepTaken();
    ShowStatus(std::string(kMsgSynchronize));
    link_->SendValue(kUpdaterVariable, kUpdaterFirst);
    link_->SendValue(kUpdaterVariable, kUpdaterSecond);
    state_ = RunState::kSynchronize;
  } else if (device_queries_ < kMaxRepeatedQueries) {
    ++device_queries_;
    device_type_index_ = device_type_index_ >= 2 ? 0 : device_type_index_ + 1;
    state_ = RunState::kQueryDevice;
  }
}

void UpdateRun::Synchronize() {
  link_->SetMode(LinkMode::kRaw);
  // The reopening at the raw rate fails like the first opening, through the run's error path.
  if (!link_->ReopenSerial(kRawBaudRate)) {
    ReportRunError(RunErrorCode::kLinkOpenFailed, std::string(kMsgErrorOpening) + link_->Port());
    return;
  }
  boot_loader_->Claim(std::string(kInstrSync));
  if (Failing()) return;
  state_ = RunState::kSyncWait;
}

void UpdateRun::AwaitSync() {
  if (boot_loader_->Busy()) boot_loader_->Step();
  if (Failing() || engine_busy_) return;
  boot_loader_reached_ = true;
  script_line_ = 0;
  CompleteMainScriptStep();
  state_ = RunState::kNextLine;
}

void UpdateRun::SendFinish() {
  current_line_ = std::string(kInstrFinish);
  BeginComponent();
  instructions_->Claim(current_line_);
  if (Failing()) return;
  state_ = RunState::kFinishWait;
}

void UpdateRun::AwaitFinish() {
  instructions_->Step();
  if (Failing() || engine_busy_) return;
  components_.End(ComponentResult::kDone);
  state_ = RunState::kCompleted;
}

void UpdateRun::Complete() {
  rx_buffer_.clear();
  ShowStatus(std::string(kMsgProgramCompleted));
  link_->Close();
  state_ = RunState::kIdle;
  observer_.OnFinished(RunEnd::kCompleted);
  Bar(ProgressLevel::kOperation).ToMax();
  Bar(ProgressLevel::kCardScript).ToMax();
  Bar(ProgressLevel::kMainScript).ToMax();
  LeaveRun(RunEnd::kCompleted);
}

bool UpdateRun::OpenLink() {
  const ConnectionType type = settings_.link.type;
  if (link_->Open(settings_.link, kVarBaudRate)) return true;
  ReportRunError(RunErrorCode::kLinkOpenFailed, type == ConnectionType::kSerial
                                                    ? std::string(kMsgErrorOpening) + link_->Port()
                                                    : std::string(kMsgErrorOpeningLan));
  return false;
}

// A text is added only when it differs from the last line; an empty box counts as having an empty
// last line, and an empty text is never added.
void UpdateRun::AppendStatus(const std::string& text) {
  if (text.empty() || text == last_status_) return;
  last_status_ = text;
  observer_.OnStatus(text);
}

void UpdateRun::ShowStatus(const std::string& text) {
  if (std::find(kStatusDropList.begin(), kStatusDropList.end(), text) != kStatusDropList.end()) return;
  if (LowerCase(text).find(LowerCase(std::string(kStatusDropInside))) != std::string::npos) return;
  AppendStatus(text);
}

}  // namespace orbex
