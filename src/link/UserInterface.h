// The modal things of the program (message boxes and dialogs), supplied by the host: the window
// shows real modal boxes, the command line prints, tests record. The core never opens a box itself.
#pragma once

#include <string>

namespace orbex {

enum class DialogKind { kLanSetup, kComponentSelection, kAbout };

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
};

}  // namespace orbex
