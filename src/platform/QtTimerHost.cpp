#include "platform/QtTimerHost.h"

#include <limits>

namespace orbex {

QtTimerHost::QtTimerHost(TimerModel& model, std::function<void()> tick, QObject* parent)
    : QObject(parent), FModel(model), FTick(std::move(tick)) {
  // The 10 ms pace of a run matters more than saving wake-ups.
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (FTick) FTick();
  });
  FModel.OnChange = [this] { Follow(); };
  Follow();
}

QtTimerHost::~QtTimerHost() { FModel.OnChange = nullptr; }

void QtTimerHost::Follow() {
  const bool enabled = FModel.Enabled();
  const uint32_t interval = FModel.Interval();
  if (!enabled) {
    FTimer.stop();
  } else if (!FEnabled || interval != FInterval || !FTimer.isActive()) {
    const uint32_t limit = std::numeric_limits<int>::max();
    FTimer.start(static_cast<int>(interval < limit ? interval : limit));
  }
  FEnabled = enabled;
  FInterval = interval;
}

}  // namespace orbex
