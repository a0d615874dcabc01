// The base folder (the update package) and small path helpers. Everything a package holds
// (scripts, card folders, BOOT_EXT_OPTION.HEX, Updater.prm) lives in its folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbex {

// The folder of the running executable, without a trailing delimiter; empty when unknown.
std::string ExecutableDir();

// Where the package a program opens was found.
enum class PackageSource { kBaseDir, kArgument, kProgramFolder, kRecent, kNone };

// What the package is chosen from, as the program found it.
struct PackageClues {
  std::string base_dir;                 // --base-dir; empty: not given
  std::optional<std::string> argument;  // the command line's main script, or a folder
  std::string program_folder;           // the executable's folder
  std::vector<std::string> recent;      // the packages the user opened, most recent first
};

struct PackageChoice {
  std::string folder;                 // without a trailing delimiter; empty: no package
  std::optional<std::string> script;  // the main script; nothing: script.ini of the folder
  PackageSource source = PackageSource::kNone;
};

// The package, in this order: --base-dir; the folder of the script given (or the folder given in
// its place); the program's own folder when it holds script.ini (a copy of the program kept in a
// package); the most recent package whose folder is still there; else none. The script given
// stays the main script, as given, unless it names a folder.
PackageChoice ChoosePackage(const PackageClues& clues);

// The path with exactly one '/' at its end.
std::string WithTrailingSlash(std::string_view path);

// The file name part of a path (what follows its last '/').
std::string FileNameOf(std::string_view path);

// The program's folder under an XDG base folder: $VARIABLE/orbex-updater when VARIABLE holds an
// absolute path (a relative one is to be ignored), else $HOME/HOME_RELATIVE/orbex-updater
// ("~/.config/orbex-updater"); empty when neither is set.
std::string UserFolder(const char* variable, std::string_view home_relative);

// Makes each missing folder of the path readable by its owner only (what the updater keeps for a
// user names the user's packages and devices); true when the folder is there.
bool MakePrivateFolders(const std::string& folder);

}  // namespace orbex
