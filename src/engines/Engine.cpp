/*
 * Holds what the device engines share: claiming an instruction, talking to the host, finding
 * package files and the answer handling of an upload. Input works as a pull: RequestInput fetches
 * the unread text, a method looks at its first letter, and ConsumeInput hands the rest back to the
 * host. None of the waiting methods block; they return at once when no answer has come and are
 * called again at a later step. The host is optional, and each call to it is guarded.
 */
#include "engines/Engine.h"

#include <cctype>

#include "engines/EngineTexts.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

// The cast keeps bytes above 127 from turning negative where char is signed and so passing as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// Checks the form only: a colon and at least one hex digit. Length, type and checksum are not
// examined.
bool IsHexRecordLine(std::string_view line) {
  if (line.size() < 2 || line[0] != ':') return false;
  for (const char c : line.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string TrimText(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return TrimLeftText(text);
}

std::string TrimLeftText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return std::string(text);
}

// A single step is enough for an idle engine to look at the line; it is busy afterwards only if it
// took it.
bool Engine::Claim(std::string line) {
  SetInstruction(std::move(line));
  Step();
  return Busy();
}

// False means either no answer yet or a refusal; the refusal has then been reported through
// ReportError.
bool Engine::Acknowledged() {
  RequestInput();
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    return true;
  }
  if (input_.starts_with('I')) {
    ConsumeInput("I");
    ReportError(kMsgInstructionUnknown);
  }
  return false;
}

Engine::LetterClaim Engine::ClaimLetterAndUnit(char letter, char first, char last) {
  if (!instruction_.starts_with(letter)) return LetterClaim::kOtherLetter;
  // With letter 'E' and units '0' to '3', "E 2" leaves "2" in the instruction. The letter is
  // already gone when kOtherUnit is returned.
  instruction_ = TrimText(std::string_view(instruction_).substr(1));
  if (instruction_.empty() || instruction_[0] < first || instruction_[0] > last)
    return LetterClaim::kOtherUnit;
  SetBusy();
  return LetterClaim::kTaken;
}

void Engine::SetBusy() {
  busy_ = true;
  if (host_) host_->BusyChanged(true);
}

void Engine::ClearBusy() {
  busy_ = false;
  if (host_) host_->BusyChanged(false);
}

void Engine::ReportInfo(std::string_view text) {
  info_text_ = text;
  if (host_) host_->Info(text);
}

void Engine::ReportError(std::string_view text) {
  error_text_ = text;
  if (host_) host_->Failed(text);
}

void Engine::SetMaxProgress(int32_t n) {
  max_progress_ = n;
  if (host_) host_->ProgressMax(n);
}

void Engine::StepProgress() {
  if (host_) host_->ProgressStep();
}

void Engine::SendText(std::string_view text) {
  sent_text_ = text;
  if (host_) host_->SendToDevice(text);
}

void Engine::RequestInput() {
  if (host_) input_ = host_->ReceivedText();
}

void Engine::ConsumeInput(std::string_view text) {
  // Removes by length without comparing, so callers check the prefix first.
  input_.erase(0, text.size());
  if (host_) host_->KeepUnreadText(input_);
}

void Engine::ClearInput() {
  input_.clear();
  if (host_) host_->KeepUnreadText(input_);
}

void Engine::SetDeviceId(int32_t id, std::string_view boot_checksum) {
  device_id_ = id;
  if (host_) host_->DeviceIdentified(id, boot_checksum);
}

// Clears the fields directly, so the host is not told of the busy or progress change. The files
// and folder stay set.
void Engine::Reset() {
  instruction_.clear();
  input_.clear();
  sent_text_.clear();
  error_text_.clear();
  info_text_.clear();
  max_progress_ = 100;
  busy_ = false;
  device_id_ = 0;
  update_allowed_ = false;
  retry_count_ = 0;
}

const PackageFile* Engine::FindNamedFile(const std::string& name, const std::string& shown, LineRule rule) {
  const PackageFile* file = files_ ? files_->Find(folder_ + name, rule) : nullptr;
  if (!file) ReportError(folder_ + shown + std::string(kMsgFileNotFound));
  return file;
}

// An empty result means the error has already been reported, so callers just return. The lines
// returned are views into the package's file, which must outlive them.
std::optional<hex::RecordLines> Engine::HexFileLines(const std::string& name, const std::string& shown) {
  const PackageFile* file = FindNamedFile(name, shown, LineRule::kText);
  if (!file) return std::nullopt;
  for (size_t i = 0; i < file->lines.size(); ++i) {
    if (IsHexRecordLine(file->lines[i])) continue;
    ReportError(std::string(kMsgNotARecord) + name + " line " + std::to_string(i + 1));
    return std::nullopt;
  }
  return hex::RecordLines(file->lines);
}

// Reads the two length digits after the colon: ":10..." gives 1 * 16 + 0 = 16. A record too short
// or with a bad digit counts as 0.
int64_t RecordDataBytes(std::string_view record) {
  if (record.size() < 3) return 0;
  const int32_t high = hex::HexValue(record[1]);
  const int32_t low = hex::HexValue(record[2]);
  return high < 0 || low < 0 ? 0 : high * 16 + low;
}

int64_t ImageDataBytes(hex::RecordLines records) {
  int64_t bytes = 0;
  for (const std::string_view record : records) bytes += RecordDataBytes(record);
  return bytes;
}

void Engine::SendHexLine(hex::RecordLines lines, int32_t index) {
  SendText(std::string(lines[static_cast<size_t>(index)]) + "\r\n");
}

Engine::UploadAnswer Engine::AwaitLineAnswer(hex::RecordLines lines, int32_t& index) {
  RequestInput();
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    ReportDeviceWritten();
    StepProgress();
    // Line 0 goes out twice: the first "." counts for the erase's second half, not for data.
    if (index > 0 && host_) host_->UploadAdvanced(RecordDataBytes(lines[static_cast<size_t>(index - 1)]));
    if (index >= static_cast<int32_t>(lines.size())) return UploadAnswer::kDone;
    SendHexLine(lines, index);
    ++index;
  } else if (input_.starts_with('X')) {
    // The "X" is left in the input for the caller to consume.
    return UploadAnswer::kRefused;
  } else if (input_.starts_with('R')) {
    ConsumeInput("R");
    // The count runs over the whole upload, not per line. A repeat sends index - 1, the line last
    // sent, and leaves `index` alone.
    if (++retry_count_ <= kMaxRetries)
      SendHexLine(lines, index > 0 ? index - 1 : 0);
    else
      ReportError(kMsgTooManyTransmissionError);
  }
  return UploadAnswer::kNone;
}

Engine::UploadAnswer Engine::AwaitVerifyAnswer() {
  RequestInput();
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    return UploadAnswer::kDone;
  }
  if (input_.starts_with('X')) {
    ConsumeInput("X");
    ReportError(kMsgChecksumError);
  } else if (input_.starts_with('R')) {
    ConsumeInput("R");
    // Nothing is re-sent here; the caller has to build and send the verify record again.
    if (++retry_count_ <= kMaxRetries) return UploadAnswer::kRepeat;
    ReportError(kMsgTooManyTransmissionError);
  }
  return UploadAnswer::kNone;
}

}  // namespace orbex
