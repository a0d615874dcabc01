// The command line's update: the core Station with one run per link (a single run is a station of
// one), each run's timer hosted by Qt, SIGINT, SIGTERM, SIGHUP, SIGPIPE and a write error on stdout
// or the log as STOP, and each run reported into its link's console view. A station of several
// links tags their lines and ends with a table.
#pragma once

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

namespace orbex {

// Runs in the application's event loop, which must exist. `output` is the console view of a
// single run (its log open); `arguments` are the program's own, for a station's rerun command.
// Returns the exit status.
int RunUpdate(const CliOptions& options, const CliOutputSettings& settings, CliOutput& output,
              const std::vector<std::string>& arguments);

}  // namespace orbex
