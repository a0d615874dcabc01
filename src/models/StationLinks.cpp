/*
 * Turns device links into one-line texts and back, and loads and saves a list of them. A line read
 * is stripped of its comment and outer blanks, split into option and value, parsed, then passed
 * through CheckedStationLink, which puts the link into one fixed form. The StationLinkLine of a
 * checked link therefore serves as its identity: two links are the same when their lines are
 * equal. Saving writes those lines under a fixed header, with the rejected lines as comments. The
 * functions share no state and report problems as text.
 */
#include "models/StationLinks.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <set>

#include "link/SerialPort.h"
#include "models/LanSetup.h"
#include "models/SafeFiles.h"

namespace orbex {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "station-links";
constexpr std::string_view kUnreadableMark = "# unreadable: ";
constexpr std::string_view kLineSyntax = "a line is --port DEVICE, --tcp HOST:PORT or --udp HOST:PORT/LOCAL";

// Every line starts with "#", so the reader skips the whole header when the file is loaded again.
constexpr std::string_view kFileHeader =
    "# The devices of the orbex-updater station window, one link a line, as orbex-updater-cli takes\n"
    "# them: a line can be pasted onto its command line. \"#\" starts a comment.\n"
    "#   --port COM3             a COM name: the device that COM3_DEVICE in the package's Updater.prm\n"
    "#                           names (else /dev/ttyS2), as in the main window's Port menu\n"
    "#   --port /dev/ttyUSB0     a serial device by its path\n"
    "#   --tcp HOST:PORT         a device on the LAN over TCP; HOST is an IPv4 address\n"
    "#   --udp HOST:PORT/LOCAL   over UDP, from the local port LOCAL (0: any free port)\n"
    "# The window rewrites this file whenever its list changes.\n";

// "\r" counts as a blank because the file is read in binary mode, where a Windows line end leaves
// it on the line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The line without its comment: "#" at its start or after a blank (a path may hold one).
std::string_view WithoutComment(std::string_view line) {
  // "--port COM3 # bench" is cut to "--port COM3 ", while "--port /dev/tty#1" stays whole.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  return line;
}

}  // namespace

std::string StationSerialPortName(std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  return ComName(text);
}

// Writes `problem` only when it refuses the link, so a caller can pass an empty string and test it
// afterwards.
std::optional<LinkSettings> CheckedStationLink(LinkSettings link, std::string& problem) {
  if (link.type == ConnectionType::kSerial) {
    link.serial_port = StationSerialPortName(link.serial_port);
    if (link.serial_port.empty()) {
      problem = "A serial port is COM1 to COM9 or a device path that starts with /";
      return std::nullopt;
    }
    // Values left over from a LAN link are dropped, so a serial link carries only its port.
    link.remote_address.clear();
    link.remote_port = link.local_port = 0;
    return link;
  }
  if (link.type != ConnectionType::kTcp && link.type != ConnectionType::kUdp) {
    problem = "The link has no connection type";
    return std::nullopt;
  }
  std::array<uint8_t, 4> parts{};
  if (!LanSetup::IsValidIp(link.remote_address, parts)) {
    problem = std::string(kMsgRemoteIpNotValid) + ": " + link.remote_address;
    return std::nullopt;
  }
  if (link.remote_port < 1 || link.remote_port > 65535) {
    problem = "Choose a Remote Port <1-65535>";
    return std::nullopt;
  }
  if (link.local_port < 0 || link.local_port > 65535) {
    problem = std::string(kMsgChooseLocalPort);
    return std::nullopt;
  }
  // Rebuilt from the parsed bytes, so that one address has one spelling when links are compared by
  // their lines.
  link.remote_address = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                        std::to_string(parts[2]) + "." + std::to_string(parts[3]);
  if (link.type == ConnectionType::kTcp) link.local_port = 0;
  return link;
}

// The COM names are mapped in a copy: the stored link keeps "COM3" and can be labelled anew with
// another package's devices.
std::string StationLinkText(const LinkSettings& link, const SerialDevicePaths& com_devices) {
  LinkSettings mapped = link;
  mapped.com_devices = com_devices;
  return LinkLabel(mapped);
}

std::string StationLinkLine(const LinkSettings& link) {
  // The text for a missing link is itself a comment, so reading it back gives no link and no
  // error.
  return link.type == ConnectionType::kNone ? "# (no link)" : LinkCommandLine(link);
}

StationLinkLineRead ReadStationLinkLine(std::string_view line) {
  StationLinkLineRead read;
  const std::string_view text = Trimmed(WithoutComment(line));
  if (text.empty()) return read;
  const size_t end = std::min(text.find('='), text.find_first_of(" \t"));
  const std::string_view option = text.substr(0, end);
  // Without this test a lone "--port" would be its own value, since npos + 1 wraps to 0.
  const std::string_view value =
      end == std::string_view::npos ? std::string_view() : Trimmed(text.substr(end + 1));
  // A blank inside the value means a second option or stray text, so the whole line is refused.
  if (value.empty() || value.find_first_of(" \t") != std::string_view::npos) {
    read.error = "expected one option and its value: " + std::string(kLineSyntax);
    return read;
  }
  // A remote port of 0 is left to CheckedStationLink, which names the box to fix it in.
  const LinkParse parse = ParseLinkOption(option, value, {.min_remote_port = 0, .local_port_required = true});
  // This only words the error; whether there is a link to go on with is decided by parse.link
  // below.
  switch (parse.fault) {
    case LinkFault::kNone:
      break;
    case LinkFault::kNoPort:
      read.error = parse.error;
      break;
    case LinkFault::kUnknownOption:
      read.error = "unknown option " + std::string(option) + ": " + std::string(kLineSyntax);
      break;
    case LinkFault::kBadHostPort:
    case LinkFault::kBadLocalPort:
      read.error = option == "--tcp" ? "--tcp takes HOST:PORT"
                                     : "--udp takes HOST:PORT/LOCAL, LOCAL a port from 0 to 65535";
      break;
  }
  if (!parse.link) return read;
  const std::optional<LinkSettings> checked = CheckedStationLink(*parse.link, read.error);
  if (!checked) return read;
  read.is_link = true;
  read.link = *checked;
  return read;
}

std::string DefaultStationLinksPath() {
  const std::string folder = UserFolder("XDG_CONFIG_HOME", ".config");
  return folder.empty() ? folder : folder + "/" + std::string(kFileName);
}

StationLinkFile LoadStationLinks(const std::string& path) {
  StationLinkFile file;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::set<std::string> seen;
  // Blank and comment lines are counted too, so the number in a message matches the one an editor
  // shows.
  for (int number = 1; std::getline(in, line); ++number) {
    StationLinkLineRead read = ReadStationLinkLine(line);
    // Compared in checked form: "--port com3" after "--port COM3" is a duplicate. The first stays,
    // and the later one is reported and kept with the unreadable lines.
    if (read.is_link && !seen.insert(StationLinkLine(read.link)).second)
      read = {false, {}, StationLinkLine(read.link) + " is in the list already"};
    if (read.is_link) {
      file.links.push_back(read.link);
    } else if (!read.error.empty()) {
      file.problems.push_back(std::string(kFileName) + " line " + std::to_string(number) + ": " + read.error);
      file.unreadable.push_back(std::string(Trimmed(line)));
    }
  }
  return file;
}

bool SaveStationLinks(const std::string& path, const std::vector<LinkSettings>& links,
                      const std::vector<std::string>& unreadable, std::string& error) {
  // An empty path means that no list is kept, which counts as success.
  if (path.empty()) return true;
  std::string warning;
  if (!MakePrivateFolder(fs::path(path).parent_path().string(), warning)) {
    error = "cannot create the folder of " + path;
    return false;
  }
  std::string content(kFileHeader);
  for (const LinkSettings& link : links) content += StationLinkLine(link) + '\n';
  for (const std::string& line : unreadable) content += std::string(kUnreadableMark) + line + '\n';
  // Replaced whole, so that a failed write never loses the list.
  error = ReplaceFile(path, content, FileRights::kPrivate);
  if (!error.empty()) return false;
  // The folder's warning is handed over only now, because `error` held the result of the write
  // until here.
  error = warning;
  return true;
}

}  // namespace orbex
