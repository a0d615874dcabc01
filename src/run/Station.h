// Many update runs side by side: one run per device link, each with its own link, engines, timer,
// watchdog and state, sharing nothing but the package (read only) and the settings they start
// with. The station starts and stops them together and reports every run's events tagged with
// the run's index; its host drives each run's timer. Links may be added, and those whose run is
// not going removed, at any time: the runs of the others carry on undisturbed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "run/UpdateRun.h"

namespace orbex {

// What the runs of a station report, each call tagged with the run's index.
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  virtual void OnStarted(size_t /*run*/) {}
  virtual void OnStatus(size_t /*run*/, const std::string& /*text*/) {}
  virtual void OnComponent(size_t /*run*/, const ComponentReport& /*report*/) {}
  virtual void OnDeviceIdentified(size_t /*run*/, int32_t /*id*/, const std::string& /*boot_checksum*/) {}
  virtual void OnWarning(size_t /*run*/, const std::string& /*text*/) {}
  virtual void OnSilenceWarning(size_t run, const std::string& text) { OnWarning(run, text); }
  virtual void OnSilence(size_t /*run*/, uint32_t /*silent_ms*/, uint32_t /*limit_ms*/) {}
  virtual void OnOverallProgress(size_t /*run*/, int32_t /*percent*/) {}
  virtual void OnSendFailed(size_t /*run*/, const std::string& /*text*/) {}
  virtual void OnProgress(size_t /*run*/, ProgressLevel /*level*/, int32_t /*position*/, int32_t /*max*/) {}
  virtual void OnRunEnded(size_t /*run*/, const RunOutcome& /*outcome*/) {}
  // Every run has ended.
  virtual void OnStationEnded() {}
};

class Station {
 public:
  // One run per link, each with transports of its own from `transports`. `clock` is every run's;
  // it must outlive the station.
  Station(TransportFactory& transports, StationObserver& observer,
          const std::vector<LinkSettings>& links = {}, const Clock& clock = SystemClock());
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  size_t Size() const { return runs_.size(); }
  UpdateRun& Run(size_t index) { return *runs_[index]->run; }
  const LinkSettings& Link(size_t index) const { return runs_[index]->link; }
  // The outcome of a run that has ended; nullptr while it runs or before it started.
  const RunOutcome* Outcome(size_t index) const;

  // A run for one more link, last; its index is returned. Its transports come from `transports`
  // when given (a host that watches each run's traffic), else from the station's factory.
  size_t Add(const LinkSettings& link, TransportFactory* transports = nullptr);
  // Removes a link and its run, unless that run is going (false then). The runs after it move up
  // one place, and report with their new indexes from now on.
  bool Remove(size_t index);

  // Starts every run with the same settings but its own link, and takes each run's first step at
  // once; then the host ticks each run by its own timer. The runs started together share one
  // reading of the package.
  void StartAll(const RunSettings& settings);
  // Starts the given runs with these settings (and the package in them, when the host read it
  // already); runs already going are left as they are.
  void Start(const std::vector<size_t>& indexes, const RunSettings& settings);
  // Starts the given runs again (those that failed, say) with the settings of the last start.
  void Restart(const std::vector<size_t>& indexes);
  // STOP on every run still going.
  void StopAll();
  bool Running() const;
  bool Running(size_t index) const { return runs_[index]->running; }

 private:
  class Tagged;
  struct Member {
    LinkSettings link;
    std::unique_ptr<Tagged> tagged;
    std::unique_ptr<UpdateRun> run;
    std::unique_ptr<RunOutcome> outcome;
    bool running = false;
  };
  void Ended(size_t index, const RunOutcome& outcome);
  // The package as the last start's settings name it, read and checked once for the runs.
  std::shared_ptr<const PackageReport> ReadPackageOnce() const;
  void StartRuns(const std::vector<size_t>& indexes, const std::shared_ptr<const PackageReport>& package);
  bool StartOne(size_t index, const std::shared_ptr<const PackageReport>& package);

  TransportFactory& transports_;
  StationObserver& observer_;
  const Clock& clock_;
  RunSettings settings_;
  std::vector<std::unique_ptr<Member>> runs_;
};

}  // namespace orbex
