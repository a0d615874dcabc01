// The program body both programs share: the main window's logic, then the about box, then the LAN
// setup dialog, each created once; then the parameter file is read into the Port menu and the
// dialog. The host then runs its event loop until the main window asks to close.
#pragma once

#include <ostream>

#include "link/ipconfig.h"
#include "run/About.h"
#include "run/main.h"

namespace orbex {

class TUpdaterProgram {
 public:
  explicit TUpdaterProgram(const TMainFichSetup& setup);

  TMainFich& MainFich() { return FMainFich; }
  TAboutBox& AboutBox() { return FAboutBox; }
  TIPConfigDlg& IPConfigDlg() { return FIPConfigDlg; }

  // Closing the main window: the parameter file is written and the link closed. The program
  // closes all the same when the file cannot be written; `errors` says so.
  void Close(std::ostream& errors);

 private:
  // Declared in creation order.
  TMainFich FMainFich;
  TAboutBox FAboutBox;
  TIPConfigDlg FIPConfigDlg;
};

}  // namespace orbex
