/*
 * Moves one stage variable from present to leaving to away and back, once per unit, until the last
 * departure ends the cycle for good. Saw and SessionEnded only arm the departure time. The change
 * itself happens in Advance, which the caller must run once Deadline has passed.
 */
#include "unit_line.h"

namespace orbex::devsim {

UnitLine::UnitLine(UnitLineSettings settings, TimePoint /*now*/) : settings_(settings) {}

void UnitLine::Saw(const Reply& reply, TimePoint now) {
  if (stage_ != Stage::kPresent && stage_ != Stage::kLeaving) return;
  // Counted before the end is judged, so an "FI" that comes while the unit is already leaving
  // still adds an update.
  if (reply.step == "FI") ++updates_;
  const bool outside_firmware = reply.phase != Device::PhaseName(Device::Phase::kVariable);
  const bool asked_again = outside_firmware && reply.rx.find('?') != std::string::npos;
  if (reply.step == "FI" || reply.tx == "X" || asked_again) UpdateEnded(now);
}

void UnitLine::SessionEnded(bool in_update_mode, TimePoint now) {
  if (in_update_mode) UpdateEnded(now);
}

void UnitLine::UpdateEnded(TimePoint now) {
  if (stage_ != Stage::kPresent) return;  // the first end counts: the unit leaves on its time
  stage_ = Stage::kLeaving;
  due_ = now + std::chrono::milliseconds(settings_.hold_ms);
}

UnitLine::Change UnitLine::Advance(TimePoint now) {
  // One call makes at most one change, and the gap runs from the `now` of the leaving call, so a
  // late call delays the next arrival.
  if ((stage_ != Stage::kLeaving && stage_ != Stage::kAway) || now < due_) return Change::kNone;
  if (stage_ == Stage::kLeaving) {
    stage_ = unit_ >= settings_.units ? Stage::kOver : Stage::kAway;
    due_ = now + std::chrono::milliseconds(settings_.gap_ms);
    return Change::kLeft;
  }
  ++unit_;
  updates_ = 0;
  stage_ = Stage::kPresent;
  return Change::kArrived;
}

std::optional<UnitLine::TimePoint> UnitLine::Deadline() const {
  if (stage_ == Stage::kLeaving || stage_ == Stage::kAway) return due_;
  return std::nullopt;
}

}  // namespace orbex::devsim
