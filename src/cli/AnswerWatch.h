// Times the device's silence, so that a run without a user to press STOP cannot wait for ever.
// The wait starts with the first thing sent that is still unanswered and ends with any byte from
// the device. A link that stays quiet both ways counts too (an answer the run could not use leaves
// it waiting without sending), unless the run is pausing on purpose.
#pragma once

#include <chrono>
#include <functional>

namespace orbex {

class AnswerWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A limit of zero never expires.
  explicit AnswerWatch(std::chrono::milliseconds limit, std::function<Clock::time_point()> now = Clock::now)
      : limit_(limit), now_(std::move(now)), last_activity_(now_()) {}

  // Starts the wait unless one is running: later sends do not move its start.
  void Sent() {
    last_activity_ = now_();
    if (!waiting_) since_ = last_activity_;
    waiting_ = true;
  }
  void Received() {
    last_activity_ = now_();
    waiting_ = false;
  }
  // The run is busy without the device (a scripted pause): the quiet link is no silence.
  void Pausing() { last_activity_ = now_(); }
  void Reset() {
    last_activity_ = now_();
    waiting_ = false;
  }

  bool Expired() const {
    if (limit_.count() <= 0) return false;
    return now_() - (waiting_ ? since_ : last_activity_) >= limit_;
  }

 private:
  std::chrono::milliseconds limit_;
  std::function<Clock::time_point()> now_;
  bool waiting_ = false;
  Clock::time_point since_{};
  Clock::time_point last_activity_;
};

}  // namespace orbex
