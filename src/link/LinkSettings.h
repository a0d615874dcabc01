// Where the device is: a serial port (a COM name or a device path), or the LAN over UDP or TCP;
// and the one way a link is written on a command line and named to the user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orbex {

// COM names the user chose mapped to device paths ("COM1" -> "/dev/ttyUSB0").
using SerialDevicePaths = std::map<std::string, std::string>;

enum class ConnectionType { kNone = 0, kSerial = 1, kUdp = 2, kTcp = 3 };

struct LinkSettings {
  ConnectionType type = ConnectionType::kSerial;
  std::string serial_port = "COM1";
  std::string remote_address;
  int32_t remote_port = 0;
  int32_t local_port = 0;         // UDP only
  SerialDevicePaths com_devices;  // where COM names lead on this machine (else /dev/ttyS<n-1>)
};

// "COM1".."COM9" in any letter case, returned upper case; empty when the text is not one.
std::string ComName(std::string_view text);

// "COM" in any letter case and decimal digits: a COM name, in range or not.
bool LooksLikeComName(std::string_view text);

// What is wrong with a serial port given by name or path (the command line's --port, a path typed
// in the window): a COM name outside COM1..COM9 names no port. Empty when nothing is wrong.
std::string SerialPortProblem(std::string_view text);

// A device path as a link uses it: a relative one from the current folder.
std::string AbsoluteDevicePath(std::string_view path);

struct HostPort {
  std::string host;
  int32_t port = 0;
};
// "HOST:PORT": a host that is not empty and a decimal port from `min_port` to 65535.
std::optional<HostPort> ReadHostPort(std::string_view text, int32_t min_port = 1);

// What a link option's value may be. The command line's are the defaults; the station's list
// always names the local port and leaves a remote port of 0 to its own check.
struct LinkSyntax {
  int32_t min_remote_port = 1;
  bool local_port_required = false;
};

enum class LinkFault { kNone, kUnknownOption, kNoPort, kBadHostPort, kBadLocalPort };

struct LinkParse {
  std::optional<LinkSettings> link;  // nothing when the value is wrong
  bool local_port_given = false;     // --udp HOST:PORT/LOCAL
  LinkFault fault = LinkFault::kNone;
  std::string error;  // what is wrong, for the user
};
// One link option ("--port", "--tcp", "--udp") and its value: "--port COM3" (upper-cased) or a
// device path as given, "--tcp HOST:PORT", "--udp HOST:PORT[/LOCAL]". Hosts are taken as written.
LinkParse ParseLinkOption(std::string_view option, std::string_view value, LinkSyntax syntax = {});

// As the command line's header, log and JSON name the link: "serial COM3 (/dev/ttyUSB0)",
// "serial /dev/ttyACM0", "TCP 10.0.0.5:10500", "UDP 10.0.0.5:10500 from local port 10100".
std::string LinkDescription(const LinkSettings& link);

// As the windows name the link: "COM3 (/dev/ttyUSB0)", "/dev/ttyACM0", "10.0.0.5:10500 (UDP)".
std::string LinkLabel(const LinkSettings& link);

// The short name of a station's row: "COM3", "ttyUSB0" (a path without "/dev/"), "10.0.0.5:10500".
std::string LinkShortName(const LinkSettings& link);

struct LinkOption {
  std::string name;   // "--tcp"
  std::string value;  // "10.0.0.5:10500"
};
// The option that gives the link again; a UDP link's local port only when `with_local_port`.
LinkOption LinkOptionOf(const LinkSettings& link, bool with_local_port = true);

// "--port COM3", "--tcp 10.0.0.5:10500", "--udp 10.0.0.5:10500/10100".
std::string LinkCommandLine(const LinkSettings& link);

}  // namespace orbex
