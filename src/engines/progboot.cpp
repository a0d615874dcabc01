#include "engines/progboot.h"

#include <optional>
#include <string>

#include "engines/messages.h"
#include "hex/hex.h"
#include "hex/textfile.h"

namespace orbex {

namespace {

// The extended boot area that the verify record covers.
constexpr uint16_t kBootAreaFirst = 0x4000;
constexpr uint16_t kBootAreaLast = 0x5FFF;
// The boot loader reports its checksum 0x6000 above the value shown.
constexpr uint32_t kBootChecksumOffset = 0xA000;

bool StartsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

}  // namespace

void TProgBoot::StartUpload() {
  FInstruction = TrimLeftText(std::string_view(FInstruction).substr(1));  // the "B"
  const std::string name = FInstruction.substr(0, FInstruction.find(' '));
  FRetryCount = 0;
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(FWorkDir + name);
  if (!lines) {
    ReportError(FWorkDir + FInstruction + std::string(MsgFileNotFound));
    return;
  }
  FLines = std::move(*lines);
  FChecksumText = TrimText(std::string_view(FInstruction).substr(name.size()));
  FInstruction = FChecksumText;
  // The erase acknowledgement and one more acknowledgement than the file has lines.
  SetMaxProgress(static_cast<int32_t>(FLines.size()) + 2);
  SendText("PB");
  FState = BOOT_PB_ANSWER;
}

void TProgBoot::SendVerifyRecord() {
  ReportInfo(MsgVerifyChecksum);
  const std::string checksum =
      !FChecksumText.empty() ? FChecksumText
                             : hex::WordToHex(hex::HexRangeChecksum(FLines, kBootAreaFirst, kBootAreaLast));
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, checksum) + "\r\n");
  FState = BOOT_VERIFY_ANSWER;
}

void TProgBoot::Step() {
  switch (FState) {
    case BOOT_IDLE:
      if (Busy()) break;
      if (FInstruction.starts_with("SYN")) {
        SetBusy();
        FDeviceTypeIndex = 0;
        FState = BOOT_SYNC;
      } else if (FInstruction.starts_with("P")) {
        // Blanks may stand between "P" and "B"; "P" and a digit is the PSD engine's.
        FInstruction = TrimText(std::string_view(FInstruction).substr(1));
        if (FInstruction.starts_with("B")) {
          SetBusy();
          FState = BOOT_START_UPLOAD;
        }
      }
      break;
    case BOOT_START_UPLOAD:
      StartUpload();
      break;
    case BOOT_PB_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ConsumeInput(".");
        ReportInfo(MsgEraseExtendedBoot);
        FState = BOOT_ERASE_ANSWER;
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case BOOT_SYNC:
      SendText("%");
      FState = BOOT_SYNC_ANSWER;
      break;
    case BOOT_SYNC_ANSWER:
      RequestInput();
      // Nothing yet: "%" goes out again at the next step, for as long as the device is silent.
      if (FBufIn.empty()) {
        FState = BOOT_SYNC;
        break;
      }
      // The boot loader may echo noise before its "."; everything here is drained.
      while (!FBufIn.empty()) {
        const char c = FBufIn[0];
        ConsumeInput(".");
        if (c == '.') {
          ReportInfo(MsgVerifyDeviceType);
          FState = BOOT_DEVICE_TYPE;
        }
      }
      break;
    case BOOT_DEVICE_TYPE:
      SendText(std::to_string(DeviceTypes[FDeviceTypeIndex]));
      FState = BOOT_TYPE_ANSWER;
      break;
    case BOOT_TYPE_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ConsumeInput(".");
        FState = BOOT_IDENTITY;
      } else if (StartsWith(FBufIn, 'X')) {
        ConsumeInput("X");
        if (FDeviceTypeIndex + 1u >= DeviceTypes.size()) {
          ReportError(MsgBadTypeOfDevice);
        } else {
          ++FDeviceTypeIndex;
          FState = BOOT_DEVICE_TYPE;
        }
      }
      break;
    case BOOT_IDENTITY: {
      RequestInput();
      // Four digits of boot checksum, four of device ID, then ".".
      if (FBufIn.find('.') != 8) break;
      const uint16_t checksum = hex::HexToWord(std::string_view(FBufIn).substr(0, 4));
      ReportInfo(std::string(MsgBootChecksum) +
                 hex::WordToHex(static_cast<uint16_t>((checksum + kBootChecksumOffset) % 0x10000)));
      std::string id_text(MsgDeviceID);
      id_text.replace(id_text.find("%s"), 2, FBufIn.substr(4, 4));
      ReportInfo(id_text);
      SetDeviceID(hex::HexToWord(std::string_view(FBufIn).substr(4, 4)));
      ClearInput();
      FState = BOOT_FINISH;
      break;
    }
    case BOOT_ERASE_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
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
        FState = BOOT_UPLOAD;
      } else if (StartsWith(FBufIn, 'X')) {
        ConsumeInput("X");
        ReportError(MsgErrorWhileErasing);
      }
      break;
    case BOOT_UPLOAD: {
      // "." sends the next line, "R" the line last sent, as in the PSD engine.
      const tUploadAnswer answer = AwaitLineAnswer(FLines, FLineIndex);
      if (answer == UPLOAD_DONE) {
        FState = BOOT_VERIFY;
      } else if (answer == UPLOAD_REFUSED) {
        // Reported before the "X" is consumed, unlike the PSD engine.
        ReportError(MsgErrorWhileWriting);
        ConsumeInput("X");
      }
      break;
    }
    case BOOT_VERIFY:
      SendVerifyRecord();
      break;
    case BOOT_VERIFY_ANSWER: {
      // "X" fails with "Checksum Error"; "R" counts on from the upload's repeats.
      const tUploadAnswer answer = AwaitVerifyAnswer();
      if (answer == UPLOAD_DONE) {
        FState = BOOT_FINISH;
      } else if (answer == UPLOAD_REPEAT) {
        FState = BOOT_VERIFY;  // rebuilt, re-sent and reported again
      }
      break;
    }
    case BOOT_FINISH:
      FLines.clear();
      ClearBusy();
      FState = BOOT_IDLE;
      break;
    default:  // BOOT_FAILED and unused values: nothing until Reset
      break;
  }
}

void TProgBoot::ReportError(std::string_view text) {
  FLines.clear();
  ClearBusy();
  FState = BOOT_FAILED;
  TGestionnaire::ReportError(text);
}

void TProgBoot::Reset() {
  FLines.clear();
  TGestionnaire::Reset();
  FState = BOOT_IDLE;
}

}  // namespace orbex
