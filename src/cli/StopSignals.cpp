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
  return set;
}

}  // namespace

void StopSignals::Block() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> stop) : FStop(std::move(stop)) {
  const sigset_t set = StopSet();
  FFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (FFd < 0) return;
  FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  QObject::connect(FNotifier, &QSocketNotifier::activated, this, [this] { Readable(); });
}

StopSignals::~StopSignals() {
  delete FNotifier;
  if (FFd >= 0) ::close(FFd);
}

void StopSignals::Readable() {
  signalfd_siginfo info{};
  while (::read(FFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    if (FStop) FStop(static_cast<int>(info.ssi_signo));
}

}  // namespace orbex
