// The component selection dialog of Manual mode: which parts of the motherboard a run programs.
// The run reads the check boxes (only in Manual mode); the Qt dialog is a view of this object.
#pragma once

#include <functional>

#include "run/ControlModels.h"

namespace orbex {

class TCompSelDlg {
 public:
  CheckBoxModel CBMB{true};       // "Program Motherboard"
  CheckBoxModel CBMBMCU{true};    // "MCU": components 0 to 7
  CheckBoxModel CBMBPROM1{true};  // "PROM 1": component 8
  CheckBoxModel CBExt{false};     // "Program Ext", on a page whose tab is hidden; never read
  static constexpr bool ExtPageVisible = false;

  // The view asks to close the dialog (OK is the only way out besides the window's close button).
  std::function<void()> OnClose;

  // After the user toggled "Program Motherboard": the component boxes follow it.
  void CBMBClick();
  void OKBtnClick();
};

}  // namespace orbex
