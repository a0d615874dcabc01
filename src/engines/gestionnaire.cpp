/*
 * Gives the programming engines their link to the owner: a changed value is stored first and its
 * event fired second, so a handler already reads the new value through the getter. Input travels
 * the other way: RequestInput fires OnReceive, the handler calls SetInput, and FBufIn can be
 * examined as soon as the call returns. The upload helpers at the end build on both paths and
 * share FRetryCount, which they never set back themselves.
 */
#include "engines/gestionnaire.h"

#include <chrono>
#include <thread>

#include "engines/messages.h"

namespace orbex {

namespace {

// Without the cast, a char of 0x80 or above would be negative where char is signed and would count
// as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string TrimText(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return TrimLeftText(text);
}

std::string TrimLeftText(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return std::string(text);
}

TGestionnaire::TGestionnaire()
    : TickCount([] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Keeps the low 32 bits, so the count wraps after about 49.7 days; an unsigned difference
        // of two readings stays right across one wrap.
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
      }),
      Sleep([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

void TGestionnaire::SetBusy() {
  FBusy = true;
  Fire(OnChangeBusy);
}

void TGestionnaire::ClearBusy() {
  FBusy = false;
  Fire(OnChangeBusy);
}

void TGestionnaire::ReportInfo(std::string_view text) {
  FInfoText = text;
  Fire(OnInfo);
}

void TGestionnaire::ReportError(std::string_view text) {
  FErrorText = text;
  Fire(OnError);
}

void TGestionnaire::SetMaxProgress(int32_t n) {
  FMaxProgress = n;
  Fire(OnChangeMaxProgress);
}

void TGestionnaire::StepProgress() { Fire(OnStepProgress); }

void TGestionnaire::SendText(std::string_view text) {
  FSentText = text;
  Fire(OnSend);
}

void TGestionnaire::RequestInput() { Fire(OnReceive); }

void TGestionnaire::ConsumeInput(std::string_view text) {
  // A text longer than the buffer just empties it, since erase stops at the end.
  FBufIn.erase(0, text.size());
  Fire(OnChangeBufIn);
}

void TGestionnaire::ClearInput() {
  FBufIn.clear();
  Fire(OnChangeBufIn);
}

void TGestionnaire::SetDeviceID(int32_t id) {
  FDeviceID = id;
  Fire(OnChangeDeviceID);
}

void TGestionnaire::SpeedUp() { Fire(OnSpeedUp); }

void TGestionnaire::Reset() {
  FInstruction.clear();
  FBufIn.clear();
  FSentText.clear();
  FErrorText.clear();
  FInfoText.clear();
  FMaxProgress = 100;
  FBusy = false;
  FDeviceID = 0;
  FUpdateAllowed = false;
  FRetryCount = 0;
}

void TGestionnaire::SendHexLine(const std::vector<std::string>& lines, int32_t index) {
  SendText(lines[static_cast<size_t>(index)] + "\r\n");
}

TGestionnaire::tUploadAnswer TGestionnaire::AwaitLineAnswer(const std::vector<std::string>& lines,
                                                            int32_t& index) {
  RequestInput();
  if (FBufIn.starts_with('.')) {
    ConsumeInput(".");
    StepProgress();
    if (index >= static_cast<int32_t>(lines.size())) return UPLOAD_DONE;
    SendHexLine(lines, index);
    ++index;
  } else if (FBufIn.starts_with('X')) {
    return UPLOAD_REFUSED;
  } else if (FBufIn.starts_with('R')) {
    ConsumeInput("R");
    if (++FRetryCount <= kMaxRetries)
      SendHexLine(lines, index > 0 ? index - 1 : 0);
    else
      ReportError(MsgTooManyTransmissionError);
  }
  return UPLOAD_NONE;
}

TGestionnaire::tUploadAnswer TGestionnaire::AwaitVerifyAnswer() {
  RequestInput();
  if (FBufIn.starts_with('.')) {
    ConsumeInput(".");
    return UPLOAD_DONE;
  }
  if (FBufIn.starts_with('X')) {
    ConsumeInput("X");
    ReportError(MsgChecksumError);
  } else if (FBufIn.starts_with('R')) {
    ConsumeInput("R");
    // Repeats 1 to 300 return UPLOAD_REPEAT; number 301 fails.
    if (++FRetryCount <= kMaxRetries) return UPLOAD_REPEAT;
    ReportError(MsgTooManyTransmissionError);
  }
  return UPLOAD_NONE;
}

}  // namespace orbex
