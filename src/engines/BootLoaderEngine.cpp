#include "engines/BootLoaderEngine.h"

#include <optional>
#include <string>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

// The extended boot area that the verify record covers.
constexpr uint16_t kBootAreaFirst = 0x4000;
constexpr uint16_t kBootAreaLast = 0x5FFF;
// The boot loader reports its checksum 0x6000 above the value shown.
constexpr uint32_t kBootChecksumOffset = 0xA000;

bool StartsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

}  // namespace

void BootLoaderEngine::StartUpload() {
  FInstruction = TrimLeftText(std::string_view(FInstruction).substr(1));  // the "B"
  const std::string name = FInstruction.substr(0, FInstruction.find(' '));
  FRetryCount = 0;
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(folder_ + name);
  if (!lines) {
    ReportError(folder_ + FInstruction + std::string(MsgFileNotFound));
    return;
  }
  FLines = std::move(*lines);
  FChecksumText = TrimText(std::string_view(FInstruction).substr(name.size()));
  FInstruction = FChecksumText;
  // The erase acknowledgement and one more acknowledgement than the file has lines.
  SetMaxProgress(static_cast<int32_t>(FLines.size()) + 2);
  SendText("PB");
  FState = State::kPbAnswer;
}

void BootLoaderEngine::SendVerifyRecord() {
  ReportInfo(MsgVerifyChecksum);
  const std::string checksum =
      !FChecksumText.empty() ? FChecksumText
                             : hex::WordToHex(hex::HexRangeChecksum(FLines, kBootAreaFirst, kBootAreaLast));
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, checksum) + "\r\n");
  FState = State::kVerifyAnswer;
}

void BootLoaderEngine::Step() {
  switch (FState) {
    case State::kIdle:
      if (Busy()) break;
      if (FInstruction.starts_with("SYN")) {
        SetBusy();
        FDeviceTypeIndex = 0;
        FState = State::kSync;
      } else if (FInstruction.starts_with("P")) {
        // Blanks may stand between "P" and "B"; "P" and a digit is the PSD engine's.
        FInstruction = TrimText(std::string_view(FInstruction).substr(1));
        if (FInstruction.starts_with("B")) {
          SetBusy();
          FState = State::kStartUpload;
        }
      }
      break;
    case State::kStartUpload:
      StartUpload();
      break;
    case State::kPbAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        ReportInfo(MsgEraseExtendedBoot);
        FState = State::kEraseAnswer;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case State::kSync:
      SendText("%");
      FState = State::kSyncAnswer;
      break;
    case State::kSyncAnswer:
      RequestInput();
      // Nothing yet: "%" goes out again at the next step, for as long as the device is silent.
      if (input_.empty()) {
        FState = State::kSync;
        break;
      }
      // The boot loader may echo noise before its "."; everything here is drained.
      while (!input_.empty()) {
        const char c = input_[0];
        ConsumeInput(".");
        if (c == '.') {
          ReportInfo(MsgVerifyDeviceType);
          FState = State::kDeviceType;
        }
      }
      break;
    case State::kDeviceType:
      SendText(std::to_string(DeviceTypes[FDeviceTypeIndex]));
      FState = State::kTypeAnswer;
      break;
    case State::kTypeAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        FState = State::kIdentity;
      } else if (StartsWith(input_, 'X')) {
        ConsumeInput("X");
        if (FDeviceTypeIndex + 1u >= DeviceTypes.size()) {
          ReportError(MsgBadTypeOfDevice);
        } else {
          ++FDeviceTypeIndex;
          FState = State::kDeviceType;
        }
      }
      break;
    case State::kIdentity: {
      RequestInput();
      // Four digits of boot checksum, four of device ID, then ".".
      if (input_.find('.') != 8) break;
      const uint16_t checksum = hex::HexToWord(std::string_view(input_).substr(0, 4));
      ReportInfo(std::string(MsgBootChecksum) +
                 hex::WordToHex(static_cast<uint16_t>((checksum + kBootChecksumOffset) % 0x10000)));
      std::string id_text(MsgDeviceID);
      id_text.replace(id_text.find("%s"), 2, input_.substr(4, 4));
      ReportInfo(id_text);
      SetDeviceId(hex::HexToWord(std::string_view(input_).substr(4, 4)));
      ClearInput();
      FState = State::kFinish;
      break;
    }
    case State::kEraseAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        StepProgress();
        ConsumeInput(".");
        FLineIndex = 0;
        if (FLines.empty()) {
          ReportError(MsgBootFileEmpty);
          break;
        }
        ReportInfo(MsgUploadExtendedBoot);
        // Line 0 goes out here and again at the first "." of the loop, whose index is still 0.
        SendHexLine(FLines, 0);
        FState = State::kUpload;
      } else if (StartsWith(input_, 'X')) {
        ConsumeInput("X");
        ReportError(MsgErrorWhileErasing);
      }
      break;
    case State::kUpload: {
      // "." sends the next line, "R" the line last sent, as in the PSD engine.
      const UploadAnswer answer = AwaitLineAnswer(FLines, FLineIndex);
      if (answer == UploadAnswer::kDone) {
        FState = State::kVerify;
      } else if (answer == UploadAnswer::kRefused) {
        // Reported before the "X" is consumed, unlike the PSD engine.
        ReportError(MsgErrorWhileWriting);
        ConsumeInput("X");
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
        FState = State::kFinish;
      } else if (answer == UploadAnswer::kRepeat) {
        FState = State::kVerify;  // rebuilt, re-sent and reported again
      }
      break;
    }
    case State::kFinish:
      FLines.clear();
      ClearBusy();
      FState = State::kIdle;
      break;
    default:  // State::kFailed and unused values: nothing until Reset
      break;
  }
}

void BootLoaderEngine::ReportError(std::string_view text) {
  FLines.clear();
  ClearBusy();
  FState = State::kFailed;
  Engine::ReportError(text);
}

void BootLoaderEngine::Reset() {
  FLines.clear();
  Engine::Reset();
  FState = State::kIdle;
}

}  // namespace orbex
