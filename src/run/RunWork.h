// How much of a run's known work is done, as one percentage. Each component weighs what it sends
// (its file's bytes; a command a few bytes), a card line the sum of its sub-script's lines, and
// what the device's answers skip is taken out of the whole. The figure never goes back, and it
// reaches 100 only when the run completes.
#pragma once

#include <cstdint>

namespace orbex {

class RunWork {
 public:
  // A command's weight: a few bytes on the wire and an answer.
  static constexpr int64_t kCommandWeight = 16;

  void Reset(int64_t total);
  // Work that will not be done after all (a component already at its version, a silent card).
  void Remove(int64_t weight);
  // A component is done; the share of the one under way is dropped.
  void Done(int64_t weight);
  // The component under way, of `weight`, has done `fraction` (0 to 1) of its work.
  void Partial(int64_t weight, double fraction);
  void Complete();
  int32_t Percent() const { return percent_; }

 private:
  void Update();

  int64_t total_ = 0;
  int64_t done_ = 0;
  double partial_ = 0;
  int32_t percent_ = 0;
  bool complete_ = false;
};

}  // namespace orbex
