// Where the device is: a serial port (a COM name or a device path), or the LAN over UDP or TCP.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace orbex {

// COM names the user chose mapped to device paths ("COM1" -> "/dev/ttyUSB0").
using SerialDevicePaths = std::map<std::string, std::string>;

enum class ConnectionType { kNone = 0, kSerial = 1, kUdp = 2, kTcp = 3 };

struct LinkSettings {
  ConnectionType type = ConnectionType::kSerial;
  std::string serial_port = "COM1";
  std::string remote_address;
  int32_t remote_port = 0;
  int32_t local_port = 0;  // UDP only
  SerialDevicePaths com_devices;  // where COM names lead on this machine (else /dev/ttyS<n-1>)
};

}  // namespace orbex
