/*
 * Table-driven checks of how link options are parsed and how a parsed link is written out. An
 * option and its value go through ParseLinkOption, which gives either a link or a fault with a
 * message. Good links are written as command line, description and short name, and the command
 * line is parsed again to reach the same settings. A LinkSyntax argument moves the lowest remote
 * port and can make the local port compulsory, so one text may pass under one syntax and fail
 * under another.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/LinkSettings.h"

namespace orbex {
namespace {

TEST(LinkSettings, ComNamesAreOneToNineInAnyLetterCase) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"COM1", "COM1"}, {"com9", "COM9"}, {"CoM5", "COM5"}, {"COM0", ""}, {"COM10", ""},
      {"COMA", ""},     {"XOM1", ""},     {"COM", ""},      {"", ""},     {"/dev/COM1", ""},
  };
  // Anything but COM and one digit from 1 to 9 gives an empty name, so COM10 and a path ending in
  // COM1 both fail; a match comes back in capitals.
  for (const auto& c : cases) EXPECT_EQ(ComName(c.text), c.name) << c.text;
}

struct LinkCase {
  const char* option;
  const char* value;
  const char* command_line;  // as the station list and the rerun line write it
  const char* description;   // as the command line's header, log and JSON name it
  // A device path loses its leading /dev/, and a UDP link its local port: HOST:10500/10100 is
  // shown as HOST:10500.
  const char* short_name;    // a station's row
  // Tells a typed /0 from no local port at all: both give local port 0, but only the first sets
  // this.
  bool local_port_given;
  const char* option_without_local;  // the value when the local port was not given
};

// Each link reads back from the command line it writes, and is named the same way each time.
TEST(LinkSettings, LinksReadBackFromTheCommandLineTheyWrite) {
  // The written line can differ from the typed one: com3 becomes COM3, and a UDP link typed
  // without a local port is written with /0.
  const LinkCase cases[] = {
      {"--port", "com3", "--port COM3", "serial COM3 (/dev/ttyUSB0)", "COM3", false, "COM3"},
      {"--port", "COM4", "--port COM4", "serial COM4 (/dev/ttyS3)", "COM4", false, "COM4"},
      {"--port", "/dev/ttyACM0", "--port /dev/ttyACM0", "serial /dev/ttyACM0", "ttyACM0", false,
       "/dev/ttyACM0"},
      {"--port", "/dev/serial/by-id/usb-1", "--port /dev/serial/by-id/usb-1",
       "serial /dev/serial/by-id/usb-1", "serial/by-id/usb-1", false, "/dev/serial/by-id/usb-1"},
      {"--tcp", "10.0.0.5:10500", "--tcp 10.0.0.5:10500", "TCP 10.0.0.5:10500", "10.0.0.5:10500", false,
       "10.0.0.5:10500"},
      {"--tcp", "bench-2.local:1", "--tcp bench-2.local:1", "TCP bench-2.local:1", "bench-2.local:1", false,
       "bench-2.local:1"},
      {"--udp", "10.0.0.5:10500/10100", "--udp 10.0.0.5:10500/10100",
       "UDP 10.0.0.5:10500 from local port 10100", "10.0.0.5:10500", true, "10.0.0.5:10500"},
      {"--udp", "10.0.0.5:65535/0", "--udp 10.0.0.5:65535/0", "UDP 10.0.0.5:65535 from local port 0",
       "10.0.0.5:65535", true, "10.0.0.5:65535"},
      {"--udp", "10.0.0.5:10500", "--udp 10.0.0.5:10500/0", "UDP 10.0.0.5:10500 from local port 0",
       "10.0.0.5:10500", false, "10.0.0.5:10500"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const LinkParse parse = ParseLinkOption(c.option, c.value);
    // Stops the test here, because the link is dereferenced below.
    ASSERT_TRUE(parse.link) << parse.error;
    EXPECT_EQ(parse.fault, LinkFault::kNone);
    EXPECT_EQ(parse.local_port_given, c.local_port_given);
    LinkSettings link = *parse.link;
    // The device map is not part of the option, so it is added after parsing. It lists COM3 alone,
    // which leaves COM4 to show the default path /dev/ttyS3.
    link.com_devices = {{"COM3", "/dev/ttyUSB0"}};
    EXPECT_EQ(LinkCommandLine(link), c.command_line);
    EXPECT_EQ(LinkDescription(link), c.description);
    EXPECT_EQ(LinkShortName(link), c.short_name);
    // With false the local port is left out even when the link has one, so HOST:10500/10100 gives
    // HOST:10500.
    EXPECT_EQ(LinkOptionOf(link, false).value, c.option_without_local);

    const std::string line = LinkCommandLine(link);
    // The first space parts the option from its value.
    const size_t space = line.find(' ');
    const LinkParse again = ParseLinkOption(line.substr(0, space), line.substr(space + 1));
    ASSERT_TRUE(again.link) << again.error;
    // The device map is not compared, since the command line does not carry it.
    EXPECT_EQ(again.link->type, link.type);
    EXPECT_EQ(again.link->serial_port, link.serial_port);
    EXPECT_EQ(again.link->remote_address, link.remote_address);
    EXPECT_EQ(again.link->remote_port, link.remote_port);
    EXPECT_EQ(again.link->local_port, link.local_port);
  }
}

TEST(LinkSettings, BadValuesSayWhatIsWrong) {
  const LinkSyntax command_line;
  // Takes remote port 0 but insists on a local port: HOST:10500 under --udp parses with the
  // default syntax and fails with this one.
  const LinkSyntax station_list{.min_remote_port = 0, .local_port_required = true};
  const struct {
    const char* option;
    const char* value;
    LinkSyntax syntax;
    LinkFault fault;
    // The range in the text follows the syntax: min_remote_port 0 turns "from 1 to 65535" into
    // "from 0 to 65535".
    const char* error;
  } cases[] = {
      {"--port", "", command_line, LinkFault::kNoPort, "--port needs COM1..COM9 or a device path"},
      {"--serial", "/dev/ttyS0", command_line, LinkFault::kUnknownOption, "unknown option --serial"},
      {"--tcp", "10.0.0.5", command_line, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 1 to 65535"},
      {"--tcp", ":10500", command_line, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 1 to 65535"},
      {"--tcp", "10.0.0.5:", command_line, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 1 to 65535"},
      {"--tcp", "10.0.0.5:0", command_line, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 1 to 65535"},
      {"--tcp", "10.0.0.5:65536", command_line, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 1 to 65535"},
      {"--tcp", "10.0.0.5:80x", command_line, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 1 to 65535"},
      {"--tcp", "10.0.0.5:-1", station_list, LinkFault::kBadHostPort,
       "--tcp takes HOST:PORT with a port from 0 to 65535"},
      {"--udp", "10.0.0.5:10500/65536", command_line, LinkFault::kBadLocalPort,
       "--udp takes HOST:PORT/LOCAL with a local port from 0 to 65535"},
      {"--udp", "10.0.0.5:10500/", command_line, LinkFault::kBadLocalPort,
       "--udp takes HOST:PORT/LOCAL with a local port from 0 to 65535"},
      {"--udp", "10.0.0.5/10100", command_line, LinkFault::kBadHostPort,
       "--udp takes HOST:PORT with a port from 1 to 65535"},
      {"--udp", "10.0.0.5:10500", station_list, LinkFault::kBadLocalPort,
       "--udp takes HOST:PORT/LOCAL with a local port from 0 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    const LinkParse parse = ParseLinkOption(c.option, c.value, c.syntax);
    EXPECT_FALSE(parse.link);
    EXPECT_EQ(parse.fault, c.fault);
    EXPECT_EQ(parse.error, c.error);
  }
}

// The station list takes a remote port of 0, which its own check then names; the command line not.
TEST(LinkSettings, RemotePortZeroOnlyWhereTheSyntaxAllowsIt) {
  EXPECT_FALSE(ParseLinkOption("--tcp", "10.0.0.5:0").link);
  // Only the lower bound changes here; the other members keep their defaults.
  const LinkParse parse = ParseLinkOption("--tcp", "10.0.0.5:0", {.min_remote_port = 0});
  ASSERT_TRUE(parse.link) << parse.error;
  EXPECT_EQ(parse.link->remote_port, 0);
}

}  // namespace
}  // namespace orbex
