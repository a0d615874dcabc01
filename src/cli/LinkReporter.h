// One link's run as the command line shows it: what the run reports, rendered into that link's
// console view, and the exit status its end gives. The link's traffic comes through its own
// observed transports, for --verbose.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cli/CliOutput.h"
#include "cli/ObservedTransports.h"
#include "run/UpdateRun.h"
#include "run/Watch.h"

namespace orbex {

class LinkReporter : public LinkObserver, public UpdateRunObserver {
 public:
  // `output` and `transports` must outlive the reporter.
  LinkReporter(CliOutput& output, TransportFactory& transports, bool read_id);
  LinkReporter(const LinkReporter&) = delete;
  LinkReporter& operator=(const LinkReporter&) = delete;

  // What the run's transports come from.
  TransportFactory& Transports() { return transports_; }
  // The log's header; the elapsed time counts from `began`.
  void Begin(const RunHeader& header, std::chrono::steady_clock::time_point began);
  // The run cannot start: the error and the end.
  void Refuse(const std::string& text, const std::string& file);
  // The signal that stops the run, for its exit status.
  void StopBy(int signal) { signal_ = signal; }
  // Once the run has ended.
  const std::optional<int>& ExitStatus() const { return exit_status_; }

  // Watch mode: each run is a unit. Its end says its errors, its unit line follows (Unit), and
  // the link's "done" comes once, when the watch ends (EndWatch).
  void Watch() { watching_ = true; }
  void Unit(const UnitEnding& unit);
  // `elapsed_ms` is the watch's; the exit status says whether every unit passed.
  void EndWatch(const WatchCounters& counters, uint32_t elapsed_ms);
  int64_t ElapsedMs() const { return elapsed_ms_; }

  // UpdateRunObserver
  void OnStatus(const std::string& text) override;
  void OnOverallProgress(int32_t percent) override;
  void OnSilence(uint32_t silent_ms, uint32_t limit_ms) override;
  void OnDeviceIdentified(int32_t id, const std::string& boot_checksum) override;
  void OnComponent(const ComponentReport& report) override;
  // The link's troubles the run can still recover from are hints; the device's silence a warning.
  void OnWarning(const std::string& text) override;
  void OnSilenceWarning(const std::string& text) override;
  void OnRunEnded(const RunOutcome& outcome) override;

  // LinkObserver
  void LinkSent(std::string_view bytes) override;
  void LinkReceived(std::string_view bytes) override;
  void LinkDropped(const std::string& sender_address, int32_t sender_port, std::size_t bytes) override;

 private:
  // The summary and the "done" event.
  void End(const RunEnding& ending);
  // What the run's end says before its "done": the error, hints, warning and what Read Id read.
  void ReportEnd(const RunOutcome& outcome);
  CliResult ResultOf(const RunOutcome& outcome) const;
  int EndStatus(const RunOutcome& outcome) const;

  CliOutput& output_;
  ObservedTransportFactory transports_;
  bool read_id_;
  int32_t reported_device_ = 0;
  int signal_ = 0;
  std::optional<int> exit_status_;  // set at the end: what the run reports after it is not shown
  bool watching_ = false;
  std::optional<RunOutcome> last_end_;  // watch mode: the last run's end
  std::chrono::steady_clock::time_point began_;
  int64_t elapsed_ms_ = 0;
  // When each sender's last dropped datagram was reported: at most one report a second each.
  std::map<std::string, std::chrono::steady_clock::time_point> drops_reported_;
};

}  // namespace orbex
