// The simulator as a production line (--units N): N devices, one after another, on one link. Each
// unit is a fresh device of its own ID (the base ID plus the unit's index from 0); it stays while
// it is updated, then leaves: --hold-ms after its update ended, it falls silent for --gap-ms (a TCP
// listener is closed meanwhile) before the next unit is there. After the last unit the simulator
// ends. The line is pure bookkeeping on the times it is given, like the line pacer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "device.h"

namespace orbex::devsim {

struct UnitLineSettings {
  int units = 0;       // 0: one device for good, no line
  int gap_ms = 3000;   // the silence between two units: longer than the updater's 2 s departure
  int hold_ms = 1000;  // how long a unit stays once its update ended
  int fault_unit = 0;  // the unit the fault options apply to (from 1); 0: every unit
};

class UnitLine {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  enum class Change : uint8_t { kNone, kLeft, kArrived };

  UnitLine(UnitLineSettings settings, TimePoint now);

  // The unit's update has ended when it acknowledged "FI" (its card restarted: an update done),
  // refused something with "X" (the updater gives up), was asked "?" again outside its normal
  // firmware (the updater went back to looking for a device), or its peer went away (or another
  // took over) after it entered update mode.
  void Saw(const Reply& reply, TimePoint now);
  void SessionEnded(bool in_update_mode, TimePoint now);
  // What the clock says happens now: the unit leaves (the last one: the line is over), or the
  // next one arrives.
  Change Advance(TimePoint now);
  std::optional<TimePoint> Deadline() const;

  int Unit() const { return unit_; }  // from 1
  bool Present() const { return stage_ == Stage::kPresent || stage_ == Stage::kLeaving; }
  // The last unit has left: the simulator ends.
  bool Over() const { return stage_ == Stage::kOver; }
  int64_t Updates() const { return updates_; }  // the present unit's completed updates
  uint16_t DeviceId(uint16_t base) const { return static_cast<uint16_t>(base + unit_ - 1); }
  bool FaultsApply() const { return settings_.fault_unit == 0 || settings_.fault_unit == unit_; }

 private:
  enum class Stage : uint8_t { kPresent, kLeaving, kAway, kOver };
  void UpdateEnded(TimePoint now);

  UnitLineSettings settings_;
  Stage stage_ = Stage::kPresent;
  int unit_ = 1;
  int64_t updates_ = 0;
  TimePoint due_{};  // when the unit leaves (kLeaving) or the next arrives (kAway)
};

}  // namespace orbex::devsim
