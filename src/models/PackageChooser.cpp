/*
 * Fills the menu of recent package folders and turns a picked folder into a package choice. The
 * stored list is reloaded and the menu items rewritten at construction and after each remembered
 * folder, so both change together.
 */
#include "models/PackageChooser.h"

#include <filesystem>
#include <system_error>

#include "models/PathTexts.h"

namespace orbex {

namespace {

// A menu is no place for a whole long path: its start and its end say most.
constexpr size_t kMenuPathLength = 60;
constexpr std::string_view kNotFound = " (not found)";

bool IsFolder(const std::string& path) {
  // With an error code passed in, a path that can't be examined counts as no folder instead of
  // throwing.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// '&' marks a menu's shortcut letter; "&&" shows one.
std::string MenuText(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '&' ? std::string("&&") : std::string(1, c);
  return out;
}

}  // namespace

PackageChooser::PackageChooser(const std::string& recent_path) : recent_(recent_path) { RefreshRecent(); }

void PackageChooser::RefreshRecent() {
  recent_.Load();
  const std::vector<std::string>& folders = recent_.Folders();
  for (size_t i = 0; i < recent_items.size(); ++i) {
    MenuItemModel& item = recent_items[i];
    item.SetVisible(i < folders.size());
    if (i >= folders.size()) continue;
    const bool there = IsFolder(folders[i]);
    // The leading "&" makes the number the shortcut, so it stays outside MenuText. Ampersands are
    // doubled after shortening, so the cut can't split a pair.
    item.SetCaption("&" + std::to_string(i + 1) + " " +
                    MenuText(ElidedMiddle(ShownPath(folders[i]), kMenuPathLength)) +
                    (there ? "" : std::string(kNotFound)));
    item.SetEnabled(there);
  }
}

PackageChoice PackageChooser::ChoiceOf(const std::string& path) {
  PackageClues clues;
  clues.argument = path;
  return ChoosePackage(clues);
}

std::optional<PackageChoice> PackageChooser::RecentChoice(size_t index) const {
  const std::vector<std::string>& folders = recent_.Folders();
  // The folder is looked up again, since it may have gone after the menu was filled.
  if (index >= folders.size() || !IsFolder(folders[index])) return std::nullopt;
  return ChoiceOf(folders[index]);
}

std::string PackageChooser::Remember(const std::string& folder) {
  std::string problem = recent_.Add(folder);
  // Refreshed even when Add reports a problem, which is passed on to the caller.
  RefreshRecent();
  return problem;
}

}  // namespace orbex
