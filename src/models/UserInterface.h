// The modal things of the program (message boxes and dialogs), supplied by the host: the window
// shows real modal boxes, the command line prints, tests record. The core never opens a box itself.
#pragma once

#include <string>

#include "run/RunReport.h"

namespace orbex {

enum class DialogKind { kLanSetup, kComponentSelection, kAbout, kSerialDevice };

// The error box that ends a run, in its two parts (ErrorBoxText and ErrorBoxDetails).
struct RunErrorBox {
  std::string text;     // the error, CR LF, the script it happened in
  std::string details;  // problems, the partly programmed line and hints, CR LF between; may be empty
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // A modal error box with one OK button; returns when it is closed.
  virtual void ShowError(const std::string& text) = 0;
  // A modal warning box with one OK button.
  virtual void ShowWarning(const std::string& text) = 0;
  // A modal question with Yes and No, No the default; true for Yes. A host that cannot ask
  // answers No.
  virtual bool AskYesNo(const std::string& /*text*/) { return false; }
  // Shows the dialog modally, bound to its logic object; returns when it is closed.
  virtual void ShowDialog(DialogKind kind) = 0;
  // The error box of a run. A host without a richer box shows it as one text: the box's text, then
  // an empty line and the details.
  virtual void ShowRunError(const RunErrorBox& box) { ShowError(ErrorBoxWithDetails(box.text, box.details)); }
};

}  // namespace orbex
