// The program body both programs share: the main window's logic, then the about box, then the LAN
// setup dialog, each created once; then the parameter file is read into the Port menu and the
// dialog. The host then runs its event loop until the main window asks to close.
#pragma once

#include <ostream>
#include <string>

#include "models/AboutBox.h"
#include "models/LanSetup.h"
#include "models/UpdaterModel.h"

namespace orbex {

class UpdaterProgram {
 public:
  explicit UpdaterProgram(const UpdaterModelSetup& setup);

  UpdaterModel& Model() { return model_; }
  AboutBox& About() { return about_box_; }
  LanSetup& LanSetupLogic() { return lan_setup_; }

  // Closing the main window: the parameter file is written and the link closed. The program
  // closes all the same when the file cannot be written; `errors` and the result say why.
  // Settings kept for the user instead of in the package are named on `errors` too.
  std::string Close(std::ostream& errors);

 private:
  // Declared in creation order.
  UpdaterModel model_;
  AboutBox about_box_;
  LanSetup lan_setup_;
};

}  // namespace orbex
