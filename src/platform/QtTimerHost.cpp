/*
 * Keeps a Qt timer in step with its model through one listener, which captures this object, so the
 * model must outlive the host.
 */
#include "platform/QtTimerHost.h"

#include <limits>

namespace orbex {

QtTimerHost::QtTimerHost(TimerModel& model, std::function<void()> tick, QObject* parent)
    : QObject(parent), model_(model), tick_(std::move(tick)) {
  // The 10 ms pace of a run matters more than saving wake-ups.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (tick_) tick_();
  });
  listener_ = model_.AddListener([this] { Follow(); });
  Follow();
}

QtTimerHost::~QtTimerHost() { model_.RemoveListener(listener_); }

// Restarts the timer only on enabling, on a new interval or when it is idle; other notices leave
// the running count alone.
void QtTimerHost::Follow() {
  const bool enabled = model_.Enabled();
  const uint32_t interval = model_.Interval();
  if (!enabled) {
    timer_.stop();
  } else if (!enabled_ || interval != interval_ || !timer_.isActive()) {
    const uint32_t limit = std::numeric_limits<int>::max();
    timer_.start(static_cast<int>(interval < limit ? interval : limit));
  }
  enabled_ = enabled;
  interval_ = interval;
}

}  // namespace orbex
