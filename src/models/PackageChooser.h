// The chooser of update packages that the main window's Package menu and the station window's
// Choose... button share: a package folder, a script file whose folder is the package, or one of
// the packages opened last. The views show its items and the file dialogs; the window's logic
// opens what was chosen.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "models/ControlModels.h"
#include "models/RecentPackages.h"
#include "run/BaseFolder.h"

namespace orbex {

class PackageChooser {
 public:
  // The recent list kept at `recent_path` (RecentPackages::DefaultPath()); empty: none.
  explicit PackageChooser(const std::string& recent_path);

  MenuItemModel menu{"&Package"};
  MenuItemModel open_package_item{"Open package..."};  // a folder
  MenuItemModel open_script_item{"Open script..."};    // a script file: its folder is the package
  // The recent packages, most recent first ("&1 ~/packages/orbex-2.1", escaped, its middle left
  // out when long); hidden past the list's end, greyed with " (not found)" while the folder is
  // not there.
  std::array<MenuItemModel, RecentPackages::kMost> recent_items;

  // Reads the list again and shows it; the views call it as the menu opens.
  void RefreshRecent();
  const std::vector<std::string>& RecentFolders() const { return recent_.Folders(); }

  // What opening `path` opens: a folder is the package; a file is the main script, and its folder
  // the package.
  static PackageChoice ChoiceOf(const std::string& path);
  // The package of recent item `index`, when it is shown and its folder is there.
  std::optional<PackageChoice> RecentChoice(size_t index) const;
  // Puts the package first in the recent list; empty, or why the list could not be written.
  std::string Remember(const std::string& folder);

 private:
  RecentPackages recent_;
};

}  // namespace orbex
