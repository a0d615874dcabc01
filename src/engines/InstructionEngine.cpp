#include "engines/InstructionEngine.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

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

void InstructionEngine::CutInstruction(size_t count) {
  instruction_ = TrimText(std::string_view(instruction_).substr(std::min(count, instruction_.size())));
}

bool InstructionEngine::Acknowledged() {
  RequestInput();
  if (StartsWith(input_, ".")) {
    ConsumeInput(".");
    return true;
  }
  if (StartsWith(input_, "I")) {
    ConsumeInput("I");
    ReportError(kMsgInstructionUnknown);
  }
  return false;
}

std::optional<uint32_t> InstructionEngine::PauseLeftMs() const {
  if (state_ != State::kWaiting) return std::nullopt;
  // The wait ends once more than its time has passed.
  const uint32_t passed = tick_count() - wait_start_;
  return passed > wait_time_ ? 0 : wait_time_ + 1 - passed;
}

void InstructionEngine::AwaitAcknowledge(State next) {
  if (Acknowledged()) state_ = next;
}

void InstructionEngine::AwaitVersionWritten() {
  RequestInput();
  if (StartsWith(input_, ".")) {
    ConsumeInput(".");
    StepProgress();
    if (host_) host_->VersionWritten(version_command_, version_sent_);
    state_ = State::kFinish;
  } else if (StartsWith(input_, "X")) {
    ConsumeInput("X");
    ReportError(kMsgErrorWritingVersion);
  }
}

void InstructionEngine::Step() {
  switch (state_) {
    case State::kIdle: {
      if (Busy()) break;
      // Keywords in the order they are tested; "V" before "UV" and "FI" before "FY" do not clash.
      struct Keyword {
        std::string_view text;
        State next;
        bool strip;  // the keyword is removed now and the arguments trimmed
      };
      static constexpr Keyword kKeywords[] = {
          {"prompt", State::kPrompt, false},
          {"wait", State::kWait, false},
          {"RS", State::kRs, false},
          {"NP", State::kNp, false},
          {"FI", State::kFi, false},
          {"V", State::kV, true},
          {"T", State::kT, true},
          {"UV", State::kUv, true},
          {"FY", State::kFy, true},
          {"M", State::kM, true},
          {"OP", State::kOp, true},
      };
      for (const Keyword& k : kKeywords) {
        if (!StartsWith(instruction_, k.text)) continue;
        if (k.strip) CutInstruction(k.text.size());
        SetBusy();
        state_ = k.next;
        break;
      }
      break;
    }
    case State::kPrompt:
      CutInstruction(6);
      ReportInfo(instruction_);
      state_ = State::kFinish;
      break;
    case State::kWait: {
      CutInstruction(4);
      std::optional<uint32_t> ms = ParseWaitTime(instruction_);
      if (!ms) {
        ReportError(std::string(kMsgBadWaitTime) + instruction_);
        break;
      }
      wait_time_ = *ms;
      wait_start_ = tick_count();
      state_ = State::kWaiting;
      break;
    }
    case State::kWaiting:
      // Unsigned difference: stays right when the tick count wraps.
      if (tick_count() - wait_start_ > wait_time_) state_ = State::kFinish;
      break;
    case State::kRs:
      ReportInfo(kMsgReset);
      SendText("RS");
      state_ = State::kRsAnswer;
      break;
    case State::kRsAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kNp:
      SendText("NP");
      state_ = State::kNpAnswer;
      break;
    case State::kNpAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kFinish:
      ClearBusy();
      state_ = State::kIdle;
      break;
    case State::kFi:
      SendText("FI");
      state_ = State::kFiAnswer;
      break;
    case State::kFiAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kV:
      // The component character goes out as written, whatever it is.
      version_command_ = "V" + instruction_.substr(0, 1);
      SendText(version_command_);
      state_ = State::kVAnswer;
      break;
    case State::kVAnswer:
      if (Acknowledged()) {
        CutInstruction(1);
        SetMaxProgress(2);
        StepProgress();
        version_sent_ = instruction_;
        SendText(instruction_);
        state_ = State::kVVersionAnswer;
      }
      break;
    case State::kVVersionAnswer:
      AwaitVersionWritten();
      break;
    case State::kT:
      component_ = instruction_.empty() ? 0 : hex::HexValue(instruction_[0]);
      SendText("T" + instruction_.substr(0, 1));
      state_ = State::kTAnswer;
      break;
    case State::kTAnswer:
      if (Acknowledged()) {
        CutInstruction(1);
        SetMaxProgress(2);
        StepProgress();
        state_ = State::kTVersion;
      }
      break;
    case State::kTVersion:
      RequestInput();
      // The version is four characters in front of a "."; any other length is never taken.
      if (input_.find('.') == 4) {
        // A different version is no error: the instruction completes all the same.
        if (host_)
          host_->VersionRead(component_, input_.substr(0, 4), input_.compare(0, 4, instruction_) == 0);
        ClearInput();
        StepProgress();
        state_ = State::kFinish;
      } else if (StartsWith(input_, "X")) {
        ConsumeInput("X");
        ReportError(kMsgErrorReadingVersion);
      }
      break;
    case State::kUv:
      version_command_ = "UV";
      SendText("UV");
      state_ = State::kUvAnswer;
      break;
    case State::kUvAnswer:
      if (Acknowledged()) {
        instruction_ = TrimText(instruction_);
        SetMaxProgress(2);
        StepProgress();
        version_sent_ = instruction_;
        SendText(instruction_);
        state_ = State::kUvVersionAnswer;
      }
      break;
    case State::kUvVersionAnswer:
      AwaitVersionWritten();
      break;
    case State::kFy:
      ReportInfo(kMsgStarting);
      SendText("FY");
      state_ = State::kFyAnswer;
      break;
    case State::kFyAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kM: {
      if (instruction_.empty() || instruction_[0] < '0' || instruction_[0] > '9') {
        ReportError(std::string(kMsgBadCardNumber) + instruction_);
        break;
      }
      const std::string card = instruction_.substr(0, 1);
      card_ = instruction_[0] - '0';
      ReportInfo(std::string(kMsgPingCard) + card);
      SendText("M" + card);
      CutInstruction(1);
      state_ = State::kMAnswer;
      break;
    }
    case State::kMAnswer:
      RequestInput();
      // A failed ping is no error: the owner skips the card and the script goes on.
      if (StartsWith(input_, ".")) {
        ConsumeInput(".");
        ReportInfo(kMsgPingOk);
        if (host_) host_->CardAnswered(card_, true);
        state_ = State::kFinish;
      } else if (StartsWith(input_, "X") || StartsWith(input_, "I")) {
        ConsumeInput("X");
        ReportInfo(kMsgPingError);
        if (host_) host_->CardAnswered(card_, false);
        state_ = State::kFinish;
      }
      break;
    case State::kOp:
      SetMaxProgress(2);
      version_command_ = "OP";
      SendText("OP");
      state_ = State::kOpAnswer;
      break;
    case State::kOpAnswer:
      if (Acknowledged()) {
        instruction_ = TrimText(instruction_);
        StepProgress();
        version_sent_ = instruction_;
        SendText(instruction_);
        state_ = State::kOpVersionAnswer;
      }
      break;
    case State::kOpVersionAnswer:
      AwaitVersionWritten();
      break;
    default:  // State::kFailed and unused values: nothing until Reset
      break;
  }
}

void InstructionEngine::ReportError(std::string_view text) {
  ClearBusy();
  state_ = State::kFailed;
  Engine::ReportError(text);
}

void InstructionEngine::Reset() {
  Engine::Reset();
  state_ = State::kIdle;
}

}  // namespace orbex
