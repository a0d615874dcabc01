#include "options.h"

#include <gtest/gtest.h>

using namespace orbex::devsim;

namespace {
ParseResult Parse(std::vector<std::string> args) { return ParseOptions(args); }
}  // namespace

TEST(DevsimOptions, AFullCommandLine) {
  const ParseResult r = Parse({"--tcp",
                               "127.0.0.1:0",
                               "--once",
                               "--device-code=40",
                               "--device-id",
                               "12ab",
                               "--psd-id",
                               "9Z",
                               "--comp-version",
                               "3=0102",
                               "--cards",
                               "01",
                               "--chain",
                               "4:1:11111111,8:01:2A5C3E1B",
                               "--baud",
                               "57600",
                               "--turnaround-ms",
                               "2",
                               "--retry",
                               "line:1x300@PB",
                               "--refuse",
                               "erase@P0",
                               "--unknown",
                               "RS",
                               "--retry-prob",
                               "0.25",
                               "--seed",
                               "9",
                               "--wrong-tdo",
                               "2",
                               "--wrong-tdo-sum",
                               "1",
                               "--noise",
                               "~#",
                               "--noise-scope",
                               "raw",
                               "--silent-after",
                               "10",
                               "--drop-after",
                               "300",
                               "--state-dir",
                               "/tmp/s",
                               "--transcript",
                               "/tmp/t",
                               "--jtag-trace",
                               "/tmp/j",
                               "--silent-until-sync"});
  ASSERT_TRUE(r.options) << r.error;
  const Options& o = *r.options;
  EXPECT_EQ(o.transport, TransportKind::kTcp);
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 0);
  EXPECT_TRUE(o.once);
  EXPECT_EQ(o.device.device_code, 40u);
  EXPECT_EQ(o.device.device_id, 0x12AB);
  EXPECT_EQ(o.device.psd_id, "9Z");
  EXPECT_EQ(o.device.versions.at('3'), "0102");
  EXPECT_EQ(o.device.present_cards, "01");
  EXPECT_EQ(o.device.chain.size(), 2u);
  EXPECT_TRUE(o.device.silent_until_sync);
  EXPECT_EQ(o.device.unknown_commands, std::vector<std::string>{"RS"});
  EXPECT_EQ(o.baud, 57600u);
  EXPECT_EQ(o.turnaround_ms, 2);
  ASSERT_EQ(o.fault_rules.size(), 2u);
  EXPECT_EQ(o.fault_rules[0].answer, 'R');
  EXPECT_EQ(o.fault_rules[1].answer, 'X');
  EXPECT_DOUBLE_EQ(o.retry_probability, 0.25);
  EXPECT_EQ(o.seed, 9u);
  EXPECT_EQ(o.wrong_tdo, 2);
  EXPECT_EQ(o.wrong_tdo_sum, 1);
  EXPECT_EQ(o.noise, "~#");
  EXPECT_EQ(o.noise_scope, NoiseScope::kRaw);
  EXPECT_EQ(o.silent_after, 10);
  EXPECT_EQ(o.drop_after, 300);
  EXPECT_EQ(o.state_dir, "/tmp/s");

  const ParseResult pty = Parse({"--pty", "--link", "/tmp/x"});
  ASSERT_TRUE(pty.options);
  EXPECT_EQ(pty.options->link_path, "/tmp/x");
  EXPECT_TRUE(Parse({"-h"}).options->help);
}

// The garbage options come down to the time between two garbage bytes, when they start and
// which byte they send.
TEST(DevsimOptions, GarbageRates) {
  using namespace std::chrono_literals;
  struct Case {
    std::vector<std::string> args;
    std::chrono::nanoseconds every;
    bool from_connect;
    char byte;
  };
  const Case cases[] = {
      {{"--flood", "0"}, 0ns, false, 'Z'},
      {{"--flood", "1000"}, 1ms, false, 'Z'},
      {{"--flood=3"}, 333333333ns, false, 'Z'},
      {{"--trickle", "200"}, 200ms, false, 'Z'},
      {{"--flood-from-connect", "0"}, 0ns, true, 'Z'},
      {{"--flood-from-connect", "1000", "--flood-byte", "nul"}, 1ms, true, '\0'},
      {{"--flood", "0", "--flood-byte", "."}, 0ns, false, '.'},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--pty"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParseResult r = Parse(args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->garbage_every, c.every) << c.args[0];
    EXPECT_EQ(r.options->garbage_from_connect, c.from_connect) << c.args[0];
    EXPECT_EQ(r.options->garbage_byte, c.byte) << c.args[0];
  }
  EXPECT_FALSE(Parse({"--pty"}).options->garbage_every);
}

// The commands after whose acknowledgement the device falls silent, or before whose answer it
// sends a stray ".".
TEST(DevsimOptions, CommandFaults) {
  const ParseResult r = Parse({"--pty", "--silent-after-command", "T0", "--extra-dot=V1"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->silent_after_command, "T0");
  EXPECT_EQ(r.options->extra_dot_command, "V1");
  EXPECT_TRUE(Parse({"--pty"}).options->silent_after_command.empty());
  EXPECT_TRUE(Parse({"--pty"}).options->extra_dot_command.empty());
}

TEST(DevsimOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{}, "choose a transport"},
      {{"--pty", "--bogus"}, "unknown option '--bogus'"},
      {{"--pty", "--tcp", "127.0.0.1:1"}, "only one of"},
      {{"--tcp", "127.0.0.1"}, "is not HOST:PORT"},
      {{"--udp", "127.0.0.1:70000"}, "is not HOST:PORT"},
      {{"--tcp", "127.0.0.1:1", "--link", "/tmp/x"}, "--link goes with --pty"},
      {{"--pty", "--baud"}, "--baud needs a value B"},
      {{"--pty", "--baud", "fast"}, "--baud must be a whole number"},
      {{"--pty", "--once=yes"}, "--once takes no value"},
      {{"--pty", "--device-id", "12345"}, "--device-id must be 1 to 4 hex digits"},
      {{"--pty", "--psd-id", "A.B"}, "--psd-id takes two characters"},
      {{"--pty", "--comp-version", "3:0102"}, "C=XXXX"},
      {{"--pty", "--chain", "8:FF:1"}, "BYPASS"},
      {{"--pty", "--retry", "line"}, "needs a line number"},
      {{"--pty", "--retry-prob", "2"}, "from 0 to 1"},
      {{"--pty", "--noise-scope", "loud"}, "one of sync, var, raw, all"},
      {{"--pty", "--unknown", "R"}, "two-character"},
      {{"--pty", "--flood", "-1"}, "--flood must be a whole number from 0 to 1000000000"},
      {{"--pty", "--trickle", "0"}, "--trickle must be a whole number from 1 to 3600000"},
      {{"--pty", "--flood", "0", "--trickle", "5"}, "only one --flood, --flood-from-connect or --trickle"},
      {{"--pty", "--flood", "0", "--flood-from-connect", "5"}, "only one --flood, --flood-from-connect"},
      {{"--pty", "--flood-byte", "ZZ"}, "--flood-byte takes one character, or nul"},
      {{"--pty", "--silent-after-command", "T"}, "--silent-after-command takes a two-character command"},
      {{"--pty", "--extra-dot", "T00"}, "--extra-dot takes a two-character command"},
      {{"--pty", "--units", "0"}, "--units must be a whole number from 1 to 1000000"},
      {{"--pty", "--fault-unit", "2"}, "--fault-unit goes with --units"},
      {{"--pty", "--units", "2", "--once"}, "give --units or --once, not both"},
      {{"--pty", "--units", "2", "--gap-ms", "-1"}, "--gap-ms must be a whole number from 0 to 3600000"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.args);
    EXPECT_FALSE(r.options) << c.says;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << "got: " << r.error;
  }
}

TEST(DevsimOptions, HelpDocumentsEveryOption) {
  const std::string help = HelpText();
  for (const char* name : {"--pty",           "--link",
                           "--tcp",           "--udp",
                           "--once",          "--hangup-ms",
                           "--udp-idle-ms",   "--device-code",
                           "--device-id",     "--silent-until-sync",
                           "--psd-id",        "--comp-version",
                           "--cards",         "--chain",
                           "--jtag-trace",    "--baud",
                           "--turnaround-ms", "--retry",
                           "--refuse",        "--unknown",
                           "--retry-prob",    "--seed",
                           "--wrong-tdo",     "--wrong-tdo-sum",
                           "--noise",         "--noise-scope",
                           "--silent-after",  "--drop-after",
                           "--flood",         "--trickle",
                           "--units",         "--gap-ms",
                           "--hold-ms",       "--fault-unit",
                           "--state-dir",     "--transcript",
                           "--help",          "--flood-from-connect",
                           "--flood-byte",    "--silent-after-command",
                           "--extra-dot"}) {
    EXPECT_NE(help.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    // An option the help names is one the parser takes.
    const ParseResult r = ParseOptions({"--pty", name});
    EXPECT_EQ(r.error.find("unknown option"), std::string::npos) << name;
  }
}
