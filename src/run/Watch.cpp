/*
 * Updates one device after another on each link of a station, until it is stopped or each link has
 * its number of units. A link goes from waiting for a device to updating, then to waiting until
 * that device has gone, and back to the start; AwaitDevice, Tick, RunEnded and Departed make these
 * moves. RunEnded has to be called by the host when a run ends, for it counts the unit and decides
 * whether the link goes on. The links share one package and one fingerprint of its folder, which
 * tells when files have changed since the package was read. The watch ends once the last link is
 * finished.
 */
#include "run/Watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "hex/IntelHex.h"
#include "run/PackageCheck.h"

namespace orbex {

namespace {

constexpr uint32_t kTickMs = 100;
// The package is looked at this often while a link waits, besides at each unit's start.
constexpr uint32_t kPackageCheckMs = 5000;
// Bounds the time a check takes when the base folder holds a very large tree.
constexpr size_t kFingerprintFiles = 10000;

UnitResult ResultOf(const RunOutcome& outcome) {
  switch (outcome.end) {
    case RunEnd::kCompleted:
      return UnitResult::kPassed;
    case RunEnd::kStopped:
      return UnitResult::kInterrupted;
    case RunEnd::kError:
      break;
  }
  return UnitResult::kFailed;
}

}  // namespace

std::string_view UnitResultName(UnitResult result) {
  switch (result) {
    case UnitResult::kPassed:
      return "passed";
    case UnitResult::kFailed:
      return "failed";
    case UnitResult::kInterrupted:
      return "interrupted";
  }
  return "failed";
}

// Interrupted units are left out, as they say nothing about the devices: 9 passed, 1 failed and 2
// interrupted give 0.9. With none passed or failed it is 0 rather than a division by zero.
double WatchCounters::Yield() const {
  const int64_t ended = passed + failed;
  return ended == 0 ? 0.0 : static_cast<double>(passed) / static_cast<double>(ended);
}

// 3600000 is the milliseconds of an hour, so 30 units in 1800000 ms make 60 per hour.
double WatchCounters::UnitsPerHour(uint32_t elapsed_ms) const {
  return elapsed_ms == 0 ? 0.0 : static_cast<double>(Units()) * 3600000.0 / elapsed_ms;
}

void WatchCounters::Count(UnitResult result, int32_t device_id) {
  (result == UnitResult::kPassed ? passed : result == UnitResult::kFailed ? failed : interrupted) += 1;
  // An id of 0 means the device was not identified, and the last known id is kept.
  if (device_id != 0) last_device_id = device_id;
}

WatchCounters& WatchCounters::operator+=(const WatchCounters& other) {
  passed += other.passed;
  failed += other.failed;
  interrupted += other.interrupted;
  // When links are added up, the last one in link order that has an id wins, not the device seen
  // most recently.
  if (other.last_device_id != 0) last_device_id = other.last_device_id;
  return *this;
}

std::string WatchCountersText(const WatchCounters& counters, uint32_t elapsed_ms, bool rates) {
  std::string text = std::to_string(counters.passed) + " passed, " + std::to_string(counters.failed) +
                     " failed, " + std::to_string(counters.interrupted) + " interrupted";
  if (rates) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", counters.UnitsPerHour(elapsed_ms));
    text += ", yield " + std::to_string(std::lround(counters.Yield() * 100)) + " %, " + rate + " units/h";
  }
  if (counters.last_device_id != 0)
    text += ", last " + hex::WordToHex(static_cast<uint16_t>(counters.last_device_id & 0xFFFF));
  return text;
}

// One line per file with its relative path, size and time of last change, so an added, removed,
// renamed or rewritten file alters the text without any contents being read. A folder that cannot
// be opened gives an empty text, and an error on the way ends the list there.
std::string PackageFingerprint(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (entries.size() >= kFingerprintFiles) break;
    std::error_code file_error;
    if (!it->is_regular_file(file_error)) continue;
    const auto size = it->file_size(file_error);
    const auto time = it->last_write_time(file_error);
    if (file_error) continue;
    entries.push_back(it->path().lexically_relative(folder).string() + " " + std::to_string(size) + " " +
                      std::to_string(time.time_since_epoch().count()));
  }
  // The order a folder lists its files in is no change.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

Watch::Watch(Station& station, TransportFactory& transports, WatchObserver& observer, const Clock& clock)
    : station_(station), transports_(transports), observer_(observer), clock_(clock) {
  timer_.SetInterval(kTickMs);
  timer_.SetEnabled(false);
}

Watch::~Watch() = default;

void Watch::Start(const RunSettings& settings, int64_t units_per_link) {
  settings_ = settings;
  settings_.await_device = true;
  // A package given by the caller is used as it is. Otherwise it is read once here, and the runs
  // of all links share it instead of reading the folder again for each unit.
  if (!settings_.package)
    settings_.package = std::make_shared<const PackageReport>(
        ReadPackage(settings_.base_folder, MainScriptPath(settings_), settings_.parts, settings_.seal));
  fingerprint_ = reported_fingerprint_ = PackageFingerprint(settings_.base_folder);
  units_per_link_ = units_per_link;
  stops_ = 0;
  watching_ = true;
  started_at_ = package_checked_at_ = clock_.NowMs();
  // Cleared before the resize, so no counter, phase or probe of an earlier watch is carried over.
  links_.clear();
  links_.resize(station_.Size());
  timer_.SetEnabled(true);
  for (size_t i = 0; i < links_.size(); ++i) AwaitDevice(i);
  // Needed for a station without links, where no run would ever end and report. If the watch has
  // already ended through RunEnded, this does nothing.
  CheckEnded();
}

void Watch::SetPhase(size_t link, WatchPhase phase) {
  if (links_[link].phase == phase) return;
  links_[link].phase = phase;
  observer_.OnPhase(link, phase);
}

// The package is looked at before the start, so a change in the folder is told before the next
// device is programmed.
void Watch::AwaitDevice(size_t link) {
  CheckPackage();
  SetPhase(link, WatchPhase::kAwaitingDevice);
  station_.Start({link}, settings_);
}

void Watch::RunEnded(size_t link, const RunOutcome& outcome) {
  // A link that is off or finished has no unit to count, so a late report for it is dropped.
  if (link >= links_.size() || links_[link].phase == WatchPhase::kOff ||
      links_[link].phase == WatchPhase::kFinished)
    return;
  // A run that ended before any device answered is no unit: stopped while waiting, or its link
  // or package failed, which the host has shown. Such a link is done: trying again would only
  // repeat the error.
  if (!station_.Run(link).DeviceArrived()) {
    SetPhase(link, WatchPhase::kFinished);
    CheckEnded();
    return;
  }
  Link& state = links_[link];
  // Made before counting, because the unit's number is the count so far plus one. The count comes
  // before OnUnit, so an observer that asks for the totals finds this unit in them.
  const UnitReport unit = Unit(link, outcome);
  state.counters.Count(unit.result, outcome.device_id);
  observer_.OnUnit(unit);
  // A limit of 0 or less means no limit.
  const bool enough = units_per_link_ > 0 && state.counters.Units() >= units_per_link_;
  if (Stopping() || enough) {
    SetPhase(link, WatchPhase::kFinished);
    CheckEnded();
    return;
  }
  // The device is still there: it is asked until it has gone.
  SetPhase(link, WatchPhase::kAwaitingDeparture);
  state.probe = std::make_unique<DeviceProbe>(transports_, station_.Link(link), clock_);
}

UnitReport Watch::Unit(size_t link, const RunOutcome& outcome) {
  UnitReport unit;
  unit.link = link;
  unit.number = links_[link].counters.Units() + 1;
  unit.result = ResultOf(outcome);
  unit.outcome = outcome;
  unit.record = station_.Run(link).RecordId();
  // Measured from the device's answer, so the time the link spent waiting for it is not part of
  // the unit.
  unit.elapsed_ms = clock_.NowMs() - station_.Run(link).DeviceAnsweredMs();
  return unit;
}

void Watch::Tick() {
  // Off while the links are looked at. It comes back on only if the watch is still going, since a
  // link that finishes in this loop may end it.
  timer_.SetEnabled(false);
  if (!watching_) return;
  for (size_t i = 0; i < links_.size(); ++i) {
    Link& link = links_[i];
    // The run itself knows when a device has answered; the phase follows it here, up to one tick
    // later.
    if (link.phase == WatchPhase::kAwaitingDevice && station_.Running(i) &&
        !station_.Run(i).AwaitingDevice()) {
      SetPhase(i, WatchPhase::kUpdating);
    } else if (link.phase == WatchPhase::kAwaitingDeparture && link.probe->Gone()) {
      Departed(i);
    }
  }
  if (clock_.NowMs() - package_checked_at_ >= kPackageCheckMs) CheckPackage();
  if (watching_) timer_.SetEnabled(true);
}

void Watch::Departed(size_t link) {
  links_[link].probe.reset();
  AwaitDevice(link);
}

// The first call ends the links that wait and lets a device being updated finish its unit, after
// which RunEnded closes the link. A second call interrupts those updates too.
void Watch::Stop() {
  if (!watching_) return;
  ++stops_;
  for (size_t i = 0; i < links_.size(); ++i) {
    Link& link = links_[i];
    if (link.phase == WatchPhase::kAwaitingDeparture) {
      link.probe.reset();
      SetPhase(i, WatchPhase::kFinished);
    } else if (station_.Running(i) && (station_.Run(i).AwaitingDevice() || stops_ > 1)) {
      // Waiting, the run ends as no unit; updating, the unit is interrupted and says whether it
      // is partly programmed. Each is reported back through RunEnded.
      station_.Run(i).Stop();
    }
  }
  CheckEnded();
}

// A refused package changes nothing: the old one stays in use and the problem is told through the
// parameter. An accepted one reaches a link the next time AwaitDevice starts it.
bool Watch::ReloadPackage(std::string& problem) {
  auto package = std::make_shared<const PackageReport>(
      ReadPackage(settings_.base_folder, MainScriptPath(settings_), settings_.parts, settings_.seal));
  if (const PackageProblem* refusal = package->Refusal()) {
    problem = ProblemText(*refusal);
    return false;
  }
  settings_.package = std::move(package);
  fingerprint_ = reported_fingerprint_ = PackageFingerprint(settings_.base_folder);
  return true;
}

// Two fingerprints are kept: fingerprint_ belongs to the package in use, reported_fingerprint_ to
// the folder as last seen. A change is therefore told once and not every five seconds, and files
// put back as they were raise no message, yet a later change is told again.
void Watch::CheckPackage() {
  package_checked_at_ = clock_.NowMs();
  const std::string now = PackageFingerprint(settings_.base_folder);
  if (now == reported_fingerprint_) return;
  reported_fingerprint_ = now;
  if (now != fingerprint_) observer_.OnPackageChanged(std::string(kMsgPackageChanged));
}

void Watch::CheckEnded() {
  if (!watching_) return;
  for (const Link& link : links_)
    if (link.phase != WatchPhase::kFinished) return;
  // Cleared before the observer is told, so further calls return at the top and the end is
  // reported once.
  watching_ = false;
  timer_.SetEnabled(false);
  observer_.OnWatchEnded();
}

WatchCounters Watch::Totals() const {
  WatchCounters totals;
  for (const Link& link : links_) totals += link.counters;
  return totals;
}

}  // namespace orbex
