/*
 * Turns stop signals into callbacks from the event loop. Block() has to run before an object is
 * built, since a signalfd only receives signals that are blocked.
 */
#include "cli/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace orbex {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

void StopSignals::IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

void StopSignals::Block() {
  // An ignored signal is dropped even while blocked: SIGPIPE must reach the signalfd.
  ::signal(SIGPIPE, SIG_DFL);
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> stop) : stop_(std::move(stop)) {
  const sigset_t set = StopSet();
  fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without a descriptor there is no notifier, and the callback is never called.
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Readable(); });
}

StopSignals::~StopSignals() {
  // The notifier goes first, so that it never watches a closed descriptor.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void StopSignals::Readable() {
  signalfd_siginfo info{};
  // Drains all pending signals; the non-blocking read fails once none are left.
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    if (stop_) stop_(static_cast<int>(info.ssi_signo));
}

}  // namespace orbex
