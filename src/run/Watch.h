// Watch mode: a station that updates every device it is handed, unattended. Each link waits for
// a device (its run asks the device query until one answers), updates it, reports the unit, then
// waits for that device to go away (DeviceProbe) before it waits for the next. Every unit plays
// the package as the watch read it when it started, until the package is reloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/DeviceProbe.h"
#include "run/RunControls.h"
#include "run/Station.h"

namespace orbex {

inline constexpr std::string_view kMsgPackageChanged =
    "The package changed on disk: this watch goes on with the package it started with; reload to use "
    "the new one";

enum class UnitResult { kPassed, kFailed, kInterrupted };
// "passed", "failed", "interrupted".
std::string_view UnitResultName(UnitResult result);

// What a link of a watch is doing.
enum class WatchPhase { kOff, kAwaitingDevice, kUpdating, kAwaitingDeparture, kFinished };

struct WatchCounters {
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t interrupted = 0;  // stopped while it was updated
  int32_t last_device_id = 0;

  int64_t Units() const { return passed + failed + interrupted; }
  // The share of the units that ended by themselves that passed, 0 to 1; 0 before any.
  double Yield() const;
  // Units ended per hour of `elapsed_ms`; 0 before any time went by.
  double UnitsPerHour(uint32_t elapsed_ms) const;
  void Count(UnitResult result, int32_t device_id);
  WatchCounters& operator+=(const WatchCounters& other);
};

// "3 passed, 1 failed, 0 interrupted, yield 75 %, 41.3 units/h, last AAAC"; without `rates`, no
// yield and no units per hour.
std::string WatchCountersText(const WatchCounters& counters, uint32_t elapsed_ms, bool rates = true);

struct UnitReport {
  size_t link = 0;
  int64_t number = 0;  // on its link, from 1
  UnitResult result = UnitResult::kPassed;
  RunOutcome outcome;
  uint32_t elapsed_ms = 0;  // from the device's answer to the unit's end
  // The unit's record in the run history (its run id); empty while the run keeps none.
  std::string record;
};

class WatchObserver {
 public:
  virtual ~WatchObserver() = default;
  virtual void OnPhase(size_t /*link*/, WatchPhase /*phase*/) {}
  virtual void OnUnit(const UnitReport& /*unit*/) {}
  // The package on disk is no longer the one the watch plays (kMsgPackageChanged), once a change.
  virtual void OnPackageChanged(const std::string& /*text*/) {}
  // Every link has finished: the units asked for are done, or the watch was stopped.
  virtual void OnWatchEnded() {}
};

// Files, sizes and modification times of the package folder, as one text: a change of any of
// them changes it. Bounded: a folder of more files than any package counts only its first ones.
std::string PackageFingerprint(const std::string& folder);

class Watch {
 public:
  // `station`'s links are watched; `transports` opens the departure probes. Each must outlive the
  // watch, and the host passes the station's run ends on (RunEnded).
  Watch(Station& station, TransportFactory& transports, WatchObserver& observer,
        const Clock& clock = SystemClock());
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts watching every link; the package is read once here unless `settings` carry it.
  // `units_per_link` > 0: a link finishes after that many units.
  void Start(const RunSettings& settings, int64_t units_per_link = 0);
  // The host's StationObserver::OnRunEnded.
  void RunEnded(size_t link, const RunOutcome& outcome);
  // First: no device is waited for any more, the units under way finish. Again: they are stopped.
  void Stop();
  // Reads the package again for the units that start from now on; false (the old one stays) when
  // the new reading is refused, `problem` saying why.
  bool ReloadPackage(std::string& problem);
  // The watch's timer: its host fires Tick at the interval while it is enabled.
  TimerModel& Timer() { return timer_; }
  void Tick();

  bool Watching() const { return watching_; }
  bool Stopping() const { return stops_ > 0; }
  size_t Size() const { return links_.size(); }
  WatchPhase Phase(size_t link) const { return links_[link].phase; }
  const WatchCounters& Counters(size_t link) const { return links_[link].counters; }
  WatchCounters Totals() const;
  uint32_t ElapsedMs() const { return clock_.NowMs() - started_at_; }

 private:
  struct Link {
    WatchPhase phase = WatchPhase::kOff;
    WatchCounters counters;
    std::unique_ptr<DeviceProbe> probe;
  };
  void SetPhase(size_t link, WatchPhase phase);
  void AwaitDevice(size_t link);
  void Departed(size_t link);
  UnitReport Unit(size_t link, const RunOutcome& outcome);
  void CheckPackage();
  void CheckEnded();

  Station& station_;
  TransportFactory& transports_;
  WatchObserver& observer_;
  const Clock& clock_;
  TimerModel timer_;
  RunSettings settings_;
  std::vector<Link> links_;
  int64_t units_per_link_ = 0;
  int stops_ = 0;
  bool watching_ = false;
  uint32_t started_at_ = 0;
  std::string fingerprint_;           // the package as it was read
  std::string reported_fingerprint_;  // the change last reported
  uint32_t package_checked_at_ = 0;
};

}  // namespace orbex
