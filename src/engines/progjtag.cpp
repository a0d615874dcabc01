/*
 * Runs the JTAG instructions "D", "P" and "F" as a state machine, one state per Step, with sending
 * and waiting kept in separate states. For "P" it opens an effect file, turns its lines into
 * records one at a time and lets the device's answers decide what follows: the announced TDI text,
 * a check of captured data, the next statement or a repeat. FScan carries the scan fields from the
 * parser to these answers, and FLine keeps the statement so that it can be read again for a
 * repeat.
 */
#include "engines/progjtag.h"

#include <array>
#include <string>

#include "engines/messages.h"
#include "hex/hex.h"
#include "hex/textfile.h"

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
      // Only the ESC is skipped; the character after it is looked at again as ordinary data.
      ++i;
    }
  }
  return data;
}

// A missing second digit counts as 0, as in AppendHexSum: "5" gives 80.
int32_t PairValue(std::string_view text, size_t i) {
  const int32_t low = i + 1 < text.size() ? hex::HexValue(text[i + 1]) : 0;
  return 16 * hex::HexValue(text[i]) + low;
}

// The data ends with the device's sum of the byte pairs before it (modulo 256).
bool CapturedSumRight(std::string_view data) {
  if (data.size() < 2) return false;
  // Start of the last pair: for "120012" it is (6 - 1) / 2 * 2 = 4, so the sum of "12" and "00" is
  // compared with the final "12".
  const size_t last = (data.size() - 1) / 2 * 2;
  int32_t sum = 0;
  for (size_t i = 0; i < last; i += 2) sum = (sum + PairValue(data, i)) % 256;
  return sum == PairValue(data, last);
}

}  // namespace

// Returns -1 when the file does not exist, 0 when it cannot be opened or has no lines, otherwise
// the number of lines. The whole file is counted first because playing needs the total for its
// progress and its end. Both "a\nb" and "a\nb\n" count as two lines, and Ctrl-Z ends the text.
int32_t TEffectFile::Open(const std::string& path) {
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
  // Reading up to the end leaves the stream in a failed state, in which seekg would not move back
  // to the start.
  FFile.clear();
  FFile.seekg(0);
  FOpen = true;
  FEnded = false;
  FFirstLine = true;
  return count;
}

void TEffectFile::Close() {
  if (FFile.is_open()) FFile.close();
  FFile.clear();
  FOpen = false;
}

// An empty result stands for a blank line as well as for the end of the text, so the caller has to
// stop by the count from Open.
std::string TEffectFile::ReadLine() {
  std::string line;
  if (!FOpen || FEnded || !std::getline(FFile, line)) return {};
  // True when getline stopped at a line feed; a carriage return is removed only in front of one.
  const bool ended_by_line_feed = !FFile.eof();
  if (const size_t z = line.find(kCtrlZ); z != std::string::npos) {
    line.resize(z);
    // Later calls return nothing, even if the stream has more text after the Ctrl-Z.
    FEnded = true;
  } else if (ended_by_line_feed && !line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  // Editors may put a byte-order mark before the first line.
  if (FFirstLine && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  FFirstLine = false;
  return line;
}

TProgJtag::~TProgJtag() { CloseEffectFile(); }

int32_t TProgJtag::OpenEffectFile(const std::string& path) { return FEffectFile.Open(path); }

void TProgJtag::CloseEffectFile() { FEffectFile.Close(); }

// Searches the whole buffer, not just its front, because captured hex data may stand before the
// answer character; hex digits contain none of the three.
std::string TProgJtag::FindResponse() const {
  const size_t at = FBufIn.find_first_of(".XR");
  return at == std::string::npos ? std::string() : std::string(1, FBufIn[at]);
}

void TProgJtag::ParseSvfStatement(std::string_view line, std::string& output) {
  // The qualified name is needed, since this member hides the free function of the same name.
  orbex::ParseSvfStatement(line, output, FScan);
}

// The result tells whether the letter matched, not whether work began: without an "8" after it the
// engine stays idle, yet Step offers the text to no other letter. "P 8 a.svf" becomes "8 a.svf"
// and moves to `next`.
bool TProgJtag::Claim(char letter, tJtagState next) {
  if (!StartsWith(FInstruction, letter)) return false;
  FInstruction = TrimText(std::string_view(FInstruction).substr(1));
  if (StartsWith(FInstruction, '8')) {
    SetBusy();
    FState = next;
  }
  return true;
}

void TProgJtag::StartPlay() {
  // Only the file name is left in FInstruction here; the letter and the device digit were removed
  // before.
  FLineCount = OpenEffectFile(FWorkDir + FInstruction);
  if (FLineCount < 0) {
    ReportError(FWorkDir + FInstruction + std::string(MsgFileNotFound));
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

// Skipped lines give an empty output, so the loop reads on until a record or an error appears or
// the counted lines are used up. Output that is still empty after the loop therefore means the end
// of the file, and the end record goes out.
void TProgJtag::ReadNextStatement() {
  std::string output;
  while (output.empty() && FLineNo < FLineCount) {
    FLine = FEffectFile.ReadLine();
    ParseSvfStatement(FLine, output);
    ++FLineNo;
  }
  if (output.empty()) {
    SendText(std::string(hex::kEndRecord) + "\r\n");
    FState = JTAG_END_ANSWER;
  } else if (output == kSvfError) {
    ReportError(std::string(MsgErrorInEffectFileLine) + LineText());
  } else {
    SendText(output + "\r\n");
    FState = JTAG_PLAY;
  }
}

// Decodes the captured data, checks its sum and compares it with the expected TDO. After a wrong
// sum "R" is sent and the scan type keeps its TDO flag, so the next "." in the input leads back
// here.
void TProgJtag::CheckCapturedData() {
  std::string data = DecodeCapturedData(FBufIn);
  ClearInput();
  if (!CapturedSumRight(data)) {
    if (++FRetryCount > kMaxRetries)
      ReportError(MsgTooManyTransmissionError);
    else
      SendText("R");
    return;
  }
  SendText(".");
  // Removes the two sum digits, which take no part in the comparison.
  data.resize(data.size() - 2);
  if (!FScan.FMask.empty()) {
    // Both sides are masked so that bits outside the mask cannot differ: with mask "0F", data "A5"
    // and TDO "35" both become "05" and match.
    MaskHex(FScan.FMask, data);
    MaskHex(FScan.FMask, FScan.FTDO);
  }
  // The device's next '.' moves on to the next statement.
  FScan.FScanType = 0;
  if (data != FScan.FTDO) ReportError(std::string(MsgErrorExecutingEffectFileLine) + LineText());
}

// The order of the tests for "." matters, as one scan can need several answers. For a long scan
// with TDO the first "." releases the TDI text, the second brings the captured data, and the
// third, with both flags now cleared, moves on to the next statement.
void TProgJtag::Play() {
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
    // Shares its count with the wrong sums of captured data; StartPlay sets it to zero once per
    // file.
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

// A waiting state that finds no answer leaves FState alone, so the next call asks for the input
// again.
void TProgJtag::Step() {
  switch (FState) {
    case JTAG_IDLE:
      if (Busy()) break;
      if (!Claim('D', JTAG_ID_COMMAND) && !Claim('P', JTAG_PLAY_COMMAND)) Claim('F', JTAG_CLOSE_COMMAND);
      break;
    case JTAG_ID_COMMAND:
      FDeviceNo = FInstruction.substr(0, 1);
      SendText("D" + FDeviceNo);
      FState = JTAG_ID_ANSWER;
      break;
    case JTAG_ID_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ReportInfo(MsgExtractJtagDevicesId);
        ConsumeInput(".");
        FState = JTAG_ID;
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case JTAG_ID: {
      RequestInput();
      // The ID digits, least significant byte first, then '.'.
      const size_t dot = FBufIn.find('.');
      // No "." yet, or no digits before it: keep waiting. "78563412." is reported as 12345678.
      if (dot == std::string::npos || dot == 0) break;
      ReportInfo(std::string(MsgIdNumber) + ReverseHexBytes(std::string_view(FBufIn).substr(0, dot)));
      ClearInput();
      FState = JTAG_FINISH;
      break;
    }
    case JTAG_PLAY_COMMAND:
      if (!UpdateAllowed()) {
        // ReportError sets JTAG_FAILED itself, so the new state has to be assigned after the call.
        ReportError(MsgUpdateNotAllowed);
        // Not the failed state: a further step would only finish the instruction.
        FState = JTAG_FINISH;
        break;
      }
      FDeviceNo = FInstruction.substr(0, 1);
      FInstruction = TrimText(std::string_view(FInstruction).substr(1));
      SendText("P" + FDeviceNo);
      FState = JTAG_PLAY_ANSWER;
      break;
    case JTAG_PLAY_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ConsumeInput(".");
        StartPlay();
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case JTAG_PLAY:
      Play();
      break;
    case JTAG_END_ANSWER: {
      RequestInput();
      const std::string response = FindResponse();
      if (response.empty()) break;
      ClearInput();
      // Fired for whichever answer arrives, before it is told apart, so that a failed end also
      // reaches the owner's OnSpeedUp.
      SpeedUp();
      // The end record is never sent again.
      if (response == ".")
        FState = JTAG_FINISH;
      else if (response == "X")
        ReportError(MsgInstructionUnknown);
      else
        ReportError(MsgTooManyTransmissionError);
      break;
    }
    case JTAG_CLOSE_COMMAND:
      FDeviceNo = FInstruction.substr(0, 1);
      SendText("F" + FDeviceNo);
      FState = JTAG_CLOSE_ANSWER;
      break;
    case JTAG_CLOSE_ANSWER:
      RequestInput();
      if (StartsWith(FBufIn, '.')) {
        ConsumeInput(".");
        FState = JTAG_FINISH;
      } else if (StartsWith(FBufIn, 'I')) {
        ConsumeInput("I");
        ReportError(MsgInstructionUnknown);
      }
      break;
    case JTAG_FINISH:
      // Also reached after "D" and "F", which open no file; closing does nothing harmful then.
      CloseEffectFile();
      ClearBusy();
      FState = JTAG_IDLE;
      break;
    default:  // JTAG_FAILED and unused values: nothing until Reset
      break;
  }
}

// Closes the file and clears Busy for whatever failed; because the state becomes JTAG_FAILED,
// callers must not rely on the state they had before.
void TProgJtag::ReportError(std::string_view text) {
  TGestionnaire::ReportError(text);
  CloseEffectFile();
  ClearBusy();
  FState = JTAG_FAILED;
}

void TProgJtag::Reset() {
  TGestionnaire::Reset();
  FState = JTAG_IDLE;
}

}  // namespace orbex
