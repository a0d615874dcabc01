#include "engines/InstructionEngine.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

// A pause in milliseconds: a signed decimal number that is not negative (an explicit "+" is
// allowed), within the signed 32-bit range.
std::optional<uint32_t> ParseWaitTime(const std::string& text) {
  const std::string_view digits = std::string_view(text).substr(text.starts_with('+') ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

struct InstructionEngine::Keyword {
  std::string_view text;
  State next;
  bool strip = false;  // the keyword is cut now and the arguments trimmed
  // A plain command: the info reported as it goes out.
  std::string_view info = {};
  // A version command: "V" sends the component character with the command and cuts it from the
  // version; "OP" sets the operation bar as the command goes out, the others when it is acknowledged.
  bool component = false;
  bool bar_first = false;
};

namespace {

using Keyword = InstructionEngine::Keyword;
using State = InstructionState;

// In the order they are tested; "V" before "UV" and "FI" before "FY" do not clash.
constexpr Keyword kKeywords[] = {
    {.text = "prompt", .next = State::kPrompt},
    {.text = "wait", .next = State::kWait},
    {.text = "RS", .next = State::kCommand, .info = kMsgReset},
    {.text = "NP", .next = State::kCommand},
    {.text = "FI", .next = State::kCommand},
    {.text = "V", .next = State::kVersionCommand, .strip = true, .component = true},
    {.text = "T", .next = State::kVersionQuery, .strip = true},
    {.text = "UV", .next = State::kVersionCommand, .strip = true},
    {.text = "FY", .next = State::kCommand, .strip = true, .info = kMsgStarting},
    {.text = "M", .next = State::kPing, .strip = true},
    {.text = "OP", .next = State::kVersionCommand, .strip = true, .bar_first = true},
};

}  // namespace

void InstructionEngine::Step() {
  switch (state_) {
    case State::kIdle:
      if (!Busy()) TakeInstruction();
      break;
    case State::kPrompt:
      ShowPrompt();
      break;
    case State::kWait:
      StartWait();
      break;
    case State::kWaiting:
      AwaitWaitEnd();
      break;
    case State::kCommand:
      SendCommand();
      break;
    case State::kCommandAnswer:
      if (Acknowledged()) state_ = State::kFinish;
      break;
    case State::kVersionCommand:
      SendVersionCommand();
      break;
    case State::kVersionCommandAnswer:
      SendVersionText();
      break;
    case State::kVersionWritten:
      AwaitVersionWritten();
      break;
    case State::kVersionQuery:
      SendVersionQuery();
      break;
    case State::kVersionQueryAnswer:
      AwaitVersionQueryAnswer();
      break;
    case State::kVersionReply:
      ReadVersionReply();
      break;
    case State::kPing:
      PingCard();
      break;
    case State::kPingAnswer:
      AwaitPingAnswer();
      break;
    case State::kFinish:
      Finish();
      break;
    case State::kFailed:  // nothing until Reset
      break;
  }
}

void InstructionEngine::TakeInstruction() {
  for (const Keyword& k : kKeywords) {
    if (!instruction_.starts_with(k.text)) continue;
    if (k.strip) CutInstruction(k.text.size());
    SetBusy();
    keyword_ = &k;
    state_ = k.next;
    return;
  }
}

void InstructionEngine::CutInstruction(size_t count) {
  instruction_ = TrimText(std::string_view(instruction_).substr(std::min(count, instruction_.size())));
}

std::optional<uint32_t> InstructionEngine::PauseLeftMs() const {
  if (state_ != State::kWaiting) return std::nullopt;
  // The wait ends once more than its time has passed.
  const uint32_t passed = NowMs() - wait_start_;
  return passed > wait_time_ ? 0 : wait_time_ + 1 - passed;
}

void InstructionEngine::SendCommand() {
  if (!keyword_->info.empty()) ReportInfo(keyword_->info);
  SendText(keyword_->text);
  state_ = State::kCommandAnswer;
}

void InstructionEngine::ShowPrompt() {
  CutInstruction(6);
  ReportInfo(instruction_);
  state_ = State::kFinish;
}

void InstructionEngine::StartWait() {
  CutInstruction(4);
  std::optional<uint32_t> ms = ParseWaitTime(instruction_);
  if (!ms) {
    ReportError(std::string(kMsgBadWaitTime) + instruction_);
    return;
  }
  wait_time_ = *ms;
  wait_start_ = NowMs();
  state_ = State::kWaiting;
}

void InstructionEngine::AwaitWaitEnd() {
  // Unsigned difference: stays right when the clock wraps.
  if (NowMs() - wait_start_ > wait_time_) state_ = State::kFinish;
}

void InstructionEngine::SendVersionCommand() {
  if (keyword_->bar_first) SetMaxProgress(2);
  // The component character goes out as written, whatever it is.
  version_command_ = keyword_->component ? "V" + instruction_.substr(0, 1) : std::string(keyword_->text);
  SendText(version_command_);
  state_ = State::kVersionCommandAnswer;
}

void InstructionEngine::SendVersionText() {
  if (!Acknowledged()) return;
  CutInstruction(keyword_->component ? 1 : 0);
  if (!keyword_->bar_first) SetMaxProgress(2);
  StepProgress();
  version_sent_ = instruction_;
  SendText(instruction_);
  state_ = State::kVersionWritten;
}

void InstructionEngine::AwaitVersionWritten() {
  RequestInput();
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    StepProgress();
    if (host_) host_->VersionWritten(version_command_, version_sent_);
    state_ = State::kFinish;
  } else if (input_.starts_with('X')) {
    ConsumeInput("X");
    ReportError(kMsgErrorWritingVersion);
  }
}

void InstructionEngine::SendVersionQuery() {
  component_ = instruction_.empty() ? 0 : hex::HexValue(instruction_[0]);
  SendText("T" + instruction_.substr(0, 1));
  state_ = State::kVersionQueryAnswer;
}

void InstructionEngine::AwaitVersionQueryAnswer() {
  if (!Acknowledged()) return;
  CutInstruction(1);
  SetMaxProgress(2);
  StepProgress();
  state_ = State::kVersionReply;
}

void InstructionEngine::ReadVersionReply() {
  RequestInput();
  // The version is four characters in front of a "."; any other length is never taken.
  if (input_.find('.') == 4) {
    // A different version is no error: the instruction completes all the same.
    if (host_) host_->VersionRead(component_, input_.substr(0, 4), input_.compare(0, 4, instruction_) == 0);
    ClearInput();
    StepProgress();
    state_ = State::kFinish;
  } else if (input_.starts_with('X')) {
    ConsumeInput("X");
    ReportError(kMsgErrorReadingVersion);
  }
}

void InstructionEngine::PingCard() {
  if (instruction_.empty() || instruction_[0] < '0' || instruction_[0] > '9') {
    ReportError(std::string(kMsgBadCardNumber) + instruction_);
    return;
  }
  const std::string card = instruction_.substr(0, 1);
  card_ = instruction_[0] - '0';
  ReportInfo(std::string(kMsgPingCard) + card);
  SendText("M" + card);
  CutInstruction(1);
  state_ = State::kPingAnswer;
}

void InstructionEngine::AwaitPingAnswer() {
  RequestInput();
  // A failed ping is no error: the owner skips the card and the script goes on.
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    ReportInfo(kMsgPingOk);
    if (host_) host_->CardAnswered(card_, true);
    state_ = State::kFinish;
  } else if (input_.starts_with('X') || input_.starts_with('I')) {
    ConsumeInput("X");
    ReportInfo(kMsgPingError);
    if (host_) host_->CardAnswered(card_, false);
    state_ = State::kFinish;
  }
}

}  // namespace orbex
