// The station's device links as the user sees them and as they are kept between sessions: one link
// a line in the command line's own syntax ("--port COM3", "--tcp 10.0.0.5:10500",
// "--udp 10.0.0.5:10500/10100"), so that a line can be pasted onto orbex-updater-cli.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/UpdateRun.h"

namespace orbex {

// A serial port as the station takes it: "COM1".."COM9" in any letter case (returned upper case),
// or an absolute device path. Empty when it is neither.
std::string StationSerialPortName(std::string_view text);

// The link as a station keeps it (a COM name upper case, an address as four decimal parts), or
// nothing with the reason, for the user. LAN links are held to the LAN setup dialog's checks, and
// their remote port must not be 0.
std::optional<LinkSettings> CheckedStationLink(LinkSettings link, std::string& problem);

// "COM3 (/dev/ttyUSB0)", "/dev/ttyACM0", "10.0.0.5:10500 (TCP)", "10.0.0.5:10500 (UDP)".
std::string StationLinkText(const LinkSettings& link, const SerialDevicePaths& com_devices);

// The command-line option that gives the link: "--port COM3", "--tcp 10.0.0.5:10500",
// "--udp 10.0.0.5:10500/10100".
std::string StationLinkLine(const LinkSettings& link);

struct StationLinkLineRead {
  bool is_link = false;  // false for a blank or comment line, and for a line that cannot be read
  LinkSettings link;
  std::string error;  // what is wrong with the line; empty when it could be read
};
// One line of the list: an option and its value ("--tcp HOST:PORT" or "--tcp=HOST:PORT"); "#"
// at the start or after a blank begins a comment.
StationLinkLineRead ReadStationLinkLine(std::string_view line);

// $XDG_CONFIG_HOME/orbex-updater/station-links, else ~/.config/orbex-updater/station-links; empty
// when neither an absolute XDG_CONFIG_HOME nor HOME is set.
std::string DefaultStationLinksPath();

struct StationLinkFile {
  std::vector<LinkSettings> links;
  std::vector<std::string> problems;    // "station-links line 3: ...", one per line left out
  std::vector<std::string> unreadable;  // those lines as they were
};
// A missing file is an empty list.
StationLinkFile LoadStationLinks(const std::string& path);

// Replaces the file with the list, the lines that could not be read kept as comments. The file is
// the user's alone (0600) in a folder of the user's alone (0700, tightened when found wider); a
// symbolic link in its place is left alone. False with the reason when it cannot be written;
// true with a warning in `error` when the folder stays open to others.
bool SaveStationLinks(const std::string& path, const std::vector<LinkSettings>& links,
                      const std::vector<std::string>& unreadable, std::string& error);

}  // namespace orbex
