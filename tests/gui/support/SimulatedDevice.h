// The device simulator for the window's tests: orbex-devsim on a loopback TCP port of its choosing
// (or a pseudo-terminal), with the options given. Header only: the test programs that use it are
// told where the simulator is (ORBEX_DEVSIM).
#pragma once

#include <QProcess>
#include <QStringList>

namespace orbex::test {

class SimulatedDevice {
 public:
  static constexpr int kWait = 10000;
  enum class Link { kTcp, kPty };

  explicit SimulatedDevice(const QStringList& options = {}, Link link = Link::kTcp) {
    const QStringList transport =
        link == Link::kTcp ? QStringList{"--tcp", "127.0.0.1:0"} : QStringList{"--pty"};
    process_.start(QStringLiteral(ORBEX_DEVSIM), transport + options);
  }
  ~SimulatedDevice() { Stop(); }
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  // What it serves, once it has said so: "127.0.0.1:PORT" or the pseudo-terminal's path; empty
  // when it did not start.
  QByteArray Address() {
    if (address_.isEmpty() && process_.waitForStarted(kWait)) {
      while (!process_.canReadLine())
        if (!process_.waitForReadyRead(kWait)) return {};
      address_ = process_.readLine().trimmed();
    }
    return address_;
  }
  // The TCP port it listens on.
  QByteArray Port() {
    const QList<QByteArray> bound = Address().split(':');
    return bound.size() == 2 ? bound[1] : QByteArray();
  }
  // Ends it (a --state-dir is written first); true when it ended cleanly.
  bool Stop() {
    if (process_.state() == QProcess::NotRunning) return process_.exitStatus() == QProcess::NormalExit;
    process_.terminate();
    return process_.waitForFinished(kWait) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }

 private:
  QProcess process_;
  QByteArray address_;
};

}  // namespace orbex::test
