// The command line's station: one update run per link given, all in one event loop, each reported
// with its link's short name ("[ttyUSB0] " before plain lines, a "link" field in JSON events),
// then a table of how each device ended and a command that reruns the failed ones.
#pragma once

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

namespace orbex {

// The short name a station prints for a link: "COM3", "ttyUSB0", "10.0.0.5:10500".
std::string StationLinkName(const CliLinkChoice& link);

// The exit status of a station from those of its runs: 0 when all completed; else 130 when
// interrupted, 1 when any run ended with an error, 3 when any got no answer.
int StationExitStatus(const std::vector<int>& statuses, bool interrupted);

// Runs in the application's event loop, which must exist; `arguments` are the program's own (for
// the rerun command). Returns the exit status.
int RunStation(const CliOptions& options, const CliOutputSettings& settings, const std::vector<std::string>& arguments);

}  // namespace orbex
