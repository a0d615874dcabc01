// The engine base: what the four programming engines share. An engine never touches the link, the
// screen or the clock of the host directly: every outside effect is a call on the EngineHost its
// owner sets, carrying its data, and time comes from the Clock it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/Clock.h"
#include "engines/PackageFiles.h"
#include "hex/IntelHex.h"

namespace orbex {

// What an engine reports to its owner. Every call carries its data; an engine without a host
// reports to no one, and the change it reports happens all the same.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // A text for the device.
  virtual void SendToDevice(std::string_view text) = 0;
  // Everything received from the device and not yet taken: the engine works on a copy.
  virtual std::string ReceivedText() = 0;
  // What is left of the received text after the engine took some from its front.
  virtual void KeepUnreadText(std::string rest) = 0;
  virtual void BusyChanged(bool busy) = 0;
  virtual void Info(std::string_view text) = 0;
  // The engine failed with this text and left its state machine; the owner acts on it when the
  // engine's step returns.
  virtual void Failed(std::string_view text) = 0;
  // The operation bar: its maximum, and one step on.
  virtual void ProgressMax(int32_t max) = 0;
  virtual void ProgressStep() = 0;
  // The boot loader reported the device's ID and its boot checksum (four hex digits).
  virtual void DeviceIdentified(int32_t id, std::string_view boot_checksum) = 0;
  // The device answered "T" with the version of a component; `same` when it is the expected one.
  virtual void VersionRead(int32_t component, std::string_view version, bool same) = 0;
  // The device acknowledged a version written by `command` ("V" and the component, "UV" or "OP").
  virtual void VersionWritten(std::string_view command, std::string_view version) = 0;
  // A card answered a ping: ready, or refused (the owner skips its lines).
  virtual void CardAnswered(int32_t card, bool ready) = 0;
  // The device acknowledged a change to what it holds: an erase, a record line, a JTAG record.
  virtual void DeviceWritten() = 0;
  // The data bytes of the HEX image about to be uploaded, then the bytes of each record as the
  // device takes it.
  virtual void UploadSize(int64_t /*bytes*/) {}
  virtual void UploadAdvanced(int64_t /*bytes*/) {}
  // An identity the device reported: a PSD's two characters, the JTAG chain's ID codes.
  virtual void IdentityRead(std::string_view /*part*/, std::string_view /*value*/) {}
};

// The data bytes a HEX record carries (its length field); 0 for a line too short to have one.
int64_t RecordDataBytes(std::string_view record);
// The data bytes of all the records.
int64_t ImageDataBytes(hex::RecordLines records);

// Whether the line is an Intel HEX record: ':' followed by hex digits only.
bool IsHexRecordLine(std::string_view line);

// Removes every character of code 32 or less (blanks and control characters) at both ends.
std::string TrimText(std::string_view text);
// The same at the start only.
std::string TrimLeftText(std::string_view text);

// A file a claimed instruction will read: its name as the engine takes it from the instruction,
// relative to the engine's folder, and what the engine does with it.
struct NamedFile {
  enum class Kind : uint8_t { kHex, kEffect };
  std::string name;
  Kind kind = Kind::kHex;
  // How the engine's "File not found !!!" error names it (a "PB" adds the sum it was given).
  std::string shown;
  // The component it programs: 0 to 7 a PSD bank, 8 the JTAG chain, -1 the boot area.
  int32_t component = -1;
  // A HEX upload: the addresses its verify record covers, and the sum the instruction gives in
  // place of the file's own (empty: none given).
  hex::AddressRange verified_area{0x0000, 0xFFFF};
  std::string given_sum;
  // The engine's error for a file without a line.
  std::string_view empty_file_error;
};

// How the file's bytes are split into lines.
inline LineRule LineRuleOf(const NamedFile& file) {
  return file.kind == NamedFile::Kind::kEffect ? LineRule::kEffect : LineRule::kText;
}

class Engine {
 public:
  explicit Engine(const Clock& clock = SystemClock()) : clock_(&clock) {}
  virtual ~Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Offers a script line to an idle engine: the line becomes the instruction and the engine takes
  // one step. True when the engine took it (it is busy now). An engine may still have trimmed the
  // instruction of a line it did not take.
  virtual bool Claim(std::string line);
  // One state's work; the owner steps a busy engine until it is no longer busy.
  virtual void Step() = 0;
  // After a claim: the file the instruction will read, if it names one.
  virtual std::optional<NamedFile> FileToRead() const { return std::nullopt; }

  // Where pauses are measured; the clock must outlive the engine.
  void SetClock(const Clock& clock) { clock_ = &clock; }

  // The folder in which files named in instructions are opened, with its trailing delimiter.
  // Reset leaves it alone: the owner sets it whenever its current folder changes.
  const std::string& Folder() const { return folder_; }
  void SetFolder(std::string dir) { folder_ = std::move(dir); }

  // The package's files as the run read them: every file an instruction names is taken from here
  // (nullptr: there are none). They must outlive the instruction that uses them.
  void SetFiles(const PackageFiles* files) { files_ = files; }

  void SetInstruction(std::string text) { instruction_ = std::move(text); }
  const std::string& Instruction() const { return instruction_; }

  // The owner the engine reports to (nullptr: no one).
  void SetHost(EngineHost* host) { host_ = host; }

  void SetBusy();    // reports BusyChanged every time, also when already busy
  void ClearBusy();  // reports BusyChanged every time
  bool Busy() const { return busy_; }

  void ReportInfo(std::string_view text);
  const std::string& InfoText() const { return info_text_; }

  // Stores the text and reports Failed. Engines override it to leave their state machine first.
  virtual void ReportError(std::string_view text);
  const std::string& ErrorText() const { return error_text_; }

  void SetMaxProgress(int32_t n);
  int32_t MaxProgress() const { return max_progress_; }
  void StepProgress();  // the engine keeps no position: the owner's bar does

  void SendText(std::string_view text);
  const std::string& SentText() const { return sent_text_; }

  // Takes a copy of the owner's received text as the input.
  void RequestInput();
  void SetInput(std::string text) { input_ = std::move(text); }
  const std::string& Input() const { return input_; }
  // Drops as many characters from the front as `text` has (only its length counts), then
  // hands the shortened text back to the owner.
  void ConsumeInput(std::string_view text);
  void ClearInput();

  // Stores the ID and reports it with the boot checksum.
  void SetDeviceId(int32_t id, std::string_view boot_checksum = {});
  int32_t DeviceId() const { return device_id_; }

  void SetUpdateAllowed(bool allowed) { update_allowed_ = allowed; }
  bool UpdateAllowed() const { return update_allowed_; }

  void ReportDeviceWritten() {
    if (host_) host_->DeviceWritten();
  }

  // Back to the initial values; reports nothing (an owner mirroring Busy sets its own flag).
  virtual void Reset();

  // Repeat requests served in one upload (HEX lines and verify record together) or one effect
  // file; the next one fails it.
  static constexpr int32_t kMaxRetries = 300;

 protected:
  uint32_t NowMs() const { return clock_->NowMs(); }

  // A plain answer: "." is consumed (true); "I" is consumed and fails with "Instruction unknown";
  // anything else waits (false).
  bool Acknowledged();

  // An instruction of `letter`, blanks, then a unit digit from `first` to `last`: the letter and
  // the blanks are cut from the instruction. kTaken sets the engine busy.
  enum class LetterClaim : uint8_t { kOtherLetter, kTaken, kOtherUnit };
  LetterClaim ClaimLetterAndUnit(char letter, char first, char last);

  // The file an instruction names, below the current folder; nothing, with "PATH File not found
  // !!!" reported (`shown` in place of the name), when the package holds no such file.
  const PackageFile* FindNamedFile(const std::string& name, const std::string& shown, LineRule rule);
  // The lines of a HEX file to upload; nothing, with the failure reported, when the file is
  // missing or holds a line that is not a record (such a line is never sent).
  std::optional<hex::RecordLines> HexFileLines(const std::string& name, const std::string& shown);

  EngineHost* host_ = nullptr;
  const PackageFiles* files_ = nullptr;

  // The HEX upload of the boot loader and PSD engines. After the erase acknowledgement the engine
  // sends line 0 and leaves the index at 0, so line 0 goes out twice and the loop sees one
  // acknowledgement more than the file has lines. The waiting states below begin with
  // RequestInput; what the two engines do differently is left to them.
  enum class UploadAnswer : uint8_t {
    kNone,     // nothing for the engine: no answer yet, or it was served (or failed) here
    kDone,     // the last line, or the verify record, acknowledged
    kRefused,  // "X" to a line, left at the front of the input
    kRepeat,   // "R" to the verify record, consumed and counted: send the record again
  };
  // Sends line `index` followed by CR LF.
  void SendHexLine(hex::RecordLines lines, int32_t index);
  // The upload loop: "." is consumed and counted as a progress step, then line `index` goes out
  // and `index` advances, or UploadAnswer::kDone when every line was sent. "R" is consumed and answered
  // by the line last sent (line `index` - 1, or line 0 while `index` is 0), or fails the upload
  // once past the limit.
  UploadAnswer AwaitLineAnswer(hex::RecordLines lines, int32_t& index);
  // The verify record's answer: "." is consumed (UploadAnswer::kDone); "X" is consumed and fails with
  // "Checksum Error"; "R" is consumed and counted (UploadAnswer::kRepeat), or fails once past the limit.
  UploadAnswer AwaitVerifyAnswer();

  std::string instruction_;
  std::string input_;
  std::string sent_text_;
  std::string error_text_;
  std::string info_text_;
  int32_t max_progress_ = 100;
  int32_t device_id_ = 0;
  bool update_allowed_ = false;
  int32_t retry_count_ = 0;
  bool busy_ = false;
  std::string folder_;
  const Clock* clock_;
};

// An engine whose state machine runs over `StateType`, which has kIdle and kFailed: how an
// instruction ends, done or failed, written once for every engine.
template <class StateType>
class StateEngine : public Engine {
 public:
  using State = StateType;
  using Engine::Engine;

  State CurrentState() const { return state_; }

  // Leaves the state machine for the failed state, where it stays until Reset.
  void ReportError(std::string_view text) override {
    if (ReportsFailureFirst()) Engine::ReportError(text);
    EndInstruction(State::kFailed);
    if (!ReportsFailureFirst()) Engine::ReportError(text);
  }
  void Reset() override {
    Engine::Reset();
    state_ = State::kIdle;
  }

 protected:
  // The instruction is done: back to idle, ready for the next claim.
  void Finish() { EndInstruction(State::kIdle); }
  // What the engine held for the instruction (its file) is let go when the instruction ends.
  virtual void DropWork() {}
  // Whether Failed is reported before busy is cleared rather than after.
  virtual bool ReportsFailureFirst() const { return false; }

  // A command letter and the state that begins it.
  struct LetterCommand {
    char letter;
    State next;
  };
  // The first command whose letter begins the instruction decides, unit digit or not; the state it
  // begins when that engine takes the instruction (ClaimLetterAndUnit).
  template <size_t N>
  std::optional<State> ClaimCommand(const LetterCommand (&commands)[N], char first, char last) {
    for (const LetterCommand& command : commands) {
      const LetterClaim claim = ClaimLetterAndUnit(command.letter, first, last);
      if (claim == LetterClaim::kOtherLetter) continue;
      if (claim == LetterClaim::kTaken) return command.next;
      return std::nullopt;
    }
    return std::nullopt;
  }

  State state_ = State::kIdle;

 private:
  void EndInstruction(State end) {
    DropWork();
    ClearBusy();
    state_ = end;
  }
};

}  // namespace orbex
