#include "run/Station.h"

namespace orbex {

// One run's observer: each report goes on to the station's observer with the run's index.
class Station::Tagged : public UpdateRunObserver {
 public:
  Tagged(Station& station, size_t index) : station_(station), index_(index) {}

  void OnStatus(const std::string& text) override { station_.observer_.OnStatus(index_, text); }
  void OnComponent(const ComponentReport& report) override { station_.observer_.OnComponent(index_, report); }
  void OnDeviceIdentified(int32_t id, const std::string& /*boot_checksum*/) override {
    station_.observer_.OnDeviceIdentified(index_, id);
  }
  void OnWarning(const std::string& text) override { station_.observer_.OnWarning(index_, text); }
  void OnProgress(ProgressLevel level, int32_t position, int32_t max) override {
    station_.observer_.OnProgress(index_, level, position, max);
  }
  void OnRunEnded(const RunOutcome& outcome) override { station_.Ended(index_, outcome); }

 private:
  Station& station_;
  size_t index_;
};

Station::Station(TransportFactory& transports, UserInterface& ui, StationObserver& observer,
                 const std::vector<LinkSettings>& links)
    : observer_(observer) {
  for (size_t i = 0; i < links.size(); ++i) {
    auto member = std::make_unique<Member>();
    member->link = links[i];
    member->tagged = std::make_unique<Tagged>(*this, i);
    member->run = std::make_unique<UpdateRun>(transports, ui, *member->tagged);
    runs_.push_back(std::move(member));
  }
}

Station::~Station() {
  // The runs go first: closing their links may still report to their observers.
  for (auto& member : runs_) member->run.reset();
}

const RunOutcome* Station::Outcome(size_t index) const { return runs_[index]->outcome.get(); }

void Station::StartAll(const RunSettings& settings) {
  settings_ = settings;
  for (size_t i = 0; i < runs_.size(); ++i) StartOne(i);
}

void Station::Restart(const std::vector<size_t>& indexes) {
  for (size_t index : indexes)
    if (index < runs_.size() && !runs_[index]->running) StartOne(index);
}

void Station::StartOne(size_t index) {
  Member& member = *runs_[index];
  RunSettings settings = settings_;
  settings.link = member.link;
  member.outcome.reset();
  member.run->Tick();  // the idle step: engines reset, folders set
  member.running = member.run->Start(settings);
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
