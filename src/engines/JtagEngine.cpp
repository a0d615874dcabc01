#include "engines/JtagEngine.h"

#include <array>
#include <string>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StartsWith(const std::string& text, char c) { return !text.empty() && text[0] == c; }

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

}  // namespace

int32_t SvfFile::Open(const std::string& path) {
  Close();
  if (!hex::FileExists(path)) return -1;
  FFile.open(path, std::ios::binary);
  if (!FFile.is_open()) return 0;
  int32_t count = 0;
  bool tail = false;  // characters after the last line feed
  std::array<char, 4096> buffer{};
  bool ended = false;
  while (!ended) {
    FFile.read(buffer.data(), buffer.size());
    const auto got = static_cast<size_t>(FFile.gcount());
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (buffer[i] == kCtrlZ) {
        ended = true;
        break;
      }
      if (buffer[i] == '\n') {
        ++count;
        tail = false;
      } else {
        tail = true;
      }
    }
  }
  if (tail) ++count;
  FFile.clear();
  FFile.seekg(0);
  FOpen = true;
  FEnded = false;
  FFirstLine = true;
  return count;
}

void SvfFile::Close() {
  if (FFile.is_open()) FFile.close();
  FFile.clear();
  FOpen = false;
}

std::string SvfFile::ReadLine() {
  std::string line;
  if (!FOpen || FEnded || !std::getline(FFile, line)) return {};
  const bool ended_by_line_feed = !FFile.eof();
  if (const size_t z = line.find(kCtrlZ); z != std::string::npos) {
    line.resize(z);
    FEnded = true;
  } else if (ended_by_line_feed && !line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  // Editors may put a byte-order mark before the first line.
  if (FFirstLine && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  FFirstLine = false;
  return line;
}

JtagEngine::~JtagEngine() { CloseEffectFile(); }

int32_t JtagEngine::OpenEffectFile(const std::string& path) { return FEffectFile.Open(path); }

void JtagEngine::CloseEffectFile() { FEffectFile.Close(); }

std::string JtagEngine::FindResponse() const {
  const size_t at = input_.find_first_of(".XR");
  return at == std::string::npos ? std::string() : std::string(1, input_[at]);
}

void JtagEngine::ParseSvfStatement(std::string_view line, std::string& output) {
  orbex::ParseSvfStatement(line, output, FScan);
}

bool JtagEngine::Claim(char letter, State next) {
  if (!StartsWith(FInstruction, letter)) return false;
  FInstruction = TrimText(std::string_view(FInstruction).substr(1));
  if (StartsWith(FInstruction, '8')) {
    SetBusy();
    FState = next;
  }
  return true;
}

void JtagEngine::StartPlay() {
  FLineCount = OpenEffectFile(folder_ + FInstruction);
  if (FLineCount < 0) {
    ReportError(folder_ + FInstruction + std::string(MsgFileNotFound));
    return;
  }
  SetMaxProgress(FLineCount);
  // The device needs this pause before the first record; the one blocking wait of the engine.
  if (Sleep) Sleep(kOpenPauseMs);
  FRetryCount = 0;
  FLineNo = 0;
  if (FLineCount == 0) {
    ReportError(MsgEffectFileEmpty);
    return;
  }
  ReadNextStatement();
}

void JtagEngine::ReadNextStatement() {
  std::string output;
  while (output.empty() && FLineNo < FLineCount) {
    FLine = FEffectFile.ReadLine();
    ParseSvfStatement(FLine, output);
    ++FLineNo;
  }
  if (output.empty()) {
    SendText(std::string(hex::kEndRecord) + "\r\n");
    FState = State::kEndAnswer;
  } else if (output == kSvfError) {
    ReportError(std::string(MsgErrorInEffectFileLine) + LineText());
  } else {
    SendText(output + "\r\n");
    FState = State::kPlay;
  }
}

void JtagEngine::CheckCapturedData() {
  std::string data = DecodeCapturedData(input_);
  ClearInput();
  if (!CapturedSumRight(data)) {
    if (++FRetryCount > kMaxRetries)
      ReportError(MsgTooManyTransmissionError);
    else
      SendText("R");
    return;
  }
  SendText(".");
  data.resize(data.size() - 2);
  if (!FScan.FMask.empty()) {
    MaskHex(FScan.FMask, data);
    MaskHex(FScan.FMask, FScan.FTDO);
  }
  // The device's next '.' moves on to the next statement.
  FScan.FScanType = 0;
  if (data != FScan.FTDO) ReportError(std::string(MsgErrorExecutingEffectFileLine) + LineText());
}

void JtagEngine::Play() {
  RequestInput();
  const std::string response = FindResponse();
  if (response == ".") {
    if (FScan.FLongData) {
      ConsumeInput("\x1B.");
      SendText(FScan.FTDI);
      FScan.FLongData = false;
    } else if (FScan.FScanType & kSvfScanHasTdo) {
      CheckCapturedData();
    } else {
      ClearInput();
      StepProgress();
      ReadNextStatement();
    }
  } else if (response == "X") {
    ClearInput();
    ReportError(std::string(MsgErrorExecutingEffectFileLine) + LineText());
  } else if (response == "R") {
    ClearInput();
    if (++FRetryCount > kMaxRetries) {
      ReportError(MsgTooManyTransmissionError);
      return;
    }
    // Read afresh: the scan fields, the long-data flag included, are as after the first reading.
    std::string output;
    ParseSvfStatement(FLine, output);
    SendText(output + "\r\n");
  }
}

void JtagEngine::Step() {
  switch (FState) {
    case State::kIdle:
      if (Busy()) break;
      if (!Claim('D', State::kIdCommand) && !Claim('P', State::kPlayCommand)) Claim('F', State::kCloseCommand);
      break;
    case State::kIdCommand:
      FDeviceNo = FInstruction.substr(0, 1);
      SendText("D" + FDeviceNo);
      FState = State::kIdAnswer;
      break;
    case State::kIdAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ReportInfo(MsgExtractJtagDevicesId);
        ConsumeInput(".");
        FState = State::kId;
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case State::kId: {
      RequestInput();
      // The ID digits, least significant byte first, then '.'.
      const size_t dot = input_.find('.');
      if (dot == std::string::npos || dot == 0) break;
      ReportInfo(std::string(MsgIdNumber) + ReverseHexBytes(std::string_view(input_).substr(0, dot)));
      ClearInput();
      FState = State::kFinish;
      break;
    }
    case State::kPlayCommand:
      if (!UpdateAllowed()) {
        ReportError(MsgUpdateNotAllowed);
        // Not the failed state: a further step would only finish the instruction.
        FState = State::kFinish;
        break;
      }
      FDeviceNo = FInstruction.substr(0, 1);
      FInstruction = TrimText(std::string_view(FInstruction).substr(1));
      SendText("P" + FDeviceNo);
      FState = State::kPlayAnswer;
      break;
    case State::kPlayAnswer:
      RequestInput();
      if (StartsWith(input_, '.')) {
        ConsumeInput(".");
        StartPlay();
      } else if (StartsWith(input_, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case State::kPlay:
      Play();
      break;
    case State::kEndAnswer: {
      RequestInput();
      const std::string response = FindResponse();
      if (response.empty()) break;
      ClearInput();
      SpeedUp();
      // The end record is never sent again.
      if (response == ".")
        FState = State::kFinish;
      else if (response == "X")
        ReportError(MsgInstructionUnknown);
      else
        ReportError(MsgTooManyTransmissionError);
      break;
    }
    case State::kCloseCommand:
      FDeviceNo = FInstruction.substr(0, 1);
      SendText("F" + FDeviceNo);
      FState = State::kCloseAnswer;
      break;
    case State::kCloseAnswer:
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
      CloseEffectFile();
      ClearBusy();
      FState = State::kIdle;
      break;
    default:  // State::kFailed and unused values: nothing until Reset
      break;
  }
}

void JtagEngine::ReportError(std::string_view text) {
  Engine::ReportError(text);
  CloseEffectFile();
  ClearBusy();
  FState = State::kFailed;
}

void JtagEngine::Reset() {
  Engine::Reset();
  FState = State::kIdle;
}

}  // namespace orbex
