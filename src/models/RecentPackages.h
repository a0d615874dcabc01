// The update packages the user opened in the window or the station window, most recent first, at
// most five: kept in $XDG_CONFIG_HOME/orbex-updater/recent-packages (else ~/.config/...), one
// absolute folder a line, rewritten whole (0600 in a 0700 folder, never through a symbolic link)
// whenever a package is opened. A folder that is not there now stays in the list: packages travel
// on USB sticks, and a stick plugged in again brings its package back; only the choice of the last
// package passes over it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orbex {

class RecentPackages {
 public:
  static constexpr size_t kMost = 5;

  // `path` empty: no list is read or kept.
  explicit RecentPackages(std::string path);

  // Where the user's list is kept; empty when neither XDG_CONFIG_HOME nor HOME says.
  static std::string DefaultPath();

  // Reads the list again (the other window may have changed it). Lines that are no absolute
  // folder, and repeats, are passed over.
  void Load();
  const std::vector<std::string>& Folders() const { return folders_; }

  // The folder (made absolute) goes first, once, and the list is written. Empty when it was
  // written; else why not. A folder whose name holds a line end cannot be a line of the list.
  std::string Add(const std::string& folder);

 private:
  std::string path_;
  std::vector<std::string> folders_;
};

}  // namespace orbex
