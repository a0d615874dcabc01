#include "engines/JtagEngine.h"

#include <array>
#include <string>
#include <vector>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

constexpr char kEsc = 27;

// Captured TDO data as the device escapes it: ESC ESC stands for the byte 1B, ESC '0' for 00 and
// ESC '.' ends the data; an ESC before any other character is dropped. The last character of the
// input is only ever read as the second character of an escape.
std::string DecodeCapturedData(std::string_view input) {
  std::string data;
  size_t i = 0;
  while (i + 1 < input.size()) {
    if (input[i] != kEsc) {
      data += input[i++];
      continue;
    }
    const char next = input[i + 1];
    if (next == '.') break;
    if (next == kEsc) {
      data += "1B";
      i += 2;
    } else if (next == '0') {
      data += "00";
      i += 2;
    } else {
      ++i;
    }
  }
  return data;
}

int32_t PairValue(std::string_view text, size_t i) {
  const int32_t low = i + 1 < text.size() ? hex::HexValue(text[i + 1]) : 0;
  return 16 * hex::HexValue(text[i]) + low;
}

// The data ends with the device's sum of the byte pairs before it (modulo 256).
bool CapturedSumRight(std::string_view data) {
  if (data.size() < 2) return false;
  const size_t last = (data.size() - 1) / 2 * 2;
  int32_t sum = 0;
  for (size_t i = 0; i < last; i += 2) sum = (sum + PairValue(data, i)) % 256;
  return sum == PairValue(data, last);
}

// The records a play sends, each acknowledged once, up to the first line the reader refuses: the
// lines it skips (comments, TRST, a statement without its ";") send nothing.
int32_t RecordCount(const std::vector<std::string_view>& lines) {
  int32_t records = 0;
  SvfScan scan;
  for (const std::string_view line : lines) {
    std::string output;
    ParseSvfStatement(line, output, scan);
    if (output == kSvfError) break;
    if (!output.empty()) ++records;
  }
  return records;
}

}  // namespace

std::string JtagEngine::FindResponse() const {
  const size_t at = input_.find_first_of(".XR");
  return at == std::string::npos ? std::string() : std::string(1, input_[at]);
}

void JtagEngine::ParseSvfStatement(std::string_view line, std::string& output) {
  orbex::ParseSvfStatement(line, output, scan_);
}

void JtagEngine::Step() {
  switch (state_) {
    case State::kIdle:
      if (!Busy()) TakeInstruction();
      break;
    case State::kIdCommand:
      SendIdCommand();
      break;
    case State::kIdAnswer:
      AwaitIdAnswer();
      break;
    case State::kId:
      ReadId();
      break;
    case State::kPlayCommand:
      SendPlayCommand();
      break;
    case State::kPlayAnswer:
      AwaitPlayAnswer();
      break;
    case State::kOpenPause:
      EndOpenPause();
      break;
    case State::kPlay:
      Play();
      break;
    case State::kEndAnswer:
      AwaitEndAnswer();
      break;
    case State::kCloseCommand:
      SendCloseCommand();
      break;
    case State::kCloseAnswer:
      AwaitCloseAnswer();
      break;
    case State::kFinish:
      Finish();
      break;
    case State::kFailed:  // nothing until Reset
      break;
  }
}

void JtagEngine::TakeInstruction() {
  // Tested in this order; the first letter that matches decides, chain number or not.
  static constexpr LetterCommand kCommands[] = {
      {'D', State::kIdCommand}, {'P', State::kPlayCommand}, {'F', State::kCloseCommand}};
  if (const std::optional<State> next = ClaimCommand(kCommands, '8', '8')) state_ = *next;
}

std::string JtagEngine::PlayFileName() const { return TrimText(std::string_view(instruction_).substr(1)); }

std::optional<NamedFile> JtagEngine::FileToRead() const {
  if (state_ != State::kPlayCommand) return std::nullopt;
  NamedFile file;
  file.name = PlayFileName();
  file.kind = NamedFile::Kind::kEffect;
  file.shown = file.name;
  file.component = 8;
  file.empty_file_error = kMsgEffectFileEmpty;
  return file;
}

void JtagEngine::SendIdCommand() {
  device_no_ = instruction_.substr(0, 1);
  SendText("D" + device_no_);
  state_ = State::kIdAnswer;
}

void JtagEngine::AwaitIdAnswer() {
  if (!Acknowledged()) return;
  ReportInfo(kMsgExtractJtagDevicesId);
  state_ = State::kId;
}

void JtagEngine::ReadId() {
  RequestInput();
  // The ID digits, least significant byte first, then '.'.
  const size_t dot = input_.find('.');
  if (dot == std::string::npos || dot == 0) return;
  const std::string id = ReverseHexBytes(std::string_view(input_).substr(0, dot));
  ReportInfo(std::string(kMsgIdNumber) + id);
  if (host_) host_->IdentityRead("JTAG", id);
  ClearInput();
  state_ = State::kFinish;
}

void JtagEngine::SendPlayCommand() {
  if (!UpdateAllowed()) {
    ReportError(kMsgUpdateNotAllowed);
    // Not the failed state: a further step would only finish the instruction.
    state_ = State::kFinish;
    return;
  }
  device_no_ = instruction_.substr(0, 1);
  instruction_ = PlayFileName();
  // A missing effect file fails the play before the device hears of it.
  effect_ = FindNamedFile(instruction_, instruction_, LineRule::kEffect);
  if (!effect_) return;
  SendText("P" + device_no_);
  state_ = State::kPlayAnswer;
}

void JtagEngine::AwaitPlayAnswer() {
  if (Acknowledged()) StartPlay();
}

void JtagEngine::StartPlay() {
  line_count_ = static_cast<int32_t>(effect_->lines.size());
  SetMaxProgress(RecordCount(effect_->lines));
  // The device needs this pause before the first record; the run's other work goes on meanwhile.
  pause_start_ = NowMs();
  state_ = State::kOpenPause;
}

std::optional<uint32_t> JtagEngine::PauseLeftMs() const {
  if (state_ != State::kOpenPause) return std::nullopt;
  const uint32_t passed = NowMs() - pause_start_;
  return passed >= kOpenPauseMs ? 0 : kOpenPauseMs - passed;
}

void JtagEngine::EndOpenPause() {
  // Unsigned difference: stays right when the clock wraps.
  if (NowMs() - pause_start_ < kOpenPauseMs) return;
  retry_count_ = 0;
  line_no_ = 0;
  if (line_count_ == 0) {
    ReportError(kMsgEffectFileEmpty);
    return;
  }
  ReadNextStatement();
}

void JtagEngine::ReadNextStatement() {
  std::string output;
  while (output.empty() && line_no_ < line_count_) {
    line_ = effect_->lines[static_cast<size_t>(line_no_)];
    ParseSvfStatement(line_, output);
    ++line_no_;
  }
  if (output.empty()) {
    SendText(std::string(hex::kEndRecord) + "\r\n");
    state_ = State::kEndAnswer;
  } else if (output == kSvfError) {
    ReportError(std::string(kMsgErrorInEffectFileLine) + LineText());
  } else {
    SendText(output + "\r\n");
    state_ = State::kPlay;
  }
}

void JtagEngine::CheckCapturedData() {
  std::string data = DecodeCapturedData(input_);
  ClearInput();
  if (!CapturedSumRight(data)) {
    if (++retry_count_ > kMaxRetries)
      ReportError(kMsgTooManyTransmissionError);
    else
      SendText("R");
    return;
  }
  SendText(".");
  data.resize(data.size() - 2);
  if (!scan_.mask.empty()) {
    MaskHex(scan_.mask, data);
    MaskHex(scan_.mask, scan_.tdo);
  }
  // The device's next '.' moves on to the next statement.
  scan_.scan_type = 0;
  if (data != scan_.tdo) ReportError(std::string(kMsgErrorExecutingEffectFileLine) + LineText());
}

void JtagEngine::Play() {
  RequestInput();
  const std::string response = FindResponse();
  if (response == ".") {
    ReportDeviceWritten();
    if (scan_.long_data) {
      ConsumeInput("\x1B.");
      SendText(scan_.tdi);
      scan_.long_data = false;
    } else if (scan_.scan_type & kSvfScanHasTdo) {
      CheckCapturedData();
    } else {
      ClearInput();
      StepProgress();
      ReadNextStatement();
    }
  } else if (response == "X") {
    ClearInput();
    ReportError(std::string(kMsgErrorExecutingEffectFileLine) + LineText());
  } else if (response == "R") {
    ClearInput();
    if (++retry_count_ > kMaxRetries) {
      ReportError(kMsgTooManyTransmissionError);
      return;
    }
    // Read afresh: the scan fields, the long-data flag included, are as after the first reading.
    std::string output;
    ParseSvfStatement(line_, output);
    SendText(output + "\r\n");
  }
}

void JtagEngine::AwaitEndAnswer() {
  RequestInput();
  const std::string response = FindResponse();
  if (response.empty()) return;
  ClearInput();
  // The end record is never sent again.
  if (response == ".")
    state_ = State::kFinish;
  else if (response == "X")
    ReportError(kMsgInstructionUnknown);
  else
    ReportError(kMsgTooManyTransmissionError);
}

void JtagEngine::SendCloseCommand() {
  device_no_ = instruction_.substr(0, 1);
  SendText("F" + device_no_);
  state_ = State::kCloseAnswer;
}

void JtagEngine::AwaitCloseAnswer() {
  if (Acknowledged()) state_ = State::kFinish;
}

}  // namespace orbex
