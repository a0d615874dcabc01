// The modal things of the program (message boxes and dialogs), supplied by the host: the window
// shows real modal boxes, the command line prints, tests record. The core never opens a box itself.
#pragma once

#include <string>
#include <vector>

namespace orbex {

enum class DialogKind { kLanSetup, kComponentSelection, kAbout, kSerialDevice };

// The error box that ends a run, in its parts.
struct RunErrorBox {
  std::string text;                // the error and the lines under it, CR LF between them
  std::string script_path;         // the script the error happened in
  std::vector<std::string> hints;  // what the user can do about it, one sentence or two each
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
  // The error box of a run with its hints. A host without a richer box shows the plain one: the
  // text and, on a line of its own, the script.
  virtual void ShowRunError(const RunErrorBox& box) { ShowError(box.text + "\r\n" + box.script_path); }
};

}  // namespace orbex
