// SIGINT, SIGTERM, SIGHUP and SIGPIPE taken through a descriptor the event loop watches, so that no
// handler and no global state are needed: the signals are blocked in every thread and read from a
// signalfd. A blocked SIGPIPE does not end the process: the write to a closed pipe fails with EPIPE.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace orbex {

class StopSignals : public QObject {
 public:
  // Until Block(): a write to a closed pipe fails with EPIPE instead of ending the process.
  static void IgnoreBrokenPipe();
  // Call before any thread starts, so that every thread inherits the blocked signals.
  static void Block();

  // `stop` runs on the main thread with the signal's number.
  explicit StopSignals(std::function<void(int signal)> stop);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Readable();

  int fd_ = -1;
  std::function<void(int)> stop_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orbex
