/*
 * Keeps a short list of folders in memory and in a text file, one per line. Adding re-reads the
 * file, moves the folder to the front and writes the whole list back, so the file rather than the
 * object is the shared state between windows.
 */
#include "models/RecentPackages.h"

#include <algorithm>
#include <filesystem>

#include "hex/TextLines.h"
#include "models/SafeFiles.h"

namespace orbex {

namespace {

// Trailing slashes go, so "/a/b/" and "/a/b" are one entry; the root "/" keeps its own.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  std::string path = std::filesystem::absolute(folder, error).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

RecentPackages::RecentPackages(std::string path) : path_(std::move(path)) { Load(); }

std::string RecentPackages::DefaultPath() {
  const std::string config = UserFolder("XDG_CONFIG_HOME", ".config");
  return config.empty() ? config : config + "/recent-packages";
}

void RecentPackages::Load() {
  folders_.clear();
  if (path_.empty()) return;
  for (const std::string& line : hex::ReadTextLines(path_).value_or(std::vector<std::string>{})) {
    // Counts accepted lines only, so skipped ones do not use up places.
    if (folders_.size() == kMost) break;
    if (!line.starts_with('/') || std::find(folders_.begin(), folders_.end(), line) != folders_.end())
      continue;
    folders_.push_back(line);
  }
}

std::string RecentPackages::Add(const std::string& folder) {
  if (folder.find_first_of("\r\n") != std::string::npos)
    return "a folder whose name holds a line end is not kept in the list of recent packages";
  const std::string added = AbsoluteFolder(folder);
  // Picks up what another window has added since; without it, the rewrite below would drop those
  // entries.
  Load();
  folders_.erase(std::remove(folders_.begin(), folders_.end(), added), folders_.end());
  folders_.insert(folders_.begin(), added);
  if (folders_.size() > kMost) folders_.resize(kMost);
  // By now the list in memory has changed, and it stays changed even if the writing below fails.
  if (path_.empty()) return {};
  const size_t slash = path_.rfind('/');
  std::string warning;
  if (!MakePrivateFolder(slash == std::string::npos ? "." : path_.substr(0, slash), warning))
    return "cannot make the folder of " + path_;
  std::string content;
  for (const std::string& line : folders_) content += line + "\n";
  return ReplaceFile(path_, content, FileRights::kPrivate);
}

}  // namespace orbex
