// What the window program is started with.
#pragma once

#include <optional>
#include <string>

#include "engines/Clock.h"

namespace orbex {

struct UpdaterGuiOptions {
  std::string base_dir;                             // --base-dir; empty: chosen as ChoosePackage says
  std::optional<std::string> script_argument;       // the main script (or the package folder) named
  std::optional<std::string> run_log_path;          // nothing: the user's state folder; empty: no log
  std::optional<std::string> recent_packages_path;  // nothing: the user's configuration folder; empty: none
  const Clock* clock = nullptr;                     // the runs' clock; null: the system's (tests set theirs)
};

}  // namespace orbex
