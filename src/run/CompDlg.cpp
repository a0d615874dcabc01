#include "run/CompDlg.h"

namespace orbex {

void TCompSelDlg::CBMBClick() {
  const bool on = CBMB.Checked();
  // Enabled before checking, so a view never shows a checked box greyed for a moment.
  if (on) {
    CBMBMCU.SetEnabled(true);
    CBMBPROM1.SetEnabled(true);
  }
  CBMBMCU.SetChecked(on);
  CBMBPROM1.SetChecked(on);
  if (!on) {
    CBMBMCU.SetEnabled(false);
    CBMBPROM1.SetEnabled(false);
  }
}

void TCompSelDlg::OKBtnClick() {
  if (OnClose) OnClose();
}

}  // namespace orbex
