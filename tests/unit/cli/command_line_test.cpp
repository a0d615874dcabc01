// The command line as bytes: every value reaches the program as argv held it, whatever it is as
// text, and the words the program writes back for the shell read back as the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParseWords.h"
#include "cli/CliOptions.h"
#include "cli/StationOutput.h"
#include "platform/CommandLineBytes.h"

namespace orbex {
namespace {

TEST(CommandLineBytes, EveryByteComesBackAsItWas) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::vector<std::string> words{"prog", all, "/tmp/pkg\xFF", "caf\xC3\xA9", "\xC3", ""};
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  const QStringList list = CommandLineWords(static_cast<int>(argv.size()), argv.data());
  ASSERT_EQ(list.size(), static_cast<qsizetype>(words.size()));
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(CommandLineBytes(list[static_cast<qsizetype>(i)]), words[i]);
}

// Paths that are no UTF-8 (0xFF, a lone lead byte, a lone continuation byte) keep their bytes, in
// both forms of an option; numbers and addresses beside them read as ever.
TEST(ParseCliOptions, PathsKeepTheirBytes) {
  const CliParseResult parsed = Parse({"--base-dir", "/tmp/pkg\xFF", "--log=/tmp/run\xC3.log", "--port",
                                       "/dev/tty\x80", "--udp", "127.0.0.1:10500", "--local-port", "4000",
                                       "--timeout", "7", "--check", "/tmp/pkg\xFF/main\xFE.ini"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const CliOptions& o = *parsed.options;
  EXPECT_EQ(o.action, CliAction::kCheck);
  EXPECT_EQ(o.base_dir, "/tmp/pkg\xFF");
  EXPECT_EQ(o.log_file, "/tmp/run\xC3.log");
  EXPECT_EQ(o.script, "/tmp/pkg\xFF/main\xFE.ini");
  EXPECT_EQ(o.timeout_seconds, 7u);
  ASSERT_EQ(o.links.size(), 2u);
  EXPECT_EQ(o.links[0].link.serial_port, "/dev/tty\x80");
  EXPECT_EQ(o.links[1].link.remote_address, "127.0.0.1");
  EXPECT_EQ(o.links[1].link.remote_port, 10500);
  EXPECT_EQ(o.links[1].link.local_port, 4000);
}

// An error names what was given as it was given; the console escapes it when it prints it.
TEST(ParseCliOptions, ErrorsNameTheBytesGiven) {
  const CliParseResult parsed = Parse({"--bogus\xFF"});
  EXPECT_FALSE(parsed.options);
  EXPECT_NE(parsed.error.find("bogus\xFF"), std::string::npos) << parsed.error;
}

// Links run in the order they were given, whatever their kinds; --local-port still counts the UDP
// links in their own order. A value that looks like an option is no option.
TEST(ParseCliOptions, LinksKeepTheirOrder) {
  const CliParseResult parsed =
      Parse({"--udp", "127.0.0.1:1", "--log", "--port", "--tcp", "127.0.0.1:2", "--port", "COM2",
             "--udp=127.0.0.1:3", "--local-port", "4000", "--port=/dev/ttyUSB1"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  std::vector<std::string> order;
  for (const CliLinkChoice& choice : parsed.options->links) order.push_back(LinkCommandLine(choice.link));
  EXPECT_EQ(order, (std::vector<std::string>{"--udp 127.0.0.1:1/4000", "--tcp 127.0.0.1:2", "--port COM2",
                                             "--udp 127.0.0.1:3/4001", "--port /dev/ttyUSB1"}));
  EXPECT_EQ(parsed.options->log_file, "--port");
}

// A COM name outside COM1..COM9 and a host with no address are refused before anything starts.
TEST(ParseCliOptions, BadLinksAreRefusedWithTheirRule) {
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--port", "COM12"},
       "--port COM12: COM names run from COM1 to COM9; give any other port by its device path (--port "
       "/dev/ttyUSB0)"},
      {{"--tcp", "device.invalid:10500"}, "--tcp: device.invalid cannot be resolved to an IPv4 address"},
      {{"--udp", "device.invalid:10500/0"}, "--udp: device.invalid cannot be resolved to an IPv4 address"},
  };
  for (const auto& c : cases) {
    const CliParseResult parsed = Parse(c.words);
    EXPECT_FALSE(parsed.options) << c.words[1];
    EXPECT_EQ(parsed.error, c.error);
  }
}

// --units counts the units of each link of a watch, and only of a watch.
TEST(ParseCliOptions, WatchAndItsUnits) {
  const CliParseResult watch = Parse({"--watch", "--units", "3", "--port", "COM1"});
  ASSERT_TRUE(watch.options) << watch.error;
  EXPECT_TRUE(watch.options->watch);
  EXPECT_EQ(watch.options->units, 3);
  const CliParseResult until_stopped = Parse({"--watch"});
  ASSERT_TRUE(until_stopped.options) << until_stopped.error;
  EXPECT_EQ(until_stopped.options->units, 0);
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--units", "3"}, "--units goes with --watch"},
      {{"--watch", "--units", "0"}, "--units takes a whole number from 1 to 1000000"},
      {{"--watch", "--units", "many"}, "--units takes a whole number from 1 to 1000000"},
  };
  for (const auto& c : cases) {
    const CliParseResult parsed = Parse(c.words);
    EXPECT_FALSE(parsed.options) << c.words.back();
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(ShellWord, ReadsBackAsTheSameBytes) {
  const struct {
    std::string word;
    std::string quoted;
  } cases[] = {
      {"--check", "--check"},
      {"/srv/pkg-1.2/script_v2.ini", "/srv/pkg-1.2/script_v2.ini"},
      {"--base-dir=/srv/pkg", "--base-dir=/srv/pkg"},
      {"my package", "'my package'"},
      {"", "''"},
      {"$HOME", "'$HOME'"},
      {"a*", "'a*'"},
      {"it's", "'it'\\''s'"},
      {"/srv/caf\xC3\xA9", "'/srv/caf\xC3\xA9'"},
      {"/tmp/pkg\xFF", "$'/tmp/pkg\\xFF'"},
      {"a'b\\c\x1B", "$'a\\'b\\\\c\\x1B'"},
      {"caf\xC3\xA9\n", "$'caf\\xC3\\xA9\\n'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.word), c.quoted) << c.word;
}

}  // namespace
}  // namespace orbex
