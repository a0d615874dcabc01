// The base folder and small path helpers. Everything the updater keeps beside its executable
// (scripts, card folders, BOOT_EXT_OPTION.HEX, Updater.prm) lives in the base folder.
#pragma once

#include <string>
#include <string_view>

namespace orbex {

// The folder of the running executable, without a trailing delimiter; empty when unknown.
std::string ExecutableDir();

// The base folder without a trailing delimiter: `baseDir` when the host set one (a command-line
// option), else the executable's folder.
std::string ResolveBaseFolder(std::string_view base_dir = {});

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
