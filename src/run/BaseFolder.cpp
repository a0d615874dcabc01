/*
 * Settles which folder a package is taken from and where the user's own files go. ChoosePackage
 * tries its clues in a fixed order and the first that fits wins. The folders it returns have no
 * trailing slash, so a caller that appends a name goes through WithTrailingSlash.
 */
#include "run/BaseFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "hex/TextLines.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {
// A lone "/" is kept, as stripping it would leave an empty path; "/opt/pkg//" becomes "/opt/pkg".
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

std::string ExecutableDir() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return WithoutTrailingDelimiter(exe.parent_path().string());
}

namespace {

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// The folder of a script path as given: "pkg/script.ini" is in "pkg", "script.ini" in ".".
std::string FolderOfScript(const std::string& script) {
  const std::string folder = std::filesystem::path(script).parent_path().string();
  return folder.empty() ? "." : WithoutTrailingDelimiter(folder);
}

}  // namespace

// A base folder wins unchecked and leaves the argument as the script. An argument that is no
// folder is taken as a script path even if nothing exists there, so "pkg/a.ini" gives the folder
// "pkg".
PackageChoice ChoosePackage(const PackageClues& clues) {
  if (!clues.base_dir.empty())
    return {WithoutTrailingDelimiter(clues.base_dir), clues.argument, PackageSource::kBaseDir};
  if (clues.argument && IsFolder(*clues.argument))
    return {WithoutTrailingDelimiter(*clues.argument), std::nullopt, PackageSource::kArgument};
  if (clues.argument && !clues.argument->empty())
    return {FolderOfScript(*clues.argument), clues.argument, PackageSource::kArgument};
  if (!clues.program_folder.empty() &&
      hex::FileExists(WithTrailingSlash(clues.program_folder) + std::string(kDefaultScriptName)))
    return {WithoutTrailingDelimiter(clues.program_folder), std::nullopt, PackageSource::kProgramFolder};
  // Folders that no longer exist are passed over.
  for (const std::string& folder : clues.recent)
    if (IsFolder(folder)) return {WithoutTrailingDelimiter(folder), std::nullopt, PackageSource::kRecent};
  return {};
}

std::string WithTrailingSlash(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool MakePrivateFolders(const std::string& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : std::filesystem::path(folder)) {
    made /= part;
    // EEXIST is no failure, since leading parts often exist already and keep their rights; a plain
    // file gives it too, hence the folder check at the end.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

std::string UserFolder(const char* variable, std::string_view home_relative) {
  const char* xdg = std::getenv(variable);
  const char* home = std::getenv("HOME");
  // A relative value is ignored in favour of HOME; with neither usable the result is empty.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/orbex-updater";
  if (home && *home) return std::string(home) + "/" + std::string(home_relative) + "/orbex-updater";
  return {};
}

}  // namespace orbex
