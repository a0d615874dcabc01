// The component selection dialog of Manual mode: which parts of the motherboard a run programs.
// The run reads the check boxes (only in Manual mode); the Qt dialog is a view of this object.
#pragma once

#include <functional>
#include <string>

#include "models/ControlModels.h"

namespace orbex {

class ComponentSelection {
 public:
  CheckBoxModel motherboard{true};  // "Program Motherboard"
  CheckBoxModel mcu{true};          // "MCU": components 0 to 7
  CheckBoxModel prom1{true};        // "PROM 1": component 8
  CheckBoxModel extension{false};   // "Program Ext", on a page whose tab is hidden; never read
  static constexpr bool kExtensionPageVisible = false;

  // The view asks to close the dialog (OK is the only way out besides the window's close button).
  std::function<void()> on_close;

  // After the user toggled "Program Motherboard": the component boxes follow it.
  void OnMotherboardToggled();
  void OnOkClicked();
};

// What each choice covers, as the script filters of Manual mode say: the script lines it keeps,
// which an unchecked box turns into comments. `lines`: the short form ("P0-P7, V0-V7");
// `text`: a sentence for a tooltip.
struct ChoiceCover {
  std::string lines;
  std::string text;
};
ChoiceCover MotherboardCover();
ChoiceCover McuCover();
ChoiceCover Prom1Cover();

}  // namespace orbex
