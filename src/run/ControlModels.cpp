/*
 * Holds the control setters that do more than store one value, and tells listeners only of real
 * changes.
 */
#include "run/ControlModels.h"

#include <algorithm>

namespace orbex {

void ProgressBarModel::SetMax(int32_t max) {
  max = std::max(max, Min());
  // Lowering the maximum from 100 to 40 pulls a position of 70 down to 40, with one notification
  // for both.
  const bool changed = max != FMax || FPosition > max;
  FMax = max;
  FPosition = std::min(FPosition, FMax);
  if (changed) Changed();
}

void ProgressBarModel::SetPosition(int32_t position) { Assign(FPosition, std::clamp(position, Min(), FMax)); }

void StatusBoxModel::Append(const std::string& line) {
  FLines.push_back(line);
  Changed();
}

void StatusBoxModel::Clear() {
  if (FLines.empty()) return;
  FLines.clear();
  Changed();
}

void MenuItemModel::SetChecked(bool checked) {
  // Siblings go first, so two are never checked at once; unchecking does not recurse further.
  if (checked)
    for (MenuItemModel* sibling : FSiblings) sibling->SetChecked(false);
  Assign(FChecked, checked);
}

void MenuItemModel::MakeRadioGroup(std::initializer_list<MenuItemModel*> items) {
  for (MenuItemModel* item : items) {
    item->FSiblings.clear();
    for (MenuItemModel* other : items)
      if (other != item) item->FSiblings.push_back(other);
  }
}

}  // namespace orbex
