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
  FInstruction = TrimText(std::string_view(FInstruction).substr(std::min(count, FInstruction.size())));
}

bool InstructionEngine::Acknowledged() {
  RequestInput();
  if (StartsWith(input_, ".")) {
    ConsumeInput(".");
    return true;
  }
  if (StartsWith(input_, "I")) {
    ConsumeInput("I");
    ReportError(MsgInstructionUnknown);
  }
  return false;
}

void InstructionEngine::AwaitAcknowledge(State next) {
  if (Acknowledged()) FState = next;
}

void InstructionEngine::AwaitVersionWritten() {
  RequestInput();
  if (StartsWith(input_, ".")) {
    ConsumeInput(".");
    StepProgress();
    FState = State::kFinish;
  } else if (StartsWith(input_, "X")) {
    ConsumeInput("X");
    ReportError(MsgErrorWritingVersion);
  }
}

void InstructionEngine::Step() {
  switch (FState) {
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
        if (!StartsWith(FInstruction, k.text)) continue;
        if (k.strip) CutInstruction(k.text.size());
        SetBusy();
        FState = k.next;
        break;
      }
      break;
    }
    case State::kPrompt:
      CutInstruction(6);
      ReportInfo(FInstruction);
      FState = State::kFinish;
      break;
    case State::kWait: {
      CutInstruction(4);
      std::optional<uint32_t> ms = ParseWaitTime(FInstruction);
      if (!ms) {
        ReportError(std::string(MsgBadWaitTime) + FInstruction);
        break;
      }
      FWaitTime = *ms;
      FWaitStart = TickCount();
      FState = State::kWaiting;
      break;
    }
    case State::kWaiting:
      // Unsigned difference: stays right when the tick count wraps.
      if (TickCount() - FWaitStart > FWaitTime) FState = State::kFinish;
      break;
    case State::kRs:
      ReportInfo(MsgReset);
      SendText("RS");
      FState = State::kRsAnswer;
      break;
    case State::kRsAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kNp:
      SendText("NP");
      FState = State::kNpAnswer;
      break;
    case State::kNpAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kFinish:
      ClearBusy();
      FState = State::kIdle;
      break;
    case State::kFi:
      SendText("FI");
      FState = State::kFiAnswer;
      break;
    case State::kFiAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kV:
      // The component character goes out as written, whatever it is.
      SendText("V" + FInstruction.substr(0, 1));
      FState = State::kVAnswer;
      break;
    case State::kVAnswer:
      if (Acknowledged()) {
        CutInstruction(1);
        SetMaxProgress(2);
        StepProgress();
        SendText(FInstruction);
        FState = State::kVVersionAnswer;
      }
      break;
    case State::kVVersionAnswer:
      AwaitVersionWritten();
      break;
    case State::kT:
      FComponent = FInstruction.empty() ? 0 : hex::HexValue(FInstruction[0]);
      SendText("T" + FInstruction.substr(0, 1));
      FState = State::kTAnswer;
      break;
    case State::kTAnswer:
      if (Acknowledged()) {
        CutInstruction(1);
        SetMaxProgress(2);
        StepProgress();
        FState = State::kTVersion;
      }
      break;
    case State::kTVersion:
      RequestInput();
      // The version is four characters in front of a "."; any other length is never taken.
      if (input_.find('.') == 4) {
        // A different version is no error: the instruction completes without the event.
        if (input_.compare(0, 4, FInstruction) == 0 && OnVersionSame) OnVersionSame(this, FComponent);
        ClearInput();
        StepProgress();
        FState = State::kFinish;
      } else if (StartsWith(input_, "X")) {
        ConsumeInput("X");
        ReportError(MsgErrorReadingVersion);
      }
      break;
    case State::kUv:
      SendText("UV");
      FState = State::kUvAnswer;
      break;
    case State::kUvAnswer:
      if (Acknowledged()) {
        FInstruction = TrimText(FInstruction);
        SetMaxProgress(2);
        StepProgress();
        SendText(FInstruction);
        FState = State::kUvVersionAnswer;
      }
      break;
    case State::kUvVersionAnswer:
      AwaitVersionWritten();
      break;
    case State::kFy:
      ReportInfo(MsgStarting);
      SendText("FY");
      FState = State::kFyAnswer;
      break;
    case State::kFyAnswer:
      AwaitAcknowledge(State::kFinish);
      break;
    case State::kM: {
      if (FInstruction.empty() || FInstruction[0] < '0' || FInstruction[0] > '9') {
        ReportError(std::string(MsgBadCardNumber) + FInstruction);
        break;
      }
      const std::string card = FInstruction.substr(0, 1);
      FCard = FInstruction[0] - '0';
      ReportInfo(std::string(MsgPingCard) + card);
      SendText("M" + card);
      CutInstruction(1);
      FState = State::kMAnswer;
      break;
    }
    case State::kMAnswer:
      RequestInput();
      // A failed ping is no error: the owner skips the card and the script goes on.
      if (StartsWith(input_, ".")) {
        ConsumeInput(".");
        ReportInfo(MsgPingOK);
        if (OnCardReady) OnCardReady(this, FCard);
        FState = State::kFinish;
      } else if (StartsWith(input_, "X") || StartsWith(input_, "I")) {
        ConsumeInput("X");
        ReportInfo(MsgPingError);
        if (OnCardError) OnCardError(this, FCard);
        FState = State::kFinish;
      }
      break;
    case State::kOp:
      SetMaxProgress(2);
      SendText("OP");
      FState = State::kOpAnswer;
      break;
    case State::kOpAnswer:
      if (Acknowledged()) {
        FInstruction = TrimText(FInstruction);
        StepProgress();
        SendText(FInstruction);
        FState = State::kOpVersionAnswer;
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
  FState = State::kFailed;
  Engine::ReportError(text);
}

void InstructionEngine::Reset() {
  Engine::Reset();
  FState = State::kIdle;
}

}  // namespace orbex
