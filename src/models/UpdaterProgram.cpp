#include "models/UpdaterProgram.h"

#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

UpdaterProgram::UpdaterProgram(const UpdaterModelSetup& setup)
    : model_(setup), about_box_(ORBEX_VERSION, model_.RunLogPath()), lan_setup_(*setup.ui) {
  model_.SetLanSetup(&lan_setup_);
  // After all windows exist: it writes into the dialog and the main window's menus.
  model_.LoadParameters();
}

std::string UpdaterProgram::Close(std::ostream& errors) {
  std::string problem = model_.Close();
  if (!problem.empty())
    errors << kMsgParametersNotWritten << WithTrailingSlash(model_.BaseFolder()) << kParameterFileName << ": "
           << problem << '\n';
  return problem;
}

}  // namespace orbex
