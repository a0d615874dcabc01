#include "run/Station.h"

namespace orbex {

// One run's observer: each report goes on to the station's observer with the run's index.
class Station::Tagged : public UpdateRunObserver {
 public:
  Tagged(Station& station, size_t index) : station_(station), index_(index) {}
  void MoveTo(size_t index) { index_ = index; }

  void OnStarted() override { station_.observer_.OnStarted(index_); }
  void OnStatus(const std::string& text) override { station_.observer_.OnStatus(index_, text); }
  void OnComponent(const ComponentReport& report) override { station_.observer_.OnComponent(index_, report); }
  void OnDeviceIdentified(int32_t id, const std::string& boot_checksum) override {
    station_.observer_.OnDeviceIdentified(index_, id, boot_checksum);
  }
  void OnWarning(const std::string& text) override { station_.observer_.OnWarning(index_, text); }
  void OnSilenceWarning(const std::string& text) override {
    station_.observer_.OnSilenceWarning(index_, text);
  }
  void OnSilence(uint32_t silent_ms, uint32_t limit_ms) override {
    station_.observer_.OnSilence(index_, silent_ms, limit_ms);
  }
  void OnOverallProgress(int32_t percent) override { station_.observer_.OnOverallProgress(index_, percent); }
  void OnSendFailed(const std::string& text) override { station_.observer_.OnSendFailed(index_, text); }
  void OnProgress(ProgressLevel level, int32_t position, int32_t max) override {
    station_.observer_.OnProgress(index_, level, position, max);
  }
  void OnRunEnded(const RunOutcome& outcome) override { station_.Ended(index_, outcome); }

 private:
  Station& station_;
  size_t index_;
};

Station::Station(TransportFactory& transports, StationObserver& observer,
                 const std::vector<LinkSettings>& links, const Clock& clock)
    : transports_(transports), observer_(observer), clock_(clock) {
  for (const LinkSettings& link : links) Add(link);
}

Station::~Station() {
  // The runs go first: closing their links may still report to their observers.
  for (auto& member : runs_) member->run.reset();
}

const RunOutcome* Station::Outcome(size_t index) const { return runs_[index]->outcome.get(); }

size_t Station::Add(const LinkSettings& link, TransportFactory* transports) {
  const size_t index = runs_.size();
  auto member = std::make_unique<Member>();
  member->link = link;
  member->tagged = std::make_unique<Tagged>(*this, index);
  member->run = std::make_unique<UpdateRun>(transports ? *transports : transports_, *member->tagged, clock_);
  runs_.push_back(std::move(member));
  return index;
}

bool Station::Remove(size_t index) {
  if (index >= runs_.size() || runs_[index]->running) return false;
  runs_[index]->run.reset();  // before its observer, as in the destructor
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
  for (size_t i = index; i < runs_.size(); ++i) runs_[i]->tagged->MoveTo(i);
  return true;
}

void Station::StartAll(const RunSettings& settings) {
  std::vector<size_t> all(runs_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  Start(all, settings);
}

void Station::Start(const std::vector<size_t>& indexes, const RunSettings& settings) {
  settings_ = settings;
  // A package the host read already (to show its seal before the runs start) is the one they
  // play; a restart reads it again.
  std::shared_ptr<const PackageReport> package = std::move(settings_.package);
  settings_.package.reset();
  StartRuns(indexes, package ? package : ReadPackageOnce());
}

void Station::Restart(const std::vector<size_t>& indexes) { StartRuns(indexes, ReadPackageOnce()); }

std::shared_ptr<const PackageReport> Station::ReadPackageOnce() const {
  return std::make_shared<const PackageReport>(
      ReadPackage(settings_.base_folder, MainScriptPath(settings_), settings_.parts, settings_.seal));
}

void Station::StartRuns(const std::vector<size_t>& indexes,
                        const std::shared_ptr<const PackageReport>& package) {
  // Every run is going before any takes its first step, which may end it at once: the station
  // has ended only when all of them have.
  std::vector<UpdateRun*> started;
  for (size_t index : indexes)
    if (index < runs_.size() && !runs_[index]->running && StartOne(index, package))
      started.push_back(runs_[index]->run.get());
  for (UpdateRun* run : started) run->Tick();
}

bool Station::StartOne(size_t index, const std::shared_ptr<const PackageReport>& package) {
  Member& member = *runs_[index];
  RunSettings settings = settings_;
  settings.package = package;
  settings.link = member.link;
  // A COM name leads where the package's port map says, unless the link brings a map of its own.
  if (settings.link.com_devices.empty()) settings.link.com_devices = settings_.link.com_devices;
  member.outcome.reset();
  member.running = member.run->Start(settings);
  return member.running;
}

void Station::StopAll() {
  for (auto& member : runs_)
    if (member->running) member->run->Stop();
}

bool Station::Running() const {
  for (const auto& member : runs_)
    if (member->running) return true;
  return false;
}

void Station::Ended(size_t index, const RunOutcome& outcome) {
  Member& member = *runs_[index];
  member.running = false;
  member.outcome = std::make_unique<RunOutcome>(outcome);
  observer_.OnRunEnded(index, outcome);
  if (!Running()) observer_.OnStationEnded();
}

}  // namespace orbex
