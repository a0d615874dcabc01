// What the station window is opened with.
#pragma once

#include <optional>
#include <string>

namespace orbex {

struct StationWindowOptions {
  std::string base_dir;                   // --base-dir; empty: chosen as ChoosePackage says
  std::optional<std::string> argument;    // a script or a folder named on the command line
  std::optional<std::string> links_path;  // nothing: the user's configuration folder; empty: not kept
  std::optional<std::string> recent_packages_path;  // nothing: the user's configuration folder; empty: none
  std::optional<std::string> run_log_path;          // nothing: the user's state folder; empty: no run log
};

}  // namespace orbex
