// How far a device of the station window has got, as one figure.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "run/UpdateRun.h"

namespace orbex {

inline constexpr int32_t kStationProgressMax = 1000;

// One figure for the whole device, of kStationProgressMax, from a run's three bars. The main
// script's bar is the whole run, but its lines weigh alike, and a card's whole sub-script (most of
// the work) is one of them. So each main-script line, as it begins, takes its share of what is
// still to do: a card sub-script as many parts as it has lines, any other line one part, and each
// line after it one part; within the line, the card script's bar and the operation's bar say how
// far it has got. A line that passes at once leaves what is to do as it was. The figure never goes
// back, and is full only when the run has completed.
class DeviceProgress {
 public:
  // Follows one bar; returns the figure.
  int32_t Follow(ProgressLevel level, int32_t position, int32_t max);
  int32_t Value() const { return value_; }
  void Complete() { value_ = kStationProgressMax; }

 private:
  double Whole() const;

  std::array<std::pair<int32_t, int32_t>, 3> bars_{};  // position, max
  int32_t line_ = -1;                                  // the main-script line the base belongs to
  double base_ = 0;                                    // the part done when that line began
  int32_t value_ = 0;
};

}  // namespace orbex
