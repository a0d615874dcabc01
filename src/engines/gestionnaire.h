// The engine base: what the four programming engines share. An engine never touches the link, the
// screen or the clock of the host directly; every outside effect goes through an event the owner
// sets, and time comes from the replaceable TickCount and Sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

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
