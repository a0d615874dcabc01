// The command line's update run: the same program body as the window (UpdaterProgram, whose main
// window logic runs the update), driven by a Qt timer and the link, with a console view bound to
// its control models instead of widgets. The run itself lives in UpdateRun (owned by UpdaterModel); this
// class only sets the options into the models, presses START (or Read Id) once, and reports.
#pragma once

#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "cli/AnswerWatch.h"
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/ObservedTransports.h"
#include "link/UserInterface.h"
#include "platform/QtTransportFactory.h"
#include "run/UpdaterProgram.h"

namespace orbex {

class QtTimerHost;
class StopSignals;

// Error text of a run stopped by --timeout; the script path goes with it.
inline constexpr std::string_view kMsgNoAnswer = "No answer from the device";

class CliRunner : public LinkObserver, public UserInterface {
 public:
  CliRunner(const CliOptions& options, CliOutput& output);
  ~CliRunner() override;
  CliRunner(const CliRunner&) = delete;
  CliRunner& operator=(const CliRunner&) = delete;

  // Runs the update in the application's event loop; returns the exit status.
  int Run();

  // LinkObserver
  void LinkSent(std::string_view bytes) override;
  void LinkReceived(std::string_view bytes) override;
  void SerialOpenFailed(const std::string& path, const std::string& message) override;

  // UserInterface: the run's error box is reported when the run ends; other boxes are printed.
  void ShowError(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void ShowDialog(DialogKind kind) override;

 private:
  void ApplyOptions();
  std::string ConnectionText();
  void BindView();
  void PrintNewStatusLines();
  void RunEnded(const RunOutcome& outcome);
  void CheckAnswerWatch();
  void Interrupt(int signal);
  bool RunActive() const;
  void Finish(int status);

  CliOptions options_;
  CliOutput& output_;
  QtTransportFactory qt_transports_;
  ObservedTransportFactory transports_{qt_transports_, *this};
  AnswerWatch watch_;
  std::unique_ptr<UpdaterProgram> program_;
  std::unique_ptr<QtTimerHost> timer_host_;
  std::unique_ptr<StopSignals> signals_;
  QTimer watch_timer_;

  size_t printed_ = 0;
  int32_t reported_device_ = 0;
  bool timed_out_ = false;
  int signal_ = 0;
  std::optional<int> exit_status_;
  std::string serial_failure_path_;
  std::string serial_failure_message_;
};

}  // namespace orbex
