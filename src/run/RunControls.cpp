/*
 * Keeps a progress bar's position between 0 and its maximum; lowering the maximum pulls the
 * position down with one notification.
 */
#include "run/RunControls.h"

#include <algorithm>

namespace orbex {

void ProgressBarModel::SetMax(int32_t max) {
  max = std::max(max, Min());
  const bool changed = max != max_ || position_ > max;
  max_ = max;
  position_ = std::min(position_, max_);
  if (changed) Changed();
}

void ProgressBarModel::SetPosition(int32_t position) { Assign(position_, std::clamp(position, Min(), max_)); }

}  // namespace orbex
