// What the end of a run says to the user, worked out once for every front end: the error box's
// text and the hints (what failed, what to do, and the option or menu that changes it).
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

// The error box's text without its script line: the error, the first problems of the package and
// how many more there are, and whether the device is partly programmed; CR LF between them.
std::string ErrorBoxText(const RunOutcome& outcome);

}  // namespace orbex
