// The serial devices of this machine, and why a serial port could not be opened, for the user.
#pragma once

#include <string>
#include <vector>

#include "link/Transports.h"

namespace orbex {

struct SerialDeviceEntry {
  std::string path;
  std::vector<std::string> com_names;  // the COM names that lead to it, COM1 first
};

// Devices backed by hardware (those /sys/class/tty gives a device for, less the UART slots that
// hold no UART), and the devices the port map names that exist, by path.
std::vector<SerialDeviceEntry> ListSerialDevices(const SerialDevicePaths& com_map,
                                                 const std::string& sys_class_tty = "/sys/class/tty",
                                                 const std::string& dev_dir = "/dev");

// "COM1 COM3" or empty.
std::string JoinComNames(const std::vector<std::string>& names);

// Where a serial hint's remedy is choosing another device: after the hint, the front end says how.
enum class SerialRemedy {
  kNone,
  kMapOrChoose,  // the port map, or another device
  kChoose,       // one of the devices listed
};
struct SerialHint {
  std::string text;
  SerialRemedy remedy = SerialRemedy::kNone;
};

// Hint lines for a serial port that could not be opened: no permission (and the group to join),
// busy, or missing (then the devices that exist); else what the system said.
// `port` is the name the run opened (a COM name or a path), `path` the device it led to.
std::vector<SerialHint> SerialOpenHints(const std::string& port, const std::string& path,
                                        const std::string& message,
                                        const std::vector<SerialDeviceEntry>& devices);

}  // namespace orbex
