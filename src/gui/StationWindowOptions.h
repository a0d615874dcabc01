// What the station window is opened with.
#pragma once

#include <optional>
#include <string>

namespace orbex {

struct StationWindowOptions {
  std::string base_dir;                   // the package folder at first; empty: the executable's folder
  std::optional<std::string> links_path;  // nothing: the user's configuration folder; empty: not kept
};

}  // namespace orbex
