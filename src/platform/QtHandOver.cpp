#include "platform/QtHandOver.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace orbex {

QtHandOverWaker::QtHandOverWaker(std::function<void()> serve) : FServe(std::move(serve)) {
  if (pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    FPipe[0] = FPipe[1] = -1;
    return;
  }
  FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
  QObject::connect(FNotifier, &QSocketNotifier::activated, this, [this] { Woken(); });
}

QtHandOverWaker::~QtHandOverWaker() {
  delete FNotifier;
  for (const int fd : FPipe) {
    if (fd >= 0) ::close(fd);
  }
}

void QtHandOverWaker::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(FPipe[1], &byte, 1);
}

void QtHandOverWaker::Woken() {
  char bytes[64];
  while (::read(FPipe[0], bytes, sizeof bytes) > 0) {
  }
  FServe();
}

WakerFactory QtWakerFactory() {
  return [](std::function<void()> serve) -> std::unique_ptr<HandOverWaker> {
    return std::make_unique<QtHandOverWaker>(std::move(serve));
  };
}

}  // namespace orbex
