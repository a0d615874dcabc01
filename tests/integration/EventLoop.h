// Runs the main thread's event loop in a test until something has happened.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace orbex {

// Runs the event loop for about ms milliseconds, sleeping while nothing happens.
inline void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until done() holds; false when it still does not after timeoutMs.
inline bool RunEventsUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    RunEventsFor(5);
  }
  return true;
}

}  // namespace orbex
