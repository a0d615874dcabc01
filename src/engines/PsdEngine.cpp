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
  if (!StartsWith(instruction_, letter)) return false;
  instruction_ = TrimText(std::string_view(instruction_).substr(1));
  if (!instruction_.empty() && instruction_[0] >= '0' && instruction_[0] <= '7') {
    SetBusy();
    bank_ = static_cast<uint32_t>(hex::HexValue(instruction_[0]));
    state_ = next;
  }
  return true;
}

std::string PsdEngine::BankDigit() const {
  return std::string(1, hex::HexDigit(static_cast<int32_t>(bank_)));
}

void PsdEngine::StartProgram() {
  if (!UpdateAllowed()) {
    ReportError(kMsgUpdateNotAllowed);
    // Not the failed state: a further step would only finish the instruction.
    state_ = State::kFinish;
    return;
  }
  const std::string name = TrimText(std::string_view(instruction_).substr(1));
  retry_count_ = 0;
  std::optional<std::vector<std::string>> lines = ReadHexFile(name, name);
  if (!lines) return;
  lines_ = std::move(*lines);
  if (host_) host_->UploadSize(ImageDataBytes(lines_));
  SendText("P" + BankDigit());
  state_ = State::kProgramAnswer;
}

void PsdEngine::SendVerifyRecord() {
  ReportInfo(std::string(kMsgVerifyBank) + BankDigit());
  const uint16_t sum = bank_ == 0 ? hex::HexRangeChecksum(lines_, kLowerHalfFirst, kLowerHalfLast)
                                  : hex::HexRangeChecksum(lines_, kUpperHalfFirst, kUpperHalfLast);
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, hex::WordToHex(sum)) + "\r\n");
  state_ = State::kVerifyAnswer;
}

void PsdEngine::Step() {
  switch (state_) {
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
        ReportInfo(std::string(kMsgEraseBank) + BankDigit());
        state_ = State::kEraseAnswer;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(kMsgInstructionUnknown);
      }
      break;
    case State::kEraseAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ReportDeviceWritten();
        ConsumeInput(".");
        line_index_ = 0;
        // One acknowledgement more than the file has lines: line 0 goes out twice.
        SetMaxProgress(static_cast<int32_t>(lines_.size()) + 1);
        if (lines_.empty()) {
          ReportError(kMsgKeybFileEmpty);
          break;
        }
        ReportInfo(std::string(kMsgUploadBank) + BankDigit());
        SendHexLine(lines_, 0);
        state_ = State::kUpload;
      } else if (StartsWith(input_, 'X')) {
        ConsumeInput("X");
        ReportError(kMsgErrorWhileErasing);
      }
      break;
    case State::kUpload: {
      // "." sends the next line, "R" the line last sent, as in the boot loader engine.
      const UploadAnswer answer = AwaitLineAnswer(lines_, line_index_);
      if (answer == UploadAnswer::kDone) {
        state_ = State::kVerify;
      } else if (answer == UploadAnswer::kRefused) {
        // Consumed before the error is reported, unlike the boot loader engine.
        ConsumeInput("X");
        ReportError(kMsgErrorWhileWriting);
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
        state_ = State::kFinish;
      } else if (answer == UploadAnswer::kRepeat) {
        state_ = State::kVerify;  // sent again, with "Verify Bank" again
      }
      break;
    }
    case State::kIdentify:
      SendText("D" + BankDigit());
      state_ = State::kIdentifyAnswer;
      break;
    case State::kIdentifyAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ReportInfo(kMsgExtractMcuId);
        ConsumeInput(".");
        state_ = State::kIdentification;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(kMsgInstructionUnknown);
      }
      break;
    case State::kIdentification:
      RequestInput();
      // Two identification characters, then ".".
      if (input_.find('.') != 2) break;
      ReportInfo(std::string(kMsgIdNumber) + input_.substr(0, 2));
      if (host_) host_->IdentityRead("PSD " + BankDigit(), input_.substr(0, 2));
      ClearInput();
      state_ = State::kFinish;
      break;
    case State::kCommandF:
      SendText("F" + BankDigit());
      state_ = State::kCommandFAnswer;
      break;
    case State::kCommandFAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        state_ = State::kFinish;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(kMsgInstructionUnknown);
      }
      break;
    case State::kFinish:
      lines_.clear();
      ClearBusy();
      state_ = State::kIdle;
      break;
    default:  // State::kFailed and unused values: nothing until Reset
      break;
  }
}

void PsdEngine::ReportError(std::string_view text) {
  lines_.clear();
  ClearBusy();
  state_ = State::kFailed;
  Engine::ReportError(text);
}

void PsdEngine::Reset() {
  lines_.clear();
  Engine::Reset();
  state_ = State::kIdle;
}

}  // namespace orbex
