#include "platform/QtHandOver.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orbex {

QtHandOverWaker::QtHandOverWaker(std::function<void()> serve) : serve_(std::move(serve)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Without the pipe a wake-up would reach nobody and the reader would wait for ever.
    throw std::runtime_error(std::string("cannot create the wake-up pipe: ") + std::strerror(errno));
  }
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Woken(); });
}

QtHandOverWaker::~QtHandOverWaker() {
  delete notifier_;
  for (const int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void QtHandOverWaker::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
}

void QtHandOverWaker::Woken() {
  // One read: the worker waits for each piece of work, so a wake-up is one byte, and bytes left
  // over would only bring the notifier back.
  char bytes[64];
  [[maybe_unused]] const ssize_t read = ::read(pipe_[0], bytes, sizeof bytes);
  serve_();
}

WakerFactory QtWakerFactory() {
  return [](std::function<void()> serve) -> std::unique_ptr<HandOverWaker> {
    return std::make_unique<QtHandOverWaker>(std::move(serve));
  };
}

}  // namespace orbex
