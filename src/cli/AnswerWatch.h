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
      : FLimit(limit), FNow(std::move(now)), FLastActivity(FNow()) {}

  // Starts the wait unless one is running: later sends do not move its start.
  void Sent() {
    FLastActivity = FNow();
    if (!FWaiting) FSince = FLastActivity;
    FWaiting = true;
  }
  void Received() {
    FLastActivity = FNow();
    FWaiting = false;
  }
  // The run is busy without the device (a scripted pause): the quiet link is no silence.
  void Pausing() { FLastActivity = FNow(); }
  void Reset() {
    FLastActivity = FNow();
    FWaiting = false;
  }

  bool Expired() const {
    if (FLimit.count() <= 0) return false;
    return FNow() - (FWaiting ? FSince : FLastActivity) >= FLimit;
  }

 private:
  std::chrono::milliseconds FLimit;
  std::function<Clock::time_point()> FNow;
  bool FWaiting = false;
  Clock::time_point FSince{};
  Clock::time_point FLastActivity;
};

}  // namespace orbex
