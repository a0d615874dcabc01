// What the end of a run says to the user, worked out once for every front end: the error box's
// text, its details and the hints (what failed, what to do, and the option or menu that changes it).
#pragma once

#include <string>
#include <vector>

#include "run/UpdateRun.h"

namespace orbex {

enum class FrontEnd { kCommandLine, kWindow };

struct RunHint {
  std::string text;          // what failed and what to do
  std::string command_line;  // the remedy as the command line names it, appended to the text
  std::string window;        // the same as the windows' menus name it
};

// The hint as one front end shows it.
std::string HintText(const RunHint& hint, FrontEnd front);

// What the user can do about a failed run's error; nothing for other outcomes.
std::vector<RunHint> RunHints(const RunOutcome& outcome);
std::vector<std::string> RunHintTexts(const RunOutcome& outcome, FrontEnd front);

// The error box of a failed run, in two parts every front end shows alike. Its text begins with the
// error and, on the next line, the script it happened in: "ERROR\r\nPATH", nothing between them.
std::string ErrorBoxText(const RunOutcome& outcome);
// What the box says after an empty line: the first problems of the package and how many more there
// are, whether the device is partly programmed, then the hints as the front end names them; a line
// each, CR LF between them. Empty when there is nothing to add.
std::string ErrorBoxDetails(const RunOutcome& outcome, FrontEnd front);
// The box as one text: its text, then, when there are details, an empty line and the details.
std::string ErrorBoxWithDetails(const std::string& text, const std::string& details);

}  // namespace orbex
