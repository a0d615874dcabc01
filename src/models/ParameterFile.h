// The parameter file's lines: keys found by the text before the first "=", ignoring letter case;
// the first line with a name counts. Unknown lines and the order of all lines are kept.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/DeviceLink.h"

namespace orbex {

using ParameterLines = std::vector<std::string>;

// The index of the first line named `key` (letter case ignored), or nothing.
std::optional<size_t> FindParameter(const ParameterLines& lines, std::string_view key);

// The value of the key when present and not empty, else the default.
std::string ParameterValue(const ParameterLines& lines, std::string_view key, std::string_view fallback);

// When the key's first line holds a non-empty value, that line becomes key=value in its place;
// otherwise key=value is appended.
void StoreParameter(ParameterLines& lines, std::string_view key, std::string_view value);

// The COM<n>_DEVICE=<path> entries, keyed by the upper-case port name ("COM3"); the first line
// of a name counts; an empty value maps nothing.
std::map<std::string, std::string> ReadComDevices(const ParameterLines& lines);

// Where the user's own settings for a package are kept when they cannot be kept in it:
// $XDG_CONFIG_HOME/orbex-updater/packages/ (else ~/.config/...), named after the package's folder;
// empty when neither an absolute XDG_CONFIG_HOME nor HOME is set.
std::string UserParameterFile(const std::string& base_folder);

// Where saved settings went.
enum class SettingsKept {
  kInPackage,          // the package's "Updater.prm"
  kForUser,            // the user's own file: the package's folder cannot be written
  kForUserBesideLink,  // the user's own file: the package's "Updater.prm" is a symbolic link
  kNot,                // nowhere
};
struct SettingsSave {
  SettingsKept kept = SettingsKept::kInPackage;
  std::string text;  // for the user: where they were kept instead, or why they were not saved
};

// Saves the lines as the package's "Updater.prm" when that is a regular file (or none) in a folder
// this user may write. Otherwise (a read-only package, a symbolic link, anything but a regular
// file, a folder that refuses the new file) the package is left alone and the lines go to the
// user's own file (0600 in a 0700 folder); once that file exists the package's settings are read
// from it and saved to it, by the window and the command line.
SettingsSave SaveParameterLines(const std::string& base_folder, const ParameterLines& lines);

// The connection's keys (CON_TYPE, COM_PORT, REMOTE_IP, REMOTE_PORT, LOCAL_PORT) set in the lines.
void StoreConnection(ParameterLines& lines, ConnectionType type, const std::string& com_port,
                     const std::string& remote_address, int32_t remote_port, int32_t local_port);

// The connection saved in "Updater.prm" of the base folder (or the user's own file, above), as the
// Port menu and the LAN setup dialog restore it: the serial port (COM1 to COM9; COM1 for any other
// name) unless CON_TYPE says UDP or TCP, the device's address and ports, and the COM<n>_DEVICE map.
// Defaults when there is no base folder, when the file is missing or a key is empty.
struct SavedConnection {
  bool file_found = false;
  ParameterLines lines;  // the whole file, kept to be written back
  ConnectionType type = ConnectionType::kSerial;
  std::string com_port = "COM1";
  ConnectionType lan_mode = ConnectionType::kTcp;
  std::string remote_address;
  int32_t remote_port = 0;
  int32_t local_port = 0;
  std::map<std::string, std::string> com_devices;
};
SavedConnection ReadSavedConnection(const std::string& base_folder);

}  // namespace orbex
