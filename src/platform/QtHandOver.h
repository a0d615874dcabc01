// The Qt side of the thread hand-over: wakes the main thread's event loop from a worker thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "link/HandOver.h"

class QSocketNotifier;

namespace orbex {

// The worker writes a byte into a pipe that a socket notifier of the main thread watches. A pipe,
// rather than a posted event, gives the two threads an ordering that ThreadSanitizer can see.
class QtHandOverWaker : public QObject, public HandOverWaker {
 public:
  // On the main thread, once the application object exists; serve runs there after each Wake.
  // Throws std::runtime_error "cannot create the wake-up pipe: " + the system's message.
  explicit QtHandOverWaker(std::function<void()> serve);
  ~QtHandOverWaker() override;
  QtHandOverWaker(const QtHandOverWaker&) = delete;
  QtHandOverWaker& operator=(const QtHandOverWaker&) = delete;

  void Wake() override;

 private:
  void Woken();

  int pipe_[2] = {-1, -1};
  std::function<void()> serve_;
  QSocketNotifier* notifier_ = nullptr;
};

// Makes QtHandOverWaker objects: what SerialPort needs in a program with a Qt event loop.
WakerFactory QtWakerFactory();

}  // namespace orbex
