// The update run's link: opening it, what it hands over, its troubles, and the watchdog on the
// device's silence.
#include <cstdlib>

#include "run/RunTexts.h"
#include "run/UpdateRun.h"

namespace orbex {

namespace {

constexpr uint32_t kVarBaudRate = 9600;
// Answers are a few bytes: this much input that no engine took is not an answer.
constexpr size_t kMaxUnreadInput = 64 * 1024;

// "Socket Error # 10\r\nTEXT" as a status line: "Socket Error # 10: TEXT".
std::string OneLine(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, ": ");
  return text;
}

std::string RefusedText(const std::string& address) { return FormatText(kMsgConnectionRefused, address); }

}  // namespace

bool UpdateRun::OpenLink() {
  const ConnectionType type = settings_.link.type;
  if (link_->Open(settings_.link, kVarBaudRate)) return true;
  ReportRunError(RunErrorCode::kLinkOpenFailed, type == ConnectionType::kSerial
                                                    ? std::string(kMsgErrorOpening) + link_->Port()
                                                    : std::string(kMsgErrorOpeningLan));
  return false;
}

void UpdateRun::OnTextReceived() {
  std::string received;
  link_->TakeRaw(received);
  // Each reply line of the text-variable phase is one: a device is there.
  if (state_ == RunState::kWaitDevice && !device_answered_) {
    device_answered_ = true;
    device_answered_ms_ = NowMs();
  }
  // Before the boot loader answers, the replies of the variable phase still come in and are
  // dropped by the handshake: only later input that no step uses makes an unusable answer.
  if (boot_loader_reached_) unused_bytes_ += received.size();
  rx_buffer_ += received;
  if (rx_buffer_.size() > kMaxUnreadInput) {
    // Only the newest input is kept, so memory stays flat; the run ends at its next step.
    rx_buffer_.erase(0, rx_buffer_.size() - kMaxUnreadInput);
    input_overflowed_ = true;
  }
  // Steps never overlap: text that arrives during one is looked at by the next.
  if (in_step_) return;
  // The run's timer is left alone: arrivals must not put off its ticks, nor the watchdog.
  WatchAnswers();
  if (state_ != RunState::kStart && state_ != RunState::kSynchronize && state_ != RunState::kError &&
      state_ != RunState::kCompleted)
    Step();
}

bool UpdateRun::Running() const {
  return state_ != RunState::kIdle && state_ != RunState::kStart && state_ != RunState::kError &&
         state_ != RunState::kCompleted;
}

void UpdateRun::WaitBegins() {
  if (waiting_) return;  // later sends do not move the start of the wait
  waiting_ = true;
  RestartSilence();
}

// The device query, the handshake and a busy engine wait for the device; the script walk does not.
bool UpdateRun::WaitingForDevice() const {
  switch (state_) {
    case RunState::kQueryDevice:
    case RunState::kWaitDevice:
      return !AwaitingDevice();
    case RunState::kSynchronize:
    case RunState::kSyncWait:
      return true;
    default:
      return Running() && engine_busy_;
  }
}

void UpdateRun::WatchAnswers() {
  if (!WaitingForDevice()) {
    waiting_ = false;
    silence_warned_ = false;
    silence_reported_s_ = 0;
    return;
  }
  // A "wait" pauses the run on purpose: the device owes nothing meanwhile.
  if (!waiting_ || Pausing()) RestartSilence();
  waiting_ = true;
  const uint32_t silent = NowMs() - heard_at_;  // read after the restart: never before heard_at_
  const uint32_t limit = settings_.answer_limit_ms;
  if (limit == 0 || silent < limit) {
    ReportSilence(silent);
    // An unattended run says so well before its limit, as the window does.
    const uint32_t early = settings_.silence_warning_ms;
    if (settings_.silence_ends_run && early > 0 && silent >= early && !silence_warned_) {
      silence_warned_ = true;
      observer_.OnSilenceWarning(std::string(kMsgNoAnswer) + " for " + std::to_string(silent / 1000) + " s");
    }
    return;
  }
  if (settings_.silence_ends_run) {
    waiting_ = false;
    // The device did send, but nothing a step could use, or left what it sent unused: that is no
    // silence.
    if (boot_loader_reached_ && (unused_bytes_ > 0 || !rx_buffer_.empty()))
      ReportRunError(RunErrorCode::kUnexpectedAnswer, std::string(kMsgUnexpectedAnswer));
    else if (!refused_by_.empty() && link_->AwaitingConnection())
      ReportRunError(RunErrorCode::kConnectionRefused, RefusedText(refused_by_));
    else
      ReportRunError(RunErrorCode::kNoAnswer, std::string(kMsgNoAnswer));
    return;
  }
  // A watched run goes on waiting past its limit: the count goes on with it.
  if (!silence_warned_) {
    silence_warned_ = true;
    observer_.OnSilenceWarning(std::string(kMsgNoAnswer) + " for " + std::to_string(silent / 1000) + " s");
  }
  ReportSilence(silent);
}

void UpdateRun::ReportSilence(uint32_t silent_ms) {
  constexpr uint32_t kCountFromMs = 3000;
  if (silent_ms < kCountFromMs) {
    silence_reported_s_ = 0;
    return;
  }
  if (silent_ms / 1000 == silence_reported_s_) return;
  silence_reported_s_ = silent_ms / 1000;
  // How far the component got before the device went quiet.
  components_.ReportProgressNow();
  observer_.OnSilence(silent_ms, settings_.answer_limit_ms);
}

// Before the boot loader answers, the device may restart into it and the link may drop and come
// back: the run goes on trying. Once it has answered, a link that drops ends the run.
void UpdateRun::OnLinkTrouble(LinkTrouble trouble, const std::string& detail) {
  if (!Running()) return;
  // A run that waits for a device has none to lose yet.
  if (AwaitingDevice() && (trouble == LinkTrouble::kRefused || trouble == LinkTrouble::kClosedByDevice))
    return;
  if (trouble == LinkTrouble::kOtherUdpPort) {
    if (other_udp_port_ == 0)
      other_udp_port_ = static_cast<int32_t>(std::strtol(detail.c_str(), nullptr, 10));
    return;
  }
  // Someone who watches the run sees these and can stop it; with no one there they end it.
  if (trouble == LinkTrouble::kSendFailed || trouble == LinkTrouble::kPortFault) {
    const std::string text =
        trouble == LinkTrouble::kPortFault ? std::string(kMsgPortFault) + detail : detail;
    if (settings_.silence_ends_run)
      EndOnLinkFailure(OneLine(text));
    else if (trouble == LinkTrouble::kSendFailed)
      observer_.OnSendFailed(text);
    else
      observer_.OnWarning(text);
    return;
  }
  if (trouble == LinkTrouble::kRefused) {
    // The link keeps trying (the device may be starting): past the limit, the refusal is the cause.
    refused_by_ = detail;
    if (refusal_warned_) return;
    refusal_warned_ = true;
    observer_.OnWarning(RefusedText(detail));
    return;
  }
  const std::string text = trouble == LinkTrouble::kWriteFailed ? std::string(kMsgWriteFailed) + detail
                                                                : std::string(kMsgDeviceClosedConnection);
  if (boot_loader_reached_) {
    EndOnLinkFailure(text);
  } else {
    observer_.OnWarning(text);
  }
}

// A send fails inside the step that sends, and that step goes on to set its next state: the
// failure takes effect once the step is over.
void UpdateRun::EndOnLinkFailure(const std::string& text) {
  if (in_step_)
    link_failure_ = text;
  else
    ReportRunError(RunErrorCode::kLinkLost, text);
}

}  // namespace orbex
