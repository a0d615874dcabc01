// Runs a real Qt timer from a timer model: the tick handler is called each time the interval has
// passed while the model is enabled. Enabling the model again, or changing its interval, starts
// the count afresh, so a handler that disables the model around its work gets the next tick one
// full interval after it has finished.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "run/RunControls.h"

namespace orbex {

class QtTimerHost : public QObject {
 public:
  // Takes the model's change callback until it is destroyed.
  QtTimerHost(TimerModel& model, std::function<void()> tick, QObject* parent = nullptr);
  ~QtTimerHost() override;
  QtTimerHost(const QtTimerHost&) = delete;
  QtTimerHost& operator=(const QtTimerHost&) = delete;

  bool Active() const { return timer_.isActive(); }
  int Interval() const { return timer_.interval(); }
  // Milliseconds until the next tick; -1 while stopped.
  int RemainingTime() const { return timer_.remainingTime(); }

 private:
  void Follow();

  TimerModel& model_;
  int listener_ = 0;
  std::function<void()> tick_;
  QTimer timer_;
  bool enabled_ = false;
  uint32_t interval_ = 0;
};

}  // namespace orbex
