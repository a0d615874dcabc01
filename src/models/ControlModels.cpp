/*
 * Keeps the status box's lines and the exclusive checks of menu radio groups, telling listeners of
 * changes.
 */
#include "models/ControlModels.h"

namespace orbex {

void StatusBoxModel::Append(const std::string& line) {
  lines_.push_back(line);
  Changed();
}

void StatusBoxModel::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

void MenuItemModel::SetChecked(bool checked) {
  // Siblings go off before this item goes on; passing false skips this loop, so the calls don't
  // recurse.
  if (checked)
    for (MenuItemModel* sibling : siblings_) sibling->SetChecked(false);
  Assign(checked_, checked);
}

void MenuItemModel::MakeRadioGroup(std::initializer_list<MenuItemModel*> items) {
  for (MenuItemModel* item : items) {
    item->siblings_.clear();
    for (MenuItemModel* other : items)
      if (other != item) item->siblings_.push_back(other);
  }
}

}  // namespace orbex
