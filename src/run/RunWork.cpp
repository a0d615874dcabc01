#include "run/RunWork.h"

#include <algorithm>

namespace orbex {

void RunWork::Reset(int64_t total) {
  total_ = std::max<int64_t>(total, 1);
  done_ = 0;
  partial_ = 0;
  percent_ = 0;
  complete_ = false;
}

void RunWork::Remove(int64_t weight) {
  total_ = std::max<int64_t>(total_ - weight, 1);
  Update();
}

void RunWork::Done(int64_t weight) {
  done_ += weight;
  partial_ = 0;
  Update();
}

void RunWork::Partial(int64_t weight, double fraction) {
  partial_ = static_cast<double>(weight) * std::clamp(fraction, 0.0, 1.0);
  Update();
}

void RunWork::Complete() {
  complete_ = true;
  percent_ = 100;
}

void RunWork::Update() {
  if (complete_) return;
  const double share = (static_cast<double>(done_) + partial_) / static_cast<double>(total_);
  // Only completion makes 100; what the device skipped may leave the sum short of it or past it.
  const auto percent = static_cast<int32_t>(std::clamp(share * 100.0, 0.0, 99.0));
  percent_ = std::max(percent_, percent);
}

}  // namespace orbex
