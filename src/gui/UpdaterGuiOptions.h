// What the window program is started with.
#pragma once

#include <optional>
#include <string>

namespace orbex {

struct UpdaterGuiOptions {
  std::string base_dir;                        // empty: the executable's folder
  std::optional<std::string> script_argument;  // the main script named on the command line
  std::optional<std::string> run_log_path;     // nothing: the user's state folder; empty: no log
};

}  // namespace orbex
