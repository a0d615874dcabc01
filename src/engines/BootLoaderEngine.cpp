#include "engines/BootLoaderEngine.h"

#include <optional>
#include <string>
#include <string_view>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

std::string UpperCaseHex(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The boot loader reports its checksum 0x6000 above the value shown.
constexpr uint32_t kBootChecksumOffset = 0xA000;

}  // namespace

void BootLoaderEngine::Step() {
  switch (state_) {
    case State::kIdle:
      if (!Busy()) TakeInstruction();
      break;
    case State::kStartUpload:
      StartUpload();
      break;
    case State::kPbAnswer:
      AwaitPbAnswer();
      break;
    case State::kSync:
      SendSync();
      break;
    case State::kSyncAnswer:
      AwaitSyncAnswer();
      break;
    case State::kDeviceType:
      SendDeviceType();
      break;
    case State::kTypeAnswer:
      AwaitTypeAnswer();
      break;
    case State::kIdentity:
      ReadIdentity();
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
    case State::kFinish:
      Finish();
      break;
    case State::kFailed:  // nothing until Reset
      break;
  }
}

void BootLoaderEngine::TakeInstruction() {
  if (instruction_.starts_with("SYN")) {
    SetBusy();
    device_type_index_ = 0;
    state_ = State::kSync;
  } else if (instruction_.starts_with("P")) {
    // Blanks may stand between "P" and "B"; "P" and a digit is the PSD engine's.
    instruction_ = TrimText(std::string_view(instruction_).substr(1));
    if (instruction_.starts_with("B")) {
      SetBusy();
      state_ = State::kStartUpload;
    }
  }
}

std::string BootLoaderEngine::UploadArguments() const {
  return TrimLeftText(std::string_view(instruction_).substr(1));  // the "B"
}

std::optional<NamedFile> BootLoaderEngine::FileToRead() const {
  if (state_ != State::kStartUpload) return std::nullopt;
  const std::string arguments = UploadArguments();
  NamedFile file;
  file.name = arguments.substr(0, arguments.find(' '));
  file.shown = arguments;
  file.verified_area = kVerifiedArea;
  file.given_sum = TrimText(std::string_view(arguments).substr(file.name.size()));
  file.empty_file_error = kMsgBootFileEmpty;
  return file;
}

void BootLoaderEngine::StartUpload() {
  instruction_ = UploadArguments();
  const std::string name = instruction_.substr(0, instruction_.find(' '));
  retry_count_ = 0;
  const std::optional<hex::RecordLines> lines = HexFileLines(name, instruction_);
  if (!lines) return;
  lines_ = *lines;
  if (host_) host_->UploadSize(ImageDataBytes(lines_));
  checksum_text_ = TrimText(std::string_view(instruction_).substr(name.size()));
  instruction_ = checksum_text_;
  // The erase acknowledgement and one more acknowledgement than the file has lines.
  SetMaxProgress(static_cast<int32_t>(lines_.size()) + 2);
  SendText("PB");
  state_ = State::kPbAnswer;
}

void BootLoaderEngine::AwaitPbAnswer() {
  if (!Acknowledged()) return;
  ReportInfo(kMsgEraseExtendedBoot);
  state_ = State::kEraseAnswer;
}

void BootLoaderEngine::SendSync() {
  SendText("%");
  state_ = State::kSyncAnswer;
}

void BootLoaderEngine::AwaitSyncAnswer() {
  RequestInput();
  // Nothing yet: "%" goes out again at the next step, for as long as the device is silent.
  if (input_.empty()) {
    state_ = State::kSync;
    return;
  }
  // The boot loader may echo noise before its "."; everything here is drained at once, so that a
  // flood costs one pass over it.
  const bool answered = input_.find('.') != std::string::npos;
  ClearInput();
  if (answered) {
    ReportInfo(kMsgVerifyDeviceType);
    state_ = State::kDeviceType;
  }
}

void BootLoaderEngine::SendDeviceType() {
  SendText(std::to_string(kDeviceTypes[device_type_index_]));
  state_ = State::kTypeAnswer;
}

void BootLoaderEngine::AwaitTypeAnswer() {
  RequestInput();
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    state_ = State::kIdentity;
  } else if (input_.starts_with('X')) {
    ConsumeInput("X");
    if (device_type_index_ + 1u >= kDeviceTypes.size()) {
      ReportError(kMsgBadTypeOfDevice);
    } else {
      ++device_type_index_;
      state_ = State::kDeviceType;
    }
  }
}

void BootLoaderEngine::ReadIdentity() {
  RequestInput();
  // Four digits of boot checksum, four of device ID, then ".".
  if (input_.find('.') != 8) return;
  const uint16_t checksum = hex::HexToWord(std::string_view(input_).substr(0, 4));
  const std::string checksum_text =
      hex::WordToHex(static_cast<uint16_t>((checksum + kBootChecksumOffset) % 0x10000));
  ReportInfo(std::string(kMsgBootChecksum) + checksum_text);
  std::string id_text(kMsgDeviceId);
  id_text.replace(id_text.find("%s"), 2, input_.substr(4, 4));
  ReportInfo(id_text);
  SetDeviceId(hex::HexToWord(std::string_view(input_).substr(4, 4)), checksum_text);
  ClearInput();
  state_ = State::kFinish;
}

void BootLoaderEngine::AwaitEraseAnswer() {
  RequestInput();
  if (input_.starts_with('.')) {
    ReportDeviceWritten();
    StepProgress();
    ConsumeInput(".");
    line_index_ = 0;
    if (lines_.empty()) {
      ReportError(kMsgBootFileEmpty);
      return;
    }
    ReportInfo(kMsgUploadExtendedBoot);
    // Line 0 goes out here and again at the first "." of the loop, whose index is still 0.
    SendHexLine(lines_, 0);
    state_ = State::kUpload;
  } else if (input_.starts_with('X')) {
    ConsumeInput("X");
    ReportError(kMsgErrorWhileErasing);
  }
}

void BootLoaderEngine::AwaitLineAnswers() {
  // "." sends the next line, "R" the line last sent, as in the PSD engine.
  const UploadAnswer answer = AwaitLineAnswer(lines_, line_index_);
  if (answer == UploadAnswer::kDone) {
    state_ = State::kVerify;
  } else if (answer == UploadAnswer::kRefused) {
    // Reported before the "X" is consumed, unlike the PSD engine.
    ReportError(kMsgErrorWhileWriting);
    ConsumeInput("X");
  }
}

void BootLoaderEngine::SendVerifyRecord() {
  ReportInfo(kMsgVerifyChecksum);
  // A checksum the instruction gives may be written in either case; the record carries upper case.
  const std::string checksum =
      !checksum_text_.empty()
          ? UpperCaseHex(checksum_text_)
          : hex::WordToHex(hex::RangeChecksumOf(lines_, kVerifiedArea.first, kVerifiedArea.last));
  SendText(hex::BuildHexRecord(hex::kVerifyRecordType, 0x0000, checksum) + "\r\n");
  state_ = State::kVerifyAnswer;
}

void BootLoaderEngine::AwaitVerifyRecordAnswer() {
  // "X" fails with "Checksum Error"; "R" counts on from the upload's repeats.
  const UploadAnswer answer = AwaitVerifyAnswer();
  if (answer == UploadAnswer::kDone) {
    state_ = State::kFinish;
  } else if (answer == UploadAnswer::kRepeat) {
    state_ = State::kVerify;  // rebuilt, re-sent and reported again
  }
}

}  // namespace orbex
