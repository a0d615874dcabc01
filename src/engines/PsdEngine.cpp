/*
 * Drives a device bank through one instruction at a time as a state machine: each step runs the
 * handler of the current state, and a state set there takes effect on the next step. Programming
 * sends the command, waits for its acknowledgement and for the erase, uploads the file line by
 * line and ends with a checksum record. Identification and the one-step command take shorter paths
 * to the same finish. The bank taken with the instruction serves every later command, message and
 * checksum range, so it must not change before the instruction ends.
 */
#include "engines/PsdEngine.h"

#include <optional>
#include <string>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

void PsdEngine::Step() {
  switch (state_) {
    case State::kIdle:
      if (!Busy()) TakeInstruction();
      break;
    case State::kStartProgram:
      StartProgram();
      break;
    case State::kProgramAnswer:
      AwaitProgramAnswer();
      break;
    case State::kEraseAnswer:
      AwaitEraseAnswer();
      break;
    case State::kUpload:
      AwaitLineAnswers();
      break;
    case State::kVerify:
      SendVerifyRecord();
      break;
    case State::kVerifyAnswer:
      AwaitVerifyRecordAnswer();
      break;
    case State::kIdentify:
      SendIdentify();
      break;
    case State::kIdentifyAnswer:
      AwaitIdentifyAnswer();
      break;
    case State::kIdentification:
      ReadIdentification();
      break;
    case State::kCommandF:
      SendCommandF();
      break;
    case State::kCommandFAnswer:
      AwaitCommandFAnswer();
      break;
    case State::kFinish:
      Finish();
      break;
    case State::kFailed:  // nothing until Reset
      break;
  }
}

void PsdEngine::TakeInstruction() {
  // Tested in this order; the first letter that matches decides, bank digit or not.
  static constexpr LetterCommand kCommands[] = {
      {'P', State::kStartProgram}, {'D', State::kIdentify}, {'F', State::kCommandF}};
  if (const std::optional<State> next = ClaimCommand(kCommands, '0', '7')) {
    // The claim leaves the bank digit at the front of the instruction: "3 a.hex" gives bank 3, and
    // the file name is read from the second character on.
    bank_ = static_cast<uint32_t>(hex::HexValue(instruction_[0]));
    state_ = *next;
  }
}

std::string PsdEngine::ProgramFileName() const { return TrimText(std::string_view(instruction_).substr(1)); }

std::optional<NamedFile> PsdEngine::FileToRead() const {
  // The name can be asked for only between the claim and the step that starts programming; in
  // other states the instruction may hold no file name.
  if (state_ != State::kStartProgram) return std::nullopt;
  NamedFile file;
  file.name = ProgramFileName();
  file.shown = file.name;
  file.component = static_cast<int32_t>(bank_);
  file.verified_area = VerifiedArea(bank_);
  file.empty_file_error = kMsgKeybFileEmpty;
  return file;
}

std::string PsdEngine::BankDigit() const {
  return std::string(1, hex::HexDigit(static_cast<int32_t>(bank_)));
}

// Only programming asks whether updates are allowed; identification and "F" run without that test.
// The file's lines are fetched before "P" is sent, so a file that cannot be had stops the work
// before the device is told to program.
void PsdEngine::StartProgram() {
  if (!UpdateAllowed()) {
    ReportError(kMsgUpdateNotAllowed);
    // Not the failed state: a further step would only finish the instruction.
    state_ = State::kFinish;
    return;
  }
  const std::string name = ProgramFileName();
  retry_count_ = 0;
  const std::optional<hex::RecordLines> lines = HexFileLines(name, name);
  if (!lines) return;
  lines_ = *lines;
  if (host_) host_->UploadSize(ImageDataBytes(lines_));
  SendText("P" + BankDigit());
  state_ = State::kProgramAnswer;
}

void PsdEngine::AwaitProgramAnswer() {
  if (!Acknowledged()) return;
  ReportInfo(std::string(kMsgEraseBank) + BankDigit());
  state_ = State::kEraseAnswer;
}

// The erase has its own answer, separate from the acknowledgement of "P". Input that starts with
// neither "." nor "X" leaves the state as it is, and the next step looks again.
void PsdEngine::AwaitEraseAnswer() {
  RequestInput();
  if (input_.starts_with('.')) {
    ReportDeviceWritten();
    ConsumeInput(".");
    line_index_ = 0;
    // One acknowledgement more than the file has lines: line 0 goes out twice.
    SetMaxProgress(static_cast<int32_t>(lines_.size()) + 1);
    if (lines_.empty()) {
      ReportError(kMsgKeybFileEmpty);
      return;
    }
    ReportInfo(std::string(kMsgUploadBank) + BankDigit());
    SendHexLine(lines_, 0);
    state_ = State::kUpload;
  } else if (input_.starts_with('X')) {
    ConsumeInput("X");
    ReportError(kMsgErrorWhileErasing);
  }
}

void PsdEngine::AwaitLineAnswers() {
  // "." sends the next line, "R" the line last sent, as in the boot loader engine.
  const UploadAnswer answer = AwaitLineAnswer(lines_, line_index_);
  // Any other result keeps the upload state, so the next step waits for another answer.
  if (answer == UploadAnswer::kDone) {
    state_ = State::kVerify;
  } else if (answer == UploadAnswer::kRefused) {
    // Consumed before the error is reported, unlike the boot loader engine.
    ConsumeInput("X");
    ReportError(kMsgErrorWhileWriting);
  }
}

void PsdEngine::SendVerifyRecord() {
  ReportInfo(std::string(kMsgVerifyBank) + BankDigit());
  // The sum covers only the bank's half of the image: 0000 to 7FFF for bank 0, 8000 to FFFF for
  // bank 3. It is the record's data, while the record's address stays 0. A repeat computes it
  // again from the same lines.
  const hex::AddressRange area = VerifiedArea(bank_);
  const uint16_t sum = hex::RangeChecksumOf(lines_, area.first, area.last);
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, hex::WordToHex(sum)) + "\r\n");
  state_ = State::kVerifyAnswer;
}

void PsdEngine::AwaitVerifyRecordAnswer() {
  // "X" fails with "Checksum Error"; "R" counts on from the upload's repeats.
  const UploadAnswer answer = AwaitVerifyAnswer();
  if (answer == UploadAnswer::kDone) {
    ClearInput();
    state_ = State::kFinish;
  } else if (answer == UploadAnswer::kRepeat) {
    state_ = State::kVerify;  // sent again, with "Verify Bank" again
  }
}

void PsdEngine::SendIdentify() {
  SendText("D" + BankDigit());
  state_ = State::kIdentifyAnswer;
}

void PsdEngine::AwaitIdentifyAnswer() {
  if (!Acknowledged()) return;
  ReportInfo(kMsgExtractMcuId);
  state_ = State::kIdentification;
}

// Waits until the first "." stands at index 2: "4F." reports "4F", while "4F" alone leaves the
// input and the state for the next step.
void PsdEngine::ReadIdentification() {
  RequestInput();
  // Two identification characters, then ".".
  if (input_.find('.') != 2) return;
  ReportInfo(std::string(kMsgIdNumber) + input_.substr(0, 2));
  // The host is optional; without one the identification is still reported as a message.
  if (host_) host_->IdentityRead("PSD " + BankDigit(), input_.substr(0, 2));
  ClearInput();
  state_ = State::kFinish;
}

void PsdEngine::SendCommandF() {
  SendText("F" + BankDigit());
  state_ = State::kCommandFAnswer;
}

void PsdEngine::AwaitCommandFAnswer() {
  // Without an acknowledgement the state stays, and the command is not sent again from here.
  if (Acknowledged()) state_ = State::kFinish;
}

}  // namespace orbex
