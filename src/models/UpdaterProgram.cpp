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
  const SettingsSave save = model_.Close();
  if (save.kept == SettingsKept::kInPackage) return {};
  if (save.kept != SettingsKept::kNot) {
    errors << save.text << '\n';
    return {};
  }
  errors << kMsgParametersNotWritten << WithTrailingSlash(model_.BaseFolder()) << kParameterFileName << ": "
         << save.text << '\n';
  return save.text;
}

}  // namespace orbex
