/*
 * Drives a card's PSD commands as a state machine, where a call of Step does the work of the one
 * state held in FState. From idle, Claim takes an instruction, keeps its bank in FBank and picks
 * the first state of one of three paths. Programming runs through erase, upload and verify with
 * the file's lines in FLines; identification and the F command are short exchanges. The answer
 * states poll for input and stay put until an answer they know arrives. Success ends in
 * PSD_FINISH, which returns to idle, while an error other than a refused update holds the engine
 * in PSD_FAILED until Reset.
 */
#include "engines/progpsd.h"

#include <optional>
#include <string>

#include "engines/messages.h"
#include "hex/hex.h"
#include "hex/textfile.h"

namespace orbex {

namespace {

// Bank 0 is verified over the lower half of the 64 KB image, every other bank over the upper half.
constexpr uint16_t kLowerHalfFirst = 0x0000;
constexpr uint16_t kLowerHalfLast = 0x7FFF;
constexpr uint16_t kUpperHalfFirst = 0x8000;
constexpr uint16_t kUpperHalfLast = 0xFFFF;

bool StartsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

}  // namespace

// For "P3 abc.hex" the letter is cut off, FBank becomes 3 and FInstruction is left as "3 abc.hex",
// the form StartProgram relies on. Without a digit 0 to 7 the state stays idle and SetBusy is not
// called, yet the result is still true, so Step tries no other letter in that call.
bool TProgPsd::Claim(char letter, tPsdState next) {
  if (!StartsWith(FInstruction, letter)) return false;
  FInstruction = TrimText(std::string_view(FInstruction).substr(1));
  if (!FInstruction.empty() && FInstruction[0] >= '0' && FInstruction[0] <= '7') {
    SetBusy();
    FBank = static_cast<uint32_t>(hex::HexValue(FInstruction[0]));
    FState = next;
  }
  return true;
}

std::string TProgPsd::BankDigit() const { return std::string(1, hex::HexDigit(static_cast<int32_t>(FBank))); }

void TProgPsd::StartProgram() {
  if (!UpdateAllowed()) {
    ReportError(MsgUpdateNotAllowed);
    // Not the failed state: a further step would only finish the instruction.
    FState = PSD_FINISH;
    return;
  }
  // Claim left the bank digit in front: "3 abc.hex" gives "abc.hex".
  const std::string name = TrimText(std::string_view(FInstruction).substr(1));
  // Zeroed once for the whole run, not again before the verify, whose repeats add to those of the
  // upload.
  FRetryCount = 0;
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(FWorkDir + name);
  if (!lines) {
    ReportError(FWorkDir + name + std::string(MsgFileNotFound));
    return;
  }
  FLines = std::move(*lines);
  SendText("P" + BankDigit());
  FState = PSD_PROGRAM_ANSWER;
}

void TProgPsd::SendVerifyRecord() {
  ReportInfo(std::string(MsgVerifyBank) + BankDigit());
  const uint16_t sum = FBank == 0 ? hex::HexRangeChecksum(FLines, kLowerHalfFirst, kLowerHalfLast)
                                  : hex::HexRangeChecksum(FLines, kUpperHalfFirst, kUpperHalfLast);
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, hex::WordToHex(sum)) + "\r\n");
  FState = PSD_VERIFY_ANSWER;
}

void TProgPsd::Step() {
  switch (FState) {
    case PSD_IDLE:
      if (Busy()) break;
      if (!Claim('P', PSD_START_PROGRAM) && !Claim('D', PSD_IDENTIFY)) Claim('F', PSD_COMMAND_F);
      break;
    case PSD_START_PROGRAM:
      StartProgram();
      break;
    case PSD_PROGRAM_ANSWER:
      RequestInput();
      // With neither "." nor "I" in front, nothing is consumed and the state stays, so the next
      // Step asks for input again.
      if (StartsWith(FBufIn, '.')) {
        ConsumeInput(".");
        ReportInfo(std::string(MsgEraseBank) + BankDigit());
        FState = PSD_ERASE_ANSWER;
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case PSD_ERASE_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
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
        FState = PSD_UPLOAD;
      } else if (StartsWith(FBufIn, 'X')) {
        ConsumeInput("X");
        ReportError(MsgErrorWhileErasing);
      }
      break;
    case PSD_UPLOAD: {
      // "." sends the next line, "R" the line last sent, as in the boot loader engine.
      const tUploadAnswer answer = AwaitLineAnswer(FLines, FLineIndex);
      if (answer == UPLOAD_DONE) {
        FState = PSD_VERIFY;
      } else if (answer == UPLOAD_REFUSED) {
        // Consumed before the error is reported, unlike the boot loader engine.
        ConsumeInput("X");
        ReportError(MsgErrorWhileWriting);
      }
      break;
    }
    case PSD_VERIFY:
      SendVerifyRecord();
      break;
    case PSD_VERIFY_ANSWER: {
      // "X" fails with "Checksum Error"; "R" counts on from the upload's repeats.
      const tUploadAnswer answer = AwaitVerifyAnswer();
      if (answer == UPLOAD_DONE) {
        ClearInput();
        FState = PSD_FINISH;
      } else if (answer == UPLOAD_REPEAT) {
        FState = PSD_VERIFY;  // sent again, with "Verify Bank" again
      }
      break;
    }
    case PSD_IDENTIFY:
      SendText("D" + BankDigit());
      FState = PSD_IDENTIFY_ANSWER;
      break;
    case PSD_IDENTIFY_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ReportInfo(MsgExtractMcuId);
        ConsumeInput(".");
        FState = PSD_IDENTIFICATION;
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case PSD_IDENTIFICATION:
      RequestInput();
      // Two identification characters, then ".".
      if (FBufIn.find('.') != 2) break;
      ReportInfo(std::string(MsgIdNumber) + FBufIn.substr(0, 2));
      ClearInput();
      FState = PSD_FINISH;
      break;
    case PSD_COMMAND_F:
      SendText("F" + BankDigit());
      FState = PSD_COMMAND_F_ANSWER;
      break;
    case PSD_COMMAND_F_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ConsumeInput(".");
        FState = PSD_FINISH;
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case PSD_FINISH:
      FLines.clear();
      ClearBusy();
      FState = PSD_IDLE;
      break;
    default:  // PSD_FAILED and unused values: nothing until Reset
      break;
  }
}

// The state is set here, so a caller that wants another one must assign it after this call, as
// StartProgram does. The text must not point into FLines, which is emptied before the text is
// passed on.
void TProgPsd::ReportError(std::string_view text) {
  FLines.clear();
  ClearBusy();
  FState = PSD_FAILED;
  TGestionnaire::ReportError(text);
}

// FBank and FLineIndex may keep old values, since Claim and the erase answer set them again before
// they are used.
void TProgPsd::Reset() {
  FLines.clear();
  TGestionnaire::Reset();
  FState = PSD_IDLE;
}

}  // namespace orbex
