/*
 * Carries one update run through its states, a timer tick at a time. Start clears what the last
 * run left and sets the first state. Each Tick then takes a step, and the step's handler leaves in
 * state_ where the next one goes on: package and link, device query, synchronizing with the boot
 * loader, script lines, finish, completion. The engines talk to the device with the run as their
 * host, calling back to send text, return unread input and report when they are busy. Handlers
 * check Failing() after engine work and return at once, so that they do not overwrite the state an
 * error has left.
 */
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
constexpr uint32_t kRawBaudRate = 57600;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The link, the bars and the engines all keep pointers or callbacks to this object, so it must
// stay at one address for its whole life.
UpdateRun::UpdateRun(TransportFactory& transports, UpdateRunObserver& observer, const Clock& clock)
    : observer_(observer),
      components_([this] { return NowMs(); },
                  [this](const ComponentReport& report) {
                    RecordComponent(report);
                    observer_.OnComponent(report);
                  }),
      clock_(clock) {
  link_ = std::make_unique<DeviceLink>(transports);
  link_->on_text_received = [this] { OnTextReceived(); };
  link_->on_text_sent = [this] {
    step_sent_ = true;
    WaitBegins();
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

// Closing the link may still report, so it comes first, while the engines are attached. Detaching
// them afterwards keeps them from calling into a run that is going away.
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
  WaitBegins();
  link_->SendRaw(text);
}

// Only the size is compared: an engine that returns 12 of 12 bytes has done nothing, one that
// returns 8 of 12 has taken input and so has acted.
void UpdateRun::KeepUnreadText(std::string rest) {
  if (rest.size() != rx_buffer_.size()) step_acted_ = true;
  rx_buffer_ = std::move(rest);
}

// AwaitSync and AwaitFinish go on only once this flag is false. Only the end of the work counts as
// a step taken, not its beginning.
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
  ProgressBarModel& bar = Bar(ProgressLevel::kOperation);
  bar.StepIt();
  // The bar has already moved, so this step is included: at 10 of 40, a quarter of the line's
  // weight is done. A maximum of 0 would divide by zero.
  if (bar.Max() > 0) work_.Partial(line_weight_, static_cast<double>(bar.Position()) / bar.Max());
  ReportWork();
}

void UpdateRun::DeviceWritten() {
  StepTaken();
  device_written_ = true;
}

// No card (-1) gives an empty name. A number other than the motherboard's indexes kExtensionCards
// unchecked, so it must be a valid place there. The folder's last character is cut: "MB/" gives
// "MB".
std::string UpdateRun::CardName() const {
  if (current_card_ == -1) return "";
  const std::string_view folder = current_card_ == kMotherboardCard.number
                                      ? kMotherboardCard.folder
                                      : kExtensionCards[static_cast<size_t>(current_card_)].folder;
  return std::string(folder.substr(0, folder.size() - 1));
}

// Reads the current card, line and card folder, so all three must be set before the call.
void UpdateRun::BeginComponent(int32_t line_number) {
  components_.Begin(CardName(), current_line_, line_number);
  line_weight_ = LineWeight(current_line_, card_folder_);
}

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
  // A run that is going keeps its settings and state untouched. Nothing is sent here; the first
  // Tick does the work, which lets a station start several runs before any of them steps.
  if (state_ != RunState::kIdle) return false;
  settings_ = std::move(settings);
  script_file_ = MainScriptPath(settings_);
  device_written_ = false;
  device_answered_ = false;
  waiting_ = false;
  unused_bytes_ = 0;
  identity_ = {};
  silence_warned_ = false;
  silence_reported_s_ = 0;
  boot_loader_reached_ = false;
  other_udp_port_ = 0;
  refusal_warned_ = false;
  refused_by_.clear();
  link_failure_.reset();
  // Must follow the new settings, since it points the engines at their base folder.
  ResetEngines();
  state_ = RunState::kStart;
  BeginRecord();
  return true;
}

// The instruction engine's pause comes first; the JTAG engine is asked only when there is none.
std::optional<uint32_t> UpdateRun::PauseLeftMs() const {
  if (const std::optional<uint32_t> left = instructions_->PauseLeftMs()) return left;
  return jtag_->PauseLeftMs();
}

void UpdateRun::Fail(RunErrorCode code, const std::string& text) { ReportRunError(code, text); }

void UpdateRun::ForgetDevice() {
  if (state_ == RunState::kIdle) device_id_ = 0;
}

// When idle this does nothing, so a run that has ended is not ended a second time.
void UpdateRun::Stop() {
  if (state_ == RunState::kIdle) return;
  components_.End(ComponentResult::kFailed, "stopped");
  link_->Close();
  state_ = RunState::kIdle;
  LeaveRun(RunEnd::kStopped);
}

void UpdateRun::Tick() {
  TimerModel& timer = timer_;
  // Off during the step, so that the timer cannot fire into a step still being taken.
  timer.SetEnabled(false);
  WatchAnswers();
  Step();
  // A pause ends at its own time, not up to a tick later.
  if (Running()) {
    const std::optional<uint32_t> left = PauseLeftMs();
    // With 4 ms of a pause left the next tick comes in 4 ms, with 25 ms left in the usual 10, and
    // with 0 left in 1.
    timer.SetInterval(left && *left < kRunInterval ? std::max<uint32_t>(*left, 1) : kRunInterval);
  }
  timer.SetEnabled(true);
}

// The input is dropped even when idle, but only a run that is going fails for it.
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
  // Comes before OnStarted and the opening of the link, so a package that fails is never announced
  // as started. It must also precede the count of script lines below.
  if (!ReadPackageOnce()) return;
  link_->SetMode(LinkMode::kVariables);
  observer_.OnStarted();
  Bar(ProgressLevel::kOperation).SetPosition(0);
  Bar(ProgressLevel::kCardScript).SetPosition(0);
  Bar(ProgressLevel::kMainScript).SetPosition(0);
  Bar(ProgressLevel::kCardScript).SetMax(1);
  // Two steps beyond the script's lines, one of them taken once the boot loader has synchronized:
  // 5 non-empty lines make a maximum of 7.
  Bar(ProgressLevel::kMainScript).SetMax(2 + CountNonEmpty(script_lines_));
  device_type_index_ = 0;
  device_queries_ = 0;
  // Set before the link is opened, so that a failed opening can change the state and have its
  // change stand.
  state_ = RunState::kQueryDevice;
  OpenLink();
}

void UpdateRun::QueryDevice() {
  script_line_ = 0;
  rx_buffer_.clear();
  FilterScript();
  link_->SendQuery(kDeviceCodeVariable);
  // Every query starts the wait afresh.
  device_wait_until_ = NowMs() + kDeviceWaitMs;
  state_ = RunState::kWaitDevice;
}

// Running out of time is no error: a run that is not watching for a device asks for it to be
// switched on and goes on to synchronize. A query sent at 4294967040 has its deadline at 244, and
// at 4294967280 the signed difference is -260, so the wait goes on.
void UpdateRun::AwaitDeviceType() {
  // Unsigned difference: right also when the clock wraps.
  if (static_cast<int32_t>(NowMs() - device_wait_until_) >= 0) {
    // No device yet: a watching run asks again.
    if (AwaitingDevice()) {
      device_type_index_ = 0;
      device_queries_ = 0;
      state_ = RunState::kQueryDevice;
      return;
    }
    ShowStatus(std::string(kMsgSwitchOnDevice));
    state_ = RunState::kSynchronize;
    return;
  }
  // The code the link holds may be the last device's: a watching run waits for an answer of its
  // own, and asks no other device type meanwhile, so that waiting never floods the link.
  if (AwaitingDevice()) return;
  if (link_->DeviceCode() == kDeviceTypes[device_type_index_]) {
    StepTaken();
    ShowStatus(std::string(kMsgSynchronize));
    link_->SendValue(kUpdaterVariable, kUpdaterFirst);
    link_->SendValue(kUpdaterVariable, kUpdaterSecond);
    state_ = RunState::kSynchronize;
  } else if (device_queries_ < kMaxRepeatedQueries) {
    // Without a match the types asked are 0, 1, 2 and 0 again; after these three repeats the last
    // query's deadline runs out.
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
  // The state is taken before and after the step because only leaving kSyncAnswer for something
  // new counts as an answer. Staying there, or falling back to kSync, does not.
  const BootLoaderEngine::State before = boot_loader_->CurrentState();
  if (boot_loader_->Busy()) boot_loader_->Step();
  // The boot loader's answer to "%" is the first thing it says that the run can use.
  const BootLoaderEngine::State after = boot_loader_->CurrentState();
  if (before == BootLoaderEngine::State::kSyncAnswer && after != BootLoaderEngine::State::kSync &&
      after != BootLoaderEngine::State::kSyncAnswer)
    StepTaken();
  if (Failing() || engine_busy_) return;
  boot_loader_reached_ = true;
  work_.Done(RunWork::kCommandWeight);
  ReportWork();
  script_line_ = 0;
  CompleteMainScriptStep();
  state_ = RunState::kNextLine;
}

void UpdateRun::SendFinish() {
  // Set first because BeginComponent records it. The finish comes from no script line, hence line
  // number 0.
  current_line_ = std::string(kInstrFinish);
  BeginComponent(0);
  instructions_->Claim(current_line_);
  if (Failing()) return;
  state_ = RunState::kFinishWait;
}

void UpdateRun::AwaitFinish() {
  instructions_->Step();
  if (Failing() || engine_busy_) return;
  // Closes the component that SendFinish began.
  ComponentDone();
  state_ = RunState::kCompleted;
}

void UpdateRun::Complete() {
  rx_buffer_.clear();
  ShowStatus(std::string(kMsgProgramCompleted));
  link_->Close();
  state_ = RunState::kIdle;
  observer_.OnFinished(RunEnd::kCompleted);
  // The bars go to their ends whatever they had counted, before LeaveRun closes the run.
  Bar(ProgressLevel::kOperation).ToMax();
  Bar(ProgressLevel::kCardScript).ToMax();
  Bar(ProgressLevel::kMainScript).ToMax();
  work_.Complete();
  ReportWork();
  LeaveRun(RunEnd::kCompleted);
}

// A text is added only when it differs from the last line; an empty box counts as having an empty
// last line, and an empty text is never added.
void UpdateRun::AppendStatus(const std::string& text) {
  if (text.empty() || text == last_status_) return;
  last_status_ = text;
  observer_.OnStatus(text);
}

// The drop list matches whole texts exactly, the second test any part of a text in either case. A
// dropped text does not become the last status, so the same text shown before and after it is
// reported once.
void UpdateRun::ShowStatus(const std::string& text) {
  if (std::find(kStatusDropList.begin(), kStatusDropList.end(), text) != kStatusDropList.end()) return;
  if (LowerCase(text).find(LowerCase(std::string(kStatusDropInside))) != std::string::npos) return;
  AppendStatus(text);
}

}  // namespace orbex
