#include "engines/Engine.h"

#include <chrono>
#include <thread>

#include "engines/EngineTexts.h"

namespace orbex {

namespace {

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

Engine::Engine()
    : TickCount([] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
      }),
      Sleep([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

void Engine::SetBusy() {
  FBusy = true;
  Fire(OnBusyChanged);
}

void Engine::ClearBusy() {
  FBusy = false;
  Fire(OnBusyChanged);
}

void Engine::ReportInfo(std::string_view text) {
  FInfoText = text;
  Fire(OnInfo);
}

void Engine::ReportError(std::string_view text) {
  FErrorText = text;
  Fire(OnError);
}

void Engine::SetMaxProgress(int32_t n) {
  FMaxProgress = n;
  Fire(OnMaxProgressChanged);
}

void Engine::StepProgress() { Fire(OnStepProgress); }

void Engine::SendText(std::string_view text) {
  FSentText = text;
  Fire(OnSend);
}

void Engine::RequestInput() { Fire(OnReceive); }

void Engine::ConsumeInput(std::string_view text) {
  input_.erase(0, text.size());
  Fire(OnInputChanged);
}

void Engine::ClearInput() {
  input_.clear();
  Fire(OnInputChanged);
}

void Engine::SetDeviceId(int32_t id) {
  device_id_ = id;
  Fire(OnDeviceIdChanged);
}

void Engine::SpeedUp() { Fire(OnSpeedUp); }

void Engine::Reset() {
  FInstruction.clear();
  input_.clear();
  FSentText.clear();
  FErrorText.clear();
  FInfoText.clear();
  FMaxProgress = 100;
  FBusy = false;
  device_id_ = 0;
  FUpdateAllowed = false;
  FRetryCount = 0;
}

void Engine::SendHexLine(const std::vector<std::string>& lines, int32_t index) {
  SendText(lines[static_cast<size_t>(index)] + "\r\n");
}

Engine::UploadAnswer Engine::AwaitLineAnswer(const std::vector<std::string>& lines,
                                                            int32_t& index) {
  RequestInput();
  if (input_.starts_with('.')) {
    ConsumeInput(".");
    StepProgress();
    if (index >= static_cast<int32_t>(lines.size())) return UploadAnswer::kDone;
    SendHexLine(lines, index);
    ++index;
  } else if (input_.starts_with('X')) {
    return UploadAnswer::kRefused;
  } else if (input_.starts_with('R')) {
    ConsumeInput("R");
    if (++FRetryCount <= kMaxRetries)
      SendHexLine(lines, index > 0 ? index - 1 : 0);
    else
      ReportError(MsgTooManyTransmissionError);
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
    ReportError(MsgChecksumError);
  } else if (input_.starts_with('R')) {
    ConsumeInput("R");
    if (++FRetryCount <= kMaxRetries) return UploadAnswer::kRepeat;
    ReportError(MsgTooManyTransmissionError);
  }
  return UploadAnswer::kNone;
}

}  // namespace orbex
