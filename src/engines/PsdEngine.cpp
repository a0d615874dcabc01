#include "engines/PsdEngine.h"

#include <optional>
#include <string>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

// Bank 0 is verified over the lower half of the 64 KB image, every other bank over the upper half.
constexpr uint16_t kLowerHalfFirst = 0x0000;
constexpr uint16_t kLowerHalfLast = 0x7FFF;
constexpr uint16_t kUpperHalfFirst = 0x8000;
constexpr uint16_t kUpperHalfLast = 0xFFFF;

bool StartsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

}  // namespace

bool PsdEngine::Claim(char letter, State next) {
  if (!StartsWith(FInstruction, letter)) return false;
  FInstruction = TrimText(std::string_view(FInstruction).substr(1));
  if (!FInstruction.empty() && FInstruction[0] >= '0' && FInstruction[0] <= '7') {
    SetBusy();
    FBank = static_cast<uint32_t>(hex::HexValue(FInstruction[0]));
    FState = next;
  }
  return true;
}

std::string PsdEngine::BankDigit() const { return std::string(1, hex::HexDigit(static_cast<int32_t>(FBank))); }

void PsdEngine::StartProgram() {
  if (!UpdateAllowed()) {
    ReportError(MsgUpdateNotAllowed);
    // Not the failed state: a further step would only finish the instruction.
    FState = State::kFinish;
    return;
  }
  const std::string name = TrimText(std::string_view(FInstruction).substr(1));
  FRetryCount = 0;
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(folder_ + name);
  if (!lines) {
    ReportError(folder_ + name + std::string(MsgFileNotFound));
    return;
  }
  FLines = std::move(*lines);
  SendText("P" + BankDigit());
  FState = State::kProgramAnswer;
}

void PsdEngine::SendVerifyRecord() {
  ReportInfo(std::string(MsgVerifyBank) + BankDigit());
  const uint16_t sum = FBank == 0 ? hex::HexRangeChecksum(FLines, kLowerHalfFirst, kLowerHalfLast)
                                  : hex::HexRangeChecksum(FLines, kUpperHalfFirst, kUpperHalfLast);
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, hex::WordToHex(sum)) + "\r\n");
  FState = State::kVerifyAnswer;
}

void PsdEngine::Step() {
  switch (FState) {
    case State::kIdle:
      if (Busy()) break;
      if (!Claim('P', State::kStartProgram) && !Claim('D', State::kIdentify)) Claim('F', State::kCommandF);
      break;
    case State::kStartProgram:
      StartProgram();
      break;
    case State::kProgramAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        ReportInfo(std::string(MsgEraseBank) + BankDigit());
        FState = State::kEraseAnswer;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case State::kEraseAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        FLineIndex = 0;
        // One acknowledgement more than the file has lines: line 0 goes out twice.
        SetMaxProgress(static_cast<int32_t>(FLines.size()) + 1);
        if (FLines.empty()) {
          ReportError(MsgKeybFileEmpty);
          break;
        }
        ReportInfo(std::string(MsgUploadBank) + BankDigit());
        SendHexLine(FLines, 0);
        FState = State::kUpload;
      } else if (StartsWith(input_, 'X')) {
        ConsumeInput("X");
        ReportError(MsgErrorWhileErasing);
      }
      break;
    case State::kUpload: {
      // "." sends the next line, "R" the line last sent, as in the boot loader engine.
      const UploadAnswer answer = AwaitLineAnswer(FLines, FLineIndex);
      if (answer == UploadAnswer::kDone) {
        FState = State::kVerify;
      } else if (answer == UploadAnswer::kRefused) {
        // Consumed before the error is reported, unlike the boot loader engine.
        ConsumeInput("X");
        ReportError(MsgErrorWhileWriting);
      }
      break;
    }
    case State::kVerify:
      SendVerifyRecord();
      break;
    case State::kVerifyAnswer: {
      // "X" fails with "Checksum Error"; "R" counts on from the upload's repeats.
      const UploadAnswer answer = AwaitVerifyAnswer();
      if (answer == UploadAnswer::kDone) {
        ClearInput();
        FState = State::kFinish;
      } else if (answer == UploadAnswer::kRepeat) {
        FState = State::kVerify;  // sent again, with "Verify Bank" again
      }
      break;
    }
    case State::kIdentify:
      SendText("D" + BankDigit());
      FState = State::kIdentifyAnswer;
      break;
    case State::kIdentifyAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ReportInfo(MsgExtractMcuId);
        ConsumeInput(".");
        FState = State::kIdentification;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case State::kIdentification:
      RequestInput();
      // Two identification characters, then ".".
      if (input_.find('.') != 2) break;
      ReportInfo(std::string(MsgIdNumber) + input_.substr(0, 2));
      ClearInput();
      FState = State::kFinish;
      break;
    case State::kCommandF:
      SendText("F" + BankDigit());
      FState = State::kCommandFAnswer;
      break;
    case State::kCommandFAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        FState = State::kFinish;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case State::kFinish:
      FLines.clear();
      ClearBusy();
      FState = State::kIdle;
      break;
    default:  // State::kFailed and unused values: nothing until Reset
      break;
  }
}

void PsdEngine::ReportError(std::string_view text) {
  FLines.clear();
  ClearBusy();
  FState = State::kFailed;
  Engine::ReportError(text);
}

void PsdEngine::Reset() {
  FLines.clear();
  Engine::Reset();
  FState = State::kIdle;
}

}  // namespace orbex
