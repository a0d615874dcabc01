/*
 * Converts between LinkSettings and the text forms of a link. ParseLinkOption turns one option and
 * its value into settings, using ComName for serial ports and ReadHostPort for addresses, and
 * returns a wrong value as a LinkFault with a message. LinkOptionOf and LinkCommandLine go the
 * other way; the description, label and short name are for display. Nothing here opens a port or
 * looks up a host, so a link that parses may still fail to connect.
 */
#include "link/LinkSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "link/SerialPort.h"

namespace orbex {

namespace {

// Decimal digits only, within lo..hi.
std::optional<int32_t> ReadPort(std::string_view text, int32_t lo, int32_t hi) {
  int32_t value = 0;
  // from_chars skips no leading space and stops at the first character it cannot use, so the
  // comparison with the end of the text is what refuses "80x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
    return std::nullopt;
  return value;
}

LinkParse Fault(LinkFault fault, std::string error) {
  LinkParse parse;
  parse.fault = fault;
  parse.error = std::move(error);
  return parse;
}

}  // namespace

std::string ComName(std::string_view text) {
  // Exactly one digit is allowed: "com3" gives "COM3", while "COM0" and "COM10" give an empty
  // string.
  if (text.size() != 4 || text[3] < '1' || text[3] > '9') return {};
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.starts_with("COM") ? upper : std::string();
}

bool LooksLikeComName(std::string_view text) {
  // all_of is true for an empty range, so without this length check a bare "COM" would pass.
  if (text.size() < 4) return false;
  for (size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
  return std::all_of(text.begin() + 3, text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string SerialPortProblem(std::string_view text) {
  // Not a relative device path: a name outside the Port menu's COM1..COM9 is a mistake.
  if (ComName(text).empty() && LooksLikeComName(text))
    return "COM names run from COM1 to COM9; give any other port by its device path";
  return {};
}

std::string AbsoluteDevicePath(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return std::string(path);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.string();
}

std::optional<HostPort> ReadHostPort(std::string_view text, int32_t min_port) {
  // The last colon splits, so the host may hold colons itself: "::1:10500" gives host "::1" and
  // port 10500.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::optional<int32_t> port = ReadPort(text.substr(colon + 1), min_port, 65535);
  if (!port) return std::nullopt;
  return HostPort{std::string(text.substr(0, colon)), *port};
}

LinkParse ParseLinkOption(std::string_view option, std::string_view value, LinkSyntax syntax) {
  LinkSettings link;
  LinkParse parse;
  if (option == "--port") {
    if (value.empty()) return Fault(LinkFault::kNoPort, "--port needs COM1..COM9 or a device path");
    link.type = ConnectionType::kSerial;
    const std::string com = ComName(value);
    // Text other than COM1..COM9 is kept as a device path, unchecked; SerialPortProblem is what
    // tells "COM10" from a path.
    link.serial_port = com.empty() ? std::string(value) : com;
    parse.link = link;
    return parse;
  }
  if (option != "--tcp" && option != "--udp")
    return Fault(LinkFault::kUnknownOption, "unknown option " + std::string(option));
  const bool udp = option == "--udp";
  link.type = udp ? ConnectionType::kUdp : ConnectionType::kTcp;
  std::string_view address = value;
  const size_t slash = udp ? value.rfind('/') : std::string_view::npos;
  if (slash != std::string_view::npos) {
    const std::optional<int32_t> local = ReadPort(value.substr(slash + 1), 0, 65535);
    if (!local)
      return Fault(LinkFault::kBadLocalPort, "--udp takes HOST:PORT/LOCAL with a local port from 0 to 65535");
    link.local_port = *local;
    // Tells a local port given as 0 from one left out, since local_port is 0 in both cases.
    parse.local_port_given = true;
    address = value.substr(0, slash);
  } else if (udp && syntax.local_port_required) {
    return Fault(LinkFault::kBadLocalPort, "--udp takes HOST:PORT/LOCAL with a local port from 0 to 65535");
  }
  const std::optional<HostPort> host_port = ReadHostPort(address, syntax.min_remote_port);
  if (!host_port)
    return Fault(LinkFault::kBadHostPort, std::string(option) + " takes HOST:PORT with a port from " +
                                              std::to_string(syntax.min_remote_port) + " to 65535");
  link.remote_address = host_port->host;
  link.remote_port = host_port->port;
  parse.link = link;
  return parse;
}

std::string LinkDescription(const LinkSettings& link) {
  const std::string host_port = link.remote_address + ":" + std::to_string(link.remote_port);
  switch (link.type) {
    case ConnectionType::kTcp:
      return "TCP " + host_port;
    case ConnectionType::kUdp:
      return "UDP " + host_port + " from local port " + std::to_string(link.local_port);
    case ConnectionType::kSerial:
    case ConnectionType::kNone:
      break;
  }
  // An unmapped "COM3" leads to /dev/ttyS2 and shows as "serial COM3 (/dev/ttyS2)"; a device path
  // comes back unchanged and is shown once.
  const std::string path = SerialDevicePath(link.serial_port, link.com_devices);
  return "serial " + link.serial_port + (path != link.serial_port ? " (" + path + ")" : "");
}

std::string LinkLabel(const LinkSettings& link) {
  switch (link.type) {
    case ConnectionType::kSerial: {
      const std::string path = SerialDevicePath(link.serial_port, link.com_devices);
      return path == link.serial_port ? path : link.serial_port + " (" + path + ")";
    }
    case ConnectionType::kTcp:
    case ConnectionType::kUdp:
      return link.remote_address + ":" + std::to_string(link.remote_port) +
             (link.type == ConnectionType::kUdp ? " (UDP)" : " (TCP)");
    case ConnectionType::kNone:
      break;
  }
  return "(no link)";
}

std::string LinkShortName(const LinkSettings& link) {
  if (link.type == ConnectionType::kTcp || link.type == ConnectionType::kUdp)
    return link.remote_address + ":" + std::to_string(link.remote_port);
  // Only the five characters of "/dev/" go; folders below it stay in the name.
  return link.serial_port.starts_with("/dev/") ? link.serial_port.substr(5) : link.serial_port;
}

// Writes the value in the form ParseLinkOption reads. com_devices has no place in it, so the
// mapping of a COM name must travel separately. A kNone link comes out as --port, like a serial
// one.
LinkOption LinkOptionOf(const LinkSettings& link, bool with_local_port) {
  const std::string host_port = link.remote_address + ":" + std::to_string(link.remote_port);
  switch (link.type) {
    case ConnectionType::kTcp:
      return {"--tcp", host_port};
    case ConnectionType::kUdp:
      return {"--udp", host_port + (with_local_port ? "/" + std::to_string(link.local_port) : "")};
    case ConnectionType::kSerial:
    case ConnectionType::kNone:
      break;
  }
  return {"--port", link.serial_port};
}

std::string LinkCommandLine(const LinkSettings& link) {
  const LinkOption option = LinkOptionOf(link);
  return option.name + " " + option.value;
}

}  // namespace orbex
