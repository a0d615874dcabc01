/*
 * Finds the serial devices a user could pick and turns a failed open into advice.
 * ListSerialDevices merges what sysfs reports with the devices the port map names, then works
 * backwards from each device to the COM names that lead to it. SerialOpenHints takes such a list
 * with the error message and looks for a cause in a fixed order: missing path, denied access, busy
 * device, and last the system's own words. It checks the path afresh instead of parsing the
 * message for the first two, so its answer reflects the moment of the call. Nothing here opens a
 * port or keeps state between calls.
 */
#include "link/SerialPorts.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hex/TextLines.h"
#include "link/PortNames.h"
#include "link/SerialPort.h"

namespace orbex {

namespace {

namespace fs = std::filesystem;

// Follows links to the real path. A path that cannot be resolved comes back unchanged, so
// comparing two results still works for names whose device is absent.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved.string();
}

// stat follows links, so a stable link to a device counts as the device; a missing path gives
// false.
bool IsCharacterDevice(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// A UART slot that the kernel registered without a UART behind it reports type 0.
bool EmptyUartSlot(const fs::path& entry) {
  std::ifstream type(entry / "type");
  int value = -1;
  // The stream is tested before the value: an entry with no readable type file is not taken for an
  // empty slot and stays in the list.
  return type >> value && value == 0;
}

std::string GroupName(gid_t gid) {
  // getgrgid returns storage that a later call may overwrite, so the name is copied out at once. A
  // group without an entry is shown by its number.
  if (const group* g = ::getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

bool InGroup(gid_t gid) {
  // Checked apart because getgroups need not include the effective group.
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

std::string ModeText(mode_t mode) {
  std::string text = "crwxrwxrwx";
  const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  for (size_t i = 0; i < 9; ++i)
    if (!(mode & bits[i])) text[i + 1] = '-';
  return text;
}

// What the serial component said after its own words ("TCOMPORT : cannot open COM1" CR message).
std::string SystemMessage(const std::string& message) {
  // "TCOMPORT : cannot open COM1" CR "Permission denied" yields "Permission denied"; a text
  // without CR is returned whole.
  const size_t cr = message.find('\r');
  return cr == std::string::npos ? message : message.substr(cr + 1);
}

}  // namespace

std::string JoinComNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

std::vector<SerialDeviceEntry> ListSerialDevices(const SerialDevicePaths& com_map,
                                                 const std::string& sys_class_tty,
                                                 const std::string& dev_dir) {
  std::vector<std::string> paths;
  std::error_code error;
  // With the error code passed, an unreadable directory gives an empty loop instead of an
  // exception, and the mapped devices are still looked at.
  for (const fs::directory_entry& entry : fs::directory_iterator(sys_class_tty, error)) {
    std::error_code ignored;
    if (!fs::exists(entry.path() / "device", ignored) || EmptyUartSlot(entry.path())) continue;
    const std::string path = (fs::path(dev_dir) / entry.path().filename()).string();
    if (IsCharacterDevice(path)) paths.push_back(path);
  }
  // A mapped device may be one the system does not list (a USB adapter's stable link, a simulator).
  for (const auto& [name, path] : com_map)
    if (IsCharacterDevice(path) && std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(path);
  // The order is that of the text, so /dev/ttyS10 comes before /dev/ttyS2.
  std::sort(paths.begin(), paths.end());

  std::vector<SerialDeviceEntry> devices;
  for (const std::string& path : paths) {
    SerialDeviceEntry device{path, {}};
    // Both sides are resolved before comparing, so a COM name mapped to a link also matches the
    // device the link points to.
    const std::string target = Canonical(path);
    for (const std::string_view com : kComPortNames)
      if (Canonical(SerialDevicePath(std::string(com), com_map)) == target)
        device.com_names.emplace_back(com);
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<SerialHint> SerialOpenHints(const std::string& port, const std::string& path,
                                        const std::string& message,
                                        const std::vector<SerialDeviceEntry>& devices) {
  std::vector<SerialHint> hints;
  struct stat info {};
  // Comes first because the later permission texts use the owner group and mode that this stat
  // fills in.
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    // The two differ when a name such as COM3 was translated, for instance to /dev/ttyS2; only
    // then does advice about the map make sense.
    if (port != path)
      hints.push_back({port + " is " + path + ", which does not exist. Map " + port + " to a device with " +
                           port + std::string(kComDeviceKeySuffix) + "=PATH in Updater.prm",
                       SerialRemedy::kMapOrChoose});
    else
      hints.push_back({path + " does not exist."});
    if (devices.empty()) {
      hints.push_back({"This machine has no serial devices; connect the device's cable or adapter."});
    } else {
      std::string list;
      // Builds text such as "/dev/ttyS0 (COM1), /dev/ttyUSB0"; a device no COM name leads to
      // stands without brackets.
      for (const SerialDeviceEntry& device : devices) {
        list += (list.empty() ? "" : ", ") + device.path;
        if (!device.com_names.empty()) list += " (" + JoinComNames(device.com_names) + ")";
      }
      hints.push_back({"Serial devices of this machine: " + list + ".", SerialRemedy::kChoose});
    }
    return hints;
  }
  if (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
    const std::string group = GroupName(info.st_gid);
    // Joining the group helps only when the group may read and write the device.
    const bool group_may_use = (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP);
    // With mode 0660 and a group the process lacks, joining is the advice. If the group lacks read
    // or write, or the process is already in it, joining would change nothing, and the mode is
    // shown instead.
    if (group_may_use && !InGroup(info.st_gid)) {
      hints.push_back({"No permission to open " + path + ": it belongs to the group " + group +
                       ", which you are not in. Join it with 'sudo usermod -aG " + group +
                       " $USER' and log in again."});
    } else {
      hints.push_back(
          {"No permission to open " + path + " (" + ModeText(info.st_mode) + ", group " + group +
           "): it is not accessible to you. A udev rule giving it a group you are in (MODE=\"0660\", "
           "GROUP=\"dialout\" on Debian) or your administrator can give access."});
    }
    return hints;
  }
  const std::string system = SystemMessage(message);
  // The device layer reports a lock held elsewhere as exactly this strerror text, so the
  // comparison depends on the message arriving unaltered after the CR.
  if (system == std::strerror(EBUSY)) {
    hints.push_back({path + " is busy: another program holds it open. 'fuser -v " + path +
                     "' shows which; close it and try again."});
    return hints;
  }
  hints.push_back({"The system said: " + system});
  return hints;
}

}  // namespace orbex
