// The command line's update run: the same UpdateRun as the window, driven by a Qt timer and the
// link. This class builds the run's settings from the options (or the connection saved in
// Updater.prm), starts the run once, and reports what the run tells it as a console view.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/ObservedTransports.h"
#include "platform/QtTransportFactory.h"
#include "run/UpdateRun.h"

namespace orbex {

class QtTimerHost;
class StopSignals;

class CliRunner : public LinkObserver, private UpdateRunObserver {
 public:
  CliRunner(const CliOptions& options, CliOutput& output);
  ~CliRunner() override;
  CliRunner(const CliRunner&) = delete;
  CliRunner& operator=(const CliRunner&) = delete;

  // Runs the update in the application's event loop; returns the exit status.
  int Run();
  // For a station of runs sharing one event loop: starts the run, or returns the exit status when
  // it could not start. The end is reported to `on_end` instead of leaving the event loop, and the
  // station handles the stop signals.
  std::optional<int> Start();
  std::function<void(int status)> on_end;
  bool handles_signals = true;
  // STOP, as the signal would.
  void Interrupt(int signal);
  // The run's outcome once it has ended.
  const std::optional<RunOutcome>& Outcome() const { return outcome_; }

  // LinkObserver
  void LinkSent(std::string_view bytes) override;
  void LinkReceived(std::string_view bytes) override;
  void LinkDropped(const std::string& sender_address, int32_t sender_port, std::size_t bytes) override;
  void SerialOpenFailed(const std::string& path, const std::string& message) override;

 private:
  RunSettings MakeRunSettings();
  std::string ConnectionText(const RunSettings& settings) const;
  RunHeader MakeHeader(const RunSettings& settings) const;
  // The end of the run: the summary and the "done" event, then the event loop's exit.
  void End(CliResult result, int status);

  // UpdateRunObserver
  void OnStatus(const std::string& text) override;
  void OnProgress(ProgressLevel level, int32_t position, int32_t max) override;
  void OnDeviceIdentified(int32_t id, const std::string& boot_checksum) override;
  void OnComponent(const ComponentReport& report) override;
  void OnWarning(const std::string& text) override;
  void OnRunEnded(const RunOutcome& outcome) override;

  CliOptions options_;
  CliOutput& output_;
  QtTransportFactory qt_transports_;
  ObservedTransportFactory transports_{qt_transports_, *this};
  RunSettings settings_;
  std::map<std::string, std::string> com_devices_;
  std::unique_ptr<UpdateRun> run_;
  std::unique_ptr<QtTimerHost> timer_host_;
  std::unique_ptr<StopSignals> signals_;

  bool started_ = false;  // status before the run starts (the idle step's) is not part of it
  int32_t reported_device_ = 0;
  int signal_ = 0;
  std::optional<int> exit_status_;
  std::optional<RunOutcome> outcome_;
  // When each sender's last dropped datagram was reported: at most one report a second each.
  std::map<std::string, std::chrono::steady_clock::time_point> drops_reported_;
};

}  // namespace orbex
