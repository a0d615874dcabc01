#include "run/ProgramBody.h"

#include "run/Utils.h"
#include "run/constante.h"

namespace orbex {

TUpdaterProgram::TUpdaterProgram(const TMainFichSetup& setup)
    : FMainFich(setup), FAboutBox(), FIPConfigDlg(*setup.UI) {
  FMainFich.SetIPConfigDlg(&FIPConfigDlg);
  // After all windows exist: it writes into the dialog and the main window's menus.
  FMainFich.LoadParameters();
}

void TUpdaterProgram::Close(std::ostream& errors) {
  if (!FMainFich.FormClose())
    errors << MsgParamsNotWritten << IncludeTrailingDelimiter(FMainFich.ExeDir()) << ParamFileName << '\n';
}

}  // namespace orbex
