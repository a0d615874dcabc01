// The names the user gives serial ports, and how the parameter file maps them to device paths.
#pragma once

#include <array>
#include <string_view>

namespace orbex {

// Serial port names of the Port menu, COM1 first.
inline constexpr std::array<std::string_view, 9> kComPortNames{"COM1", "COM2", "COM3", "COM4", "COM5",
                                                               "COM6", "COM7", "COM8", "COM9"};

// COM<n>_DEVICE=<path> maps a Port menu name to a device path; the keys keep their place in the file.
inline constexpr std::string_view kComDeviceKeySuffix = "_DEVICE";

}  // namespace orbex
