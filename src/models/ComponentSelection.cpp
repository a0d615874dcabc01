#include "models/ComponentSelection.h"

namespace orbex {

void ComponentSelection::OnMotherboardToggled() {
  const bool on = motherboard.Checked();
  // Enabled before checking, so a view never shows a checked box greyed for a moment.
  if (on) {
    mcu.SetEnabled(true);
    prom1.SetEnabled(true);
  }
  mcu.SetChecked(on);
  prom1.SetChecked(on);
  if (!on) {
    mcu.SetEnabled(false);
    prom1.SetEnabled(false);
  }
}

void ComponentSelection::OnOkClicked() {
  if (on_close) on_close();
}

}  // namespace orbex
