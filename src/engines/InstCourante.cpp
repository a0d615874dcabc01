/*
 * Runs one script instruction at a time as a state machine that Step advances by one state per
 * call. An idle step matches the start of FInstruction against a keyword table and sets the engine
 * busy; later states send the command, look for the device's answer in FBufIn and, for some
 * commands, send or compare a version. No state blocks: without an answer FState stays put and the
 * next step looks again. FInstruction is cut down on the way, so later states rely on the cuts of
 * earlier ones. Success passes through INST_FINISH back to idle, while a failure stays in
 * INST_FAILED until Reset.
 */
#include "engines/InstCourante.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "engines/messages.h"
#include "hex/hex.h"

namespace orbex {

namespace {

bool StartsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// A pause in milliseconds: a signed decimal number that is not negative (an explicit "+" is
// allowed), within the signed 32-bit range.
std::optional<uint32_t> ParseWaitTime(const std::string& text) {
  const std::string_view digits = std::string_view(text).substr(text.starts_with('+') ? 1 : 0);
  // Catches both a "wait" without an argument and a lone "+".
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so a long number is refused before the 64-bit value can overflow:
    // 2147483647 passes, 2147483648 does not.
    if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

void TInstCrt::CutInstruction(size_t count) {
  // The min keeps substr from throwing when there is less text than the cut asks for, as after a
  // bare "V", where the later cut of one character meets an empty instruction.
  FInstruction = TrimText(std::string_view(FInstruction).substr(std::min(count, FInstruction.size())));
}

bool TInstCrt::Acknowledged() {
  RequestInput();
  if (StartsWith(FBufIn, ".")) {
    ConsumeInput(".");
    return true;
  }
  if (StartsWith(FBufIn, "I")) {
    ConsumeInput("I");
    // This sets INST_FAILED, and the false returned below keeps the callers from overwriting it
    // with their next state.
    ReportError(MsgInstructionUnknown);
  }
  return false;
}

void TInstCrt::AwaitAcknowledge(tInstState next) {
  if (Acknowledged()) FState = next;
}

void TInstCrt::AwaitVersionWritten() {
  RequestInput();
  if (StartsWith(FBufIn, ".")) {
    ConsumeInput(".");
    // The second of the two steps set as the maximum; the first was counted when the command
    // itself was acknowledged.
    StepProgress();
    FState = INST_FINISH;
  } else if (StartsWith(FBufIn, "X")) {
    ConsumeInput("X");
    ReportError(MsgErrorWritingVersion);
  }
}

void TInstCrt::Step() {
  switch (FState) {
    case INST_IDLE: {
      // A line that matches no keyword leaves the engine idle and not busy, which is how the owner
      // can tell it was not taken.
      if (Busy()) break;
      // Keywords in the order they are tested; "V" before "UV" and "FI" before "FY" do not clash.
      struct Keyword {
        std::string_view text;
        tInstState next;
        bool strip;  // the keyword is removed now and the arguments trimmed
      };
      static constexpr Keyword kKeywords[] = {
          {"prompt", INST_PROMPT, false},
          {"wait", INST_WAIT, false},
          {"RS", INST_RS, false},
          {"NP", INST_NP, false},
          {"FI", INST_FI, false},
          {"V", INST_V, true},
          {"T", INST_T, true},
          {"UV", INST_UV, true},
          {"FY", INST_FY, true},
          {"M", INST_M, true},
          {"OP", INST_OP, true},
      };
      for (const Keyword& k : kKeywords) {
        // Only the prefix is compared and no blank is needed after it: "M3" and "M 3" both leave
        // "3" once the keyword is cut.
        if (!StartsWith(FInstruction, k.text)) continue;
        if (k.strip) CutInstruction(k.text.size());
        SetBusy();
        FState = k.next;
        break;
      }
      break;
    }
    case INST_PROMPT:
      // The table did not strip this keyword, so its six letters are still in front of the
      // message.
      CutInstruction(6);
      ReportInfo(FInstruction);
      FState = INST_FINISH;
      break;
    case INST_WAIT: {
      CutInstruction(4);
      std::optional<uint32_t> ms = ParseWaitTime(FInstruction);
      if (!ms) {
        ReportError(std::string(MsgBadWaitTime) + FInstruction);
        break;
      }
      FWaitTime = *ms;
      // The pause is measured from here, when the argument has been parsed, not from the step that
      // took the instruction.
      FWaitStart = TickCount();
      FState = INST_WAITING;
      break;
    }
    // The comparison is strict, so even "wait 0" lasts until the tick count has moved on. Across a
    // wrap, a start of 0xFFFFFFF0 and a count of 0x10 give 0x20, or 32 ms passed.
    case INST_WAITING:
      // Unsigned difference: stays right when the tick count wraps.
      if (TickCount() - FWaitStart > FWaitTime) FState = INST_FINISH;
      break;
    case INST_RS:
      ReportInfo(MsgReset);
      SendText("RS");
      FState = INST_RS_ANSWER;
      break;
    case INST_RS_ANSWER:
      AwaitAcknowledge(INST_FINISH);
      break;
    case INST_NP:
      SendText("NP");
      FState = INST_NP_ANSWER;
      break;
    case INST_NP_ANSWER:
      AwaitAcknowledge(INST_FINISH);
      break;
    case INST_FINISH:
      ClearBusy();
      FState = INST_IDLE;
      break;
    case INST_FI:
      SendText("FI");
      FState = INST_FI_ANSWER;
      break;
    case INST_FI_ANSWER:
      AwaitAcknowledge(INST_FINISH);
      break;
    case INST_V:
      // The component character goes out as written, whatever it is.
      SendText("V" + FInstruction.substr(0, 1));
      FState = INST_V_ANSWER;
      break;
    case INST_V_ANSWER:
      if (Acknowledged()) {
        // The component character had to stay until now because INST_V sends it. With "V3 0102",
        // "V3" goes out first, this cut leaves "0102", and that is sent as the version.
        CutInstruction(1);
        SetMaxProgress(2);
        StepProgress();
        SendText(FInstruction);
        FState = INST_V_VERSION_ANSWER;
      }
      break;
    case INST_V_VERSION_ANSWER:
      AwaitVersionWritten();
      break;
    case INST_T:
      // Read before INST_T_ANSWER cuts the character away; the number is kept for OnVersionSame.
      FComponent = FInstruction.empty() ? 0 : hex::HexValue(FInstruction[0]);
      SendText("T" + FInstruction.substr(0, 1));
      FState = INST_T_ANSWER;
      break;
    case INST_T_ANSWER:
      if (Acknowledged()) {
        CutInstruction(1);
        SetMaxProgress(2);
        StepProgress();
        FState = INST_T_VERSION;
      }
      break;
    // The expected version is what remains of the instruction, and it must match all four
    // characters: "0102" matches a received "0102.", while an expected "102" cannot match.
    case INST_T_VERSION:
      RequestInput();
      // The version is four characters in front of a "."; any other length is never taken.
      if (FBufIn.find('.') == 4) {
        // A different version is no error: the instruction completes without the event.
        if (FBufIn.compare(0, 4, FInstruction) == 0 && OnVersionSame) OnVersionSame(this, FComponent);
        ClearInput();
        StepProgress();
        FState = INST_FINISH;
      } else if (StartsWith(FBufIn, "X")) {
        ConsumeInput("X");
        ReportError(MsgErrorReadingVersion);
      }
      break;
    case INST_UV:
      SendText("UV");
      FState = INST_UV_ANSWER;
      break;
    case INST_UV_ANSWER:
      if (Acknowledged()) {
        FInstruction = TrimText(FInstruction);
        SetMaxProgress(2);
        StepProgress();
        SendText(FInstruction);
        FState = INST_UV_VERSION_ANSWER;
      }
      break;
    case INST_UV_VERSION_ANSWER:
      AwaitVersionWritten();
      break;
    case INST_FY:
      ReportInfo(MsgStarting);
      SendText("FY");
      FState = INST_FY_ANSWER;
      break;
    case INST_FY_ANSWER:
      AwaitAcknowledge(INST_FINISH);
      break;
    case INST_M: {
      // Checked before anything is sent, so a bad card number never reaches the device; the digit
      // test also keeps FCard within 0 to 9.
      if (FInstruction.empty() || FInstruction[0] < '0' || FInstruction[0] > '9') {
        ReportError(std::string(MsgBadCardNumber) + FInstruction);
        break;
      }
      const std::string card = FInstruction.substr(0, 1);
      FCard = FInstruction[0] - '0';
      ReportInfo(std::string(MsgPingCard) + card);
      SendText("M" + card);
      CutInstruction(1);
      FState = INST_M_ANSWER;
      break;
    }
    case INST_M_ANSWER:
      RequestInput();
      // A failed ping is no error: the owner skips the card and the script goes on.
      if (StartsWith(FBufIn, ".")) {
        ConsumeInput(".");
        ReportInfo(MsgPingOK);
        if (OnCardReady) OnCardReady(this, FCard);
        FState = INST_FINISH;
      } else if (StartsWith(FBufIn, "X") || StartsWith(FBufIn, "I")) {
        ConsumeInput("X");
        ReportInfo(MsgPingError);
        if (OnCardError) OnCardError(this, FCard);
        FState = INST_FINISH;
      }
      break;
    case INST_OP:
      // Set as the command goes out, whereas "V", "T" and "UV" set it only after the
      // acknowledgement.
      SetMaxProgress(2);
      SendText("OP");
      FState = INST_OP_ANSWER;
      break;
    case INST_OP_ANSWER:
      if (Acknowledged()) {
        FInstruction = TrimText(FInstruction);
        StepProgress();
        SendText(FInstruction);
        FState = INST_OP_VERSION_ANSWER;
      }
      break;
    case INST_OP_VERSION_ANSWER:
      AwaitVersionWritten();
      break;
    default:  // INST_FAILED and unused values: nothing until Reset
      break;
  }
}

void TInstCrt::ReportError(std::string_view text) {
  // Busy and the state are settled before the base class gets the text, so whatever it does with
  // the error finds the engine already stopped in INST_FAILED.
  ClearBusy();
  FState = INST_FAILED;
  TGestionnaire::ReportError(text);
}

void TInstCrt::Reset() {
  TGestionnaire::Reset();
  FState = INST_IDLE;
}

}  // namespace orbex
