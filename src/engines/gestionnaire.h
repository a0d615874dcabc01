// The engine base: what the four programming engines share. An engine never touches the link, the
// screen or the clock of the host directly; every outside effect goes through an event the owner
// sets, and time comes from the replaceable TickCount and Sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbex {

class TGestionnaire;

// An event carries only the sender. It fires only when set; the change it reports happens anyway.
using TNotifyEvent = std::function<void(TGestionnaire* sender)>;

// Removes every character of code 32 or less (blanks and control characters) at both ends.
std::string TrimText(std::string_view text);
// The same at the start only.
std::string TrimLeftText(std::string_view text);

class TGestionnaire {
 public:
  TGestionnaire();
  virtual ~TGestionnaire() = default;
  TGestionnaire(const TGestionnaire&) = delete;
  TGestionnaire& operator=(const TGestionnaire&) = delete;

  // The folder in which files named in instructions are opened, with its trailing delimiter.
  // Reset leaves it alone: the owner sets it whenever its current folder changes.
  const std::string& CurentDir() const { return FWorkDir; }
  void SetCurentDir(std::string dir) { FWorkDir = std::move(dir); }

  void SetInstruction(std::string text) { FInstruction = std::move(text); }
  const std::string& Instruction() const { return FInstruction; }

  void SetBusy();    // fires OnChangeBusy every time, also when already busy
  void ClearBusy();  // fires OnChangeBusy every time
  bool Busy() const { return FBusy; }

  void ReportInfo(std::string_view text);
  const std::string& InfoText() const { return FInfoText; }

  // Stores the text and fires OnError. Engines override it to leave their state machine first.
  virtual void ReportError(std::string_view text);
  const std::string& ErrorText() const { return FErrorText; }

  void SetMaxProgress(int32_t n);
  int32_t MaxProgress() const { return FMaxProgress; }
  void StepProgress();  // the engine keeps no position: the owner's bar does

  void SendText(std::string_view text);
  const std::string& SentText() const { return FSentText; }

  // Asks the owner (OnReceive) to hand over its raw buffer through SetInput.
  void RequestInput();
  void SetInput(std::string text) { FBufIn = std::move(text); }
  const std::string& Input() const { return FBufIn; }
  // Drops as many characters from the front as `text` has (only its length counts), then
  // fires OnChangeBufIn so that the owner takes the shortened buffer back.
  void ConsumeInput(std::string_view text);
  void ClearInput();

  void SetDeviceID(int32_t id);
  int32_t DeviceID() const { return FDeviceID; }

  void SetUpdateAllowed(bool allowed) { FUpdateAllowed = allowed; }
  bool UpdateAllowed() const { return FUpdateAllowed; }

  void SpeedUp();

  // Back to the initial values; fires no event (an owner mirroring Busy sets its own flag).
  virtual void Reset();

  // Repeat requests served in one upload (HEX lines and verify record together) or one effect
  // file; the next one fails it.
  static constexpr int32_t kMaxRetries = 300;

  TNotifyEvent OnSend;
  TNotifyEvent OnChangeBufIn;
  TNotifyEvent OnReceive;
  TNotifyEvent OnStepProgress;
  TNotifyEvent OnChangeMaxProgress;
  TNotifyEvent OnInfo;
  TNotifyEvent OnError;
  TNotifyEvent OnChangeBusy;
  TNotifyEvent OnChangeDeviceID;
  TNotifyEvent OnSpeedUp;
  TNotifyEvent OnSpeedDown;     // fired by no engine; an owner may still set it
  TNotifyEvent OnOptionChange;  // fired by no engine; an owner may still set it

  // The system's millisecond tick count (wraps at 2^32); defaults to a steady clock.
  std::function<uint32_t()> TickCount;
  // A blocking pause; defaults to a real sleep.
  std::function<void(uint32_t ms)> Sleep;

 protected:
  void Fire(const TNotifyEvent& event) {
    if (event) event(this);
  }

  // The HEX upload of the boot loader and PSD engines. After the erase acknowledgement the engine
  // sends line 0 and leaves the index at 0, so line 0 goes out twice and the loop sees one
  // acknowledgement more than the file has lines. The waiting states below begin with
  // RequestInput; what the two engines do differently is left to them.
  enum tUploadAnswer : uint8_t {
    UPLOAD_NONE,     // nothing for the engine: no answer yet, or it was served (or failed) here
    UPLOAD_DONE,     // the last line, or the verify record, acknowledged
    UPLOAD_REFUSED,  // "X" to a line, left at the front of the input
    UPLOAD_REPEAT,   // "R" to the verify record, consumed and counted: send the record again
  };
  // Sends line `index` followed by CR LF.
  void SendHexLine(const std::vector<std::string>& lines, int32_t index);
  // The upload loop: "." is consumed and counted as a progress step, then line `index` goes out
  // and `index` advances, or UPLOAD_DONE when every line was sent. "R" is consumed and answered
  // by the line last sent (line `index` - 1, or line 0 while `index` is 0), or fails the upload
  // once past the limit.
  tUploadAnswer AwaitLineAnswer(const std::vector<std::string>& lines, int32_t& index);
  // The verify record's answer: "." is consumed (UPLOAD_DONE); "X" is consumed and fails with
  // "Checksum Error"; "R" is consumed and counted (UPLOAD_REPEAT), or fails once past the limit.
  tUploadAnswer AwaitVerifyAnswer();

  std::string FInstruction;
  std::string FBufIn;
  std::string FSentText;
  std::string FErrorText;
  std::string FInfoText;
  int32_t FMaxProgress = 100;
  int32_t FDeviceID = 0;
  bool FUpdateAllowed = false;
  int32_t FRetryCount = 0;
  bool FBusy = false;
  std::string FWorkDir;
};

}  // namespace orbex
