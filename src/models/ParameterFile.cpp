/*
 * Treats a package's settings as a list of KEY=value lines: single keys are looked up and set in
 * the list, a connection is read out of it or stored into it, and the list is loaded from and
 * saved to a file. Reading one key and storing one share the same search, so both act on the same
 * line. Loading prefers the user's own file as soon as it exists, and saving goes to that file
 * under the same condition, so what was saved is what is read next. Storing changes only the list
 * in memory; SaveParameterLines has to follow for the change to reach the disk.
 */
#include "models/ParameterFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <set>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "link/IntegerText.h"
#include "models/LanSetup.h"
#include "models/PathTexts.h"
#include "models/SafeFiles.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

// A line without "=" comes back whole, since substr takes npos as "to the end"; callers therefore
// check for "=" before they trust the name.
std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

// Only the first "=" splits the line, so "A=b=c" has the value "b=c". The view points into the
// line and must not outlive it or a change to it.
std::string_view ValueOf(std::string_view line) {
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // std::toupper is undefined for negative values, which a plain char can hold for bytes above
  // 0x7F; hence the casts to unsigned char.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace

// Spaces are not trimmed: "KEY =1" has the name "KEY " and is not found under "KEY".
std::optional<size_t> FindParameter(const ParameterLines& lines, std::string_view key) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find('=') != std::string::npos && SameText(NameOf(lines[i]), key)) return i;
  return std::nullopt;
}

std::string ParameterValue(const ParameterLines& lines, std::string_view key, std::string_view fallback) {
  const std::optional<size_t> at = FindParameter(lines, key);
  if (at && !ValueOf(lines[*at]).empty()) return std::string(ValueOf(lines[*at]));
  return std::string(fallback);
}

// A replaced line also takes the caller's spelling of the key: storing "KEY" over "key=1" leaves
// "KEY=2" at the same index.
void StoreParameter(ParameterLines& lines, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  const std::optional<size_t> at = FindParameter(lines, key);
  if (at && !ValueOf(lines[*at]).empty())
    lines[*at] = std::move(line);
  else
    lines.push_back(std::move(line));
}

std::map<std::string, std::string> ReadComDevices(const ParameterLines& lines) {
  std::map<std::string, std::string> devices;
  // Holds each port name met so far, with or without a value. The result map cannot serve for
  // this, because names with an empty value never enter it.
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    if (line.find('=') == std::string::npos) continue;
    const std::string name = UpperCase(NameOf(line));
    if (name.size() <= kComDeviceKeySuffix.size() || !name.ends_with(kComDeviceKeySuffix)) continue;
    const std::string port = name.substr(0, name.size() - kComDeviceKeySuffix.size());
    // At least four characters means "COM" plus one more; without this check a bare "COM" would
    // pass the digit loop below, which would have nothing to look at.
    if (port.size() < 4 || !port.starts_with("COM")) continue;
    bool digits = true;
    for (size_t i = 3; i < port.size(); ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(port[i]));
    // The order of the tests matters: the name enters `seen` before its value is looked at.
    // "COM3_DEVICE=" followed by "COM3_DEVICE=/dev/x" thus leaves COM3 unmapped, as the first line
    // counts even when empty.
    if (!digits || !seen.insert(port).second || ValueOf(line).empty()) continue;
    devices.emplace(port, std::string(ValueOf(line)));
  }
  return devices;
}

namespace {

std::string PackageParameterFile(const std::string& base_folder) {
  return WithTrailingSlash(base_folder) + std::string(kParameterFileName);
}

// What the package's "Updater.prm" is to the settings.
enum class ParameterFileState { kWritable, kSymbolicLink, kReadOnly };

ParameterFileState StateOfParameterFile(const std::string& base_folder) {
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and report the file it leads to, and the
  // link would go unnoticed.
  if (::lstat(PackageParameterFile(base_folder).c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return ParameterFileState::kSymbolicLink;
    if (!S_ISREG(info.st_mode)) return ParameterFileState::kReadOnly;
  }
  // A folder that is not there is no read-only package: saving there fails and says so.
  if (::access(base_folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    return ParameterFileState::kReadOnly;
  return ParameterFileState::kWritable;
}

// The user keeps settings of their own for the package.
bool KeptForUser(const std::string& own) { return !own.empty() && hex::FileExists(own); }

// `beside_link` changes only the texts and the kind of success reported, not where the lines go. A
// failure here is final: there is no further place to try.
SettingsSave SaveForUser(const std::string& base_folder, const std::string& content, bool beside_link) {
  const std::string own = UserParameterFile(base_folder);
  std::string warning;
  // The empty check must come first: a path from UserParameterFile that is not empty holds
  // "/packages/", so rfind then finds a slash.
  if (own.empty() || !MakePrivateFolder(own.substr(0, own.rfind('/')), warning)) {
    if (beside_link)
      return {SettingsKept::kNot,
              std::string(kParameterFileName) + " is a symbolic link: the settings were not saved there"};
    return {SettingsKept::kNot, "The settings were not saved: " + ShownPath(base_folder) +
                                    " cannot be written, and there is no folder for your own settings"};
  }
  const std::string problem = ReplaceFile(own, content, FileRights::kPrivate);
  if (!problem.empty()) return {SettingsKept::kNot, "The settings were not saved: " + problem};
  if (beside_link)
    return {SettingsKept::kForUserBesideLink, std::string(kParameterFileName) +
                                                  " is a symbolic link: the settings were kept in " + own +
                                                  " instead"};
  return {SettingsKept::kForUser, "Settings kept in " + ShownPath(own)};
}

}  // namespace

std::string UserParameterFile(const std::string& base_folder) {
  const std::string config = UserFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return {};
  // The package's folder, every byte but letters, digits, '-', '_' and '.' written as %XX.
  std::string name;
  // The whole path becomes one flat file name, so slashes must be escaped too, and a space becomes
  // %20. As "%" is itself escaped, an escape cannot be confused with the same characters in a
  // folder's name. Making the path absolute first gives a relative and an absolute spelling of a
  // folder the same file.
  for (const char c : std::filesystem::absolute(base_folder).lexically_normal().string()) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.')
      name += c;
    else
      name += "%" + hex::ByteToHex(b);
  }
  return config + "/packages/" + name + ".prm";
}

// The place is chosen in two steps: first from what the file system says beforehand, then, if the
// folder still refuses the new file, from that refusal. An empty result stands for success in the
// package, since SettingsSave starts out as kInPackage with no text.
SettingsSave SaveParameterLines(const std::string& base_folder, const ParameterLines& lines) {
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  const ParameterFileState file = StateOfParameterFile(base_folder);
  const bool beside_link = file == ParameterFileState::kSymbolicLink;
  // Once kept for the user, always: the settings are read from there.
  if (file != ParameterFileState::kWritable || KeptForUser(UserParameterFile(base_folder)))
    return SaveForUser(base_folder, content, beside_link);
  // ReplaceFile sets this only when creating the new file failed for lack of rights or on a
  // read-only file system. Other failures, such as a full disk while writing, are reported and not
  // redirected to the user's own file.
  bool refused = false;
  const std::string problem =
      ReplaceFile(PackageParameterFile(base_folder), content, FileRights::kKeep, &refused);
  if (problem.empty()) return {};
  // The folder said it could be written and then refused the new file.
  if (refused) return SaveForUser(base_folder, content, false);
  return {SettingsKept::kNot, "The settings were not saved: " + problem};
}

namespace {

int32_t ReadPortParameter(const std::string& value) {
  // A value that does not read as an integer counts as missing.
  return ReadInteger32Text(value).value_or(kDefaultIpPort);
}

}  // namespace

// The defaults are filled in before anything can return, so a caller gets a usable connection even
// without a folder or file; `file_found` tells the cases apart.
SavedConnection ReadSavedConnection(const std::string& base_folder) {
  SavedConnection saved;
  saved.remote_address = std::string(kDefaultRemoteIp);
  saved.remote_port = kDefaultIpPort;
  saved.local_port = kDefaultIpPort;
  if (base_folder.empty()) return saved;
  const std::string own = UserParameterFile(base_folder);
  std::optional<std::vector<std::string>> lines =
      hex::ReadTextLines(KeptForUser(own) ? own : PackageParameterFile(base_folder));
  if (!lines) return saved;
  saved.file_found = true;
  saved.lines = std::move(*lines);
  // Refers to the lines where they now live: `lines` was moved from just above and must not be
  // read again.
  const ParameterLines& p = saved.lines;

  const std::string con_type = ParameterValue(p, kKeyConType, kValueNone);
  // Values are compared exactly, unlike key names; any other text, including a different letter
  // case, leads to the serial branch.
  if (con_type == kValueUdp || con_type == kValueTcp) {
    saved.type = con_type == kValueUdp ? ConnectionType::kUdp : ConnectionType::kTcp;
    // The dialog's LAN mode is kept only while the LAN is chosen.
    saved.lan_mode = saved.type;
  } else {
    const std::string port = ParameterValue(p, kKeyComPort, kDefaultComPort);
    // The port is taken over only when it is one of the known names; otherwise com_port keeps its
    // initial "COM1".
    for (std::string_view name : kComPortNames)
      if (port == name) saved.com_port = port;
  }
  saved.remote_address = ParameterValue(p, kKeyRemoteIp, kDefaultRemoteIp);
  saved.remote_port = ReadPortParameter(ParameterValue(p, kKeyRemotePort, std::to_string(kDefaultIpPort)));
  saved.local_port = ReadPortParameter(ParameterValue(p, kKeyLocalPort, std::to_string(kDefaultIpPort)));
  saved.com_devices = ReadComDevices(p);
  return saved;
}

}  // namespace orbex

// ---------------------------------------------------------------------------------------------
// The main window's side: the Port menu and the LAN setup dialog restored and saved.

namespace orbex {

namespace {

// ReadSavedConnection tests only for UDP and TCP, so kValueRs232 and kValueNone both come back as
// a serial connection.
std::string_view ConTypeText(ConnectionType type) {
  switch (type) {
    case ConnectionType::kSerial:
      return kValueRs232;
    case ConnectionType::kUdp:
      return kValueUdp;
    case ConnectionType::kTcp:
      return kValueTcp;
    default:
      return kValueNone;
  }
}

}  // namespace

// For a LAN connection the COM port's line is overwritten with kValueNoPort, so the serial port
// chosen earlier is not remembered in the lines. The device path entries are not touched.
void StoreConnection(ParameterLines& lines, ConnectionType type, const std::string& com_port,
                     const std::string& remote_address, int32_t remote_port, int32_t local_port) {
  StoreParameter(lines, kKeyConType, ConTypeText(type));
  StoreParameter(lines, kKeyComPort, type == ConnectionType::kSerial ? com_port : std::string(kValueNoPort));
  StoreParameter(lines, kKeyRemoteIp, remote_address);
  StoreParameter(lines, kKeyRemotePort, std::to_string(remote_port));
  StoreParameter(lines, kKeyLocalPort, std::to_string(local_port));
}

}  // namespace orbex
