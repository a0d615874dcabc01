#include "models/DeviceProgress.h"

#include <algorithm>

namespace orbex {

int32_t DeviceProgress::Follow(ProgressLevel level, int32_t position, int32_t max) {
  bars_[static_cast<size_t>(level)] = {position, max};
  const int32_t line = bars_[static_cast<size_t>(ProgressLevel::kMainScript)].first;
  if (line != line_) {
    // A new line of the main script: what is done so far is its base.
    base_ = static_cast<double>(value_) / kStationProgressMax;
    line_ = line;
  }
  // Between two steps a bar may empty before the one above it moves on.
  value_ = std::max(value_, static_cast<int32_t>(Whole() * kStationProgressMax));
  return value_;
}

double DeviceProgress::Whole() const {
  const auto [op_position, op_max] = bars_[static_cast<size_t>(ProgressLevel::kOperation)];
  const auto [card_position, card_max] = bars_[static_cast<size_t>(ProgressLevel::kCardScript)];
  const auto [line, lines] = bars_[static_cast<size_t>(ProgressLevel::kMainScript)];
  if (lines <= 0) return 0;
  if (line >= lines) return 1;
  // A full bar is the step just finished, which the bar above counts (or is about to).
  if (card_max <= 0 || card_position >= card_max) return base_;
  const double operation = op_max > 0 && op_position < op_max ? static_cast<double>(op_position) / op_max : 0;
  const double in_line = (card_position + operation) / card_max;
  // The card script's bar counts its lines plus one; outside a card it is a single part.
  const double parts = card_max > 1 ? card_max - 1 : 1;
  const double share = parts / (parts + (lines - line - 1));
  return std::min(1.0, base_ + (1 - base_) * share * in_line);
}

}  // namespace orbex
