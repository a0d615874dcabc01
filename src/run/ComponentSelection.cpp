#include "run/ComponentSelection.h"

namespace orbex {

void ComponentSelection::OnMotherboardToggled() {
  const bool on = Motherboard.Checked();
  // Enabled before checking, so a view never shows a checked box greyed for a moment.
  if (on) {
    Mcu.SetEnabled(true);
    Prom1.SetEnabled(true);
  }
  Mcu.SetChecked(on);
  Prom1.SetChecked(on);
  if (!on) {
    Mcu.SetEnabled(false);
    Prom1.SetEnabled(false);
  }
}

void ComponentSelection::OnOkClicked() {
  if (OnClose) OnClose();
}

}  // namespace orbex
