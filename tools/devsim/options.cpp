/*
 * Turns the command line into one Options object, driven by a table whose rows pair an option's
 * name with a setter. ParseOptions finds the row for an argument, fetches the value the row calls
 * for and runs the setter, which checks the text and either writes a field or returns an error
 * text. Small factories build the setters for the common kinds of value, and options with rules of
 * their own carry a lambda in their row. The first error ends the parse and no options are
 * returned. Conditions that need the complete command line are checked after the last argument.
 */
#include "options.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>

namespace orbex::devsim {

namespace {

// Succeeds only when the whole text is one number: "12x" stops at the x and fails, and so do
// leading spaces, a plus sign or a 0x prefix, which from_chars does not take. A value too large
// for T fails as well, so the type of `out` sets the range. After a failure `out` may already hold
// the leading digits, so callers must not use it.
template <typename T>
bool ParseNumber(std::string_view text, T& out, int base = 10) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string NeedNumber(std::string_view what, int64_t lo, int64_t hi) {
  return std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
         std::to_string(hi);
}

// Returns an error text, empty when the value was taken.
using Setter = std::function<std::string(Options&, const std::string&)>;

// The number is read as 64 bits and compared with the limits before the cast, so 60001 for a limit
// of 60000 is refused, not cut down. The cast itself is unchecked: a row's limits must fit the
// type of its field. The lambda keeps `what` as a view, so it has to point at text that outlives
// the table, as the string literals in the rows do.
template <typename T>
Setter Number(T Options::*field, int64_t lo, int64_t hi, std::string_view what) {
  return [=](Options& o, const std::string& v) -> std::string {
    int64_t n = 0;
    if (!ParseNumber(v, n) || n < lo || n > hi) return NeedNumber(what, lo, hi);
    o.*field = static_cast<T>(n);
    return "";
  };
}

// A flag that sets a field.
Setter Flag(bool Options::*field) {
  // The text is ignored because ParseOptions refuses a value for a row without a value name.
  return [=](Options& o, const std::string&) -> std::string {
    o.*field = true;
    return "";
  };
}

// A text that must not be empty (a path, a file).
Setter Text(std::string Options::*field, std::string_view what) {
  return [=](Options& o, const std::string& v) -> std::string {
    // The field is written before the test, but on an error ParseOptions drops the whole Options
    // object, so an empty text never gets out.
    o.*field = v;
    return v.empty() ? std::string(what) : "";
  };
}

// Does what Number does for a field one level down: a pointer to a member of Options cannot name a
// member of the nested `line` object. The fields are int, so the limits in the rows must stay
// within int.
Setter LineNumber(int UnitLineSettings::*field, int64_t lo, int64_t hi, std::string_view what) {
  return [=](Options& o, const std::string& v) -> std::string {
    int64_t n = 0;
    if (!ParseNumber(v, n) || n < lo || n > hi) return NeedNumber(what, lo, hi);
    o.line.*field = static_cast<int>(n);
    return "";
  };
}

// Makes one setter for both socket transports. It stores the host as text and does not resolve it,
// so an unknown host name passes here.
Setter HostPort(TransportKind kind) {
  return [=](Options& o, const std::string& v) -> std::string {
    // Splitting at the last colon leaves earlier ones in the host: "[::1]:5000" gives host
    // "[::1]", brackets kept, and port 5000. The tests below run in order, so a text without a
    // colon is refused before the position is used, and ":5000" is refused for its empty host.
    const size_t colon = v.rfind(':');
    uint32_t port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseNumber(std::string_view(v).substr(colon + 1), port) || port > 65535)
      return "'" + v + "' is not HOST:PORT (port 0 to 65535, 0 for any free port)";
    // Repeating the same transport is allowed and the later address replaces the earlier one; only
    // a different kind is an error.
    if (o.transport != TransportKind::kNone && o.transport != kind)
      return "give only one of --pty, --tcp, --udp";
    o.transport = kind;
    o.host = v.substr(0, colon);
    o.port = static_cast<uint16_t>(port);
    return "";
  };
}

// Rules are appended, so repeated --retry and --refuse options end up in one list in the order of
// the command line. `answer` is the only difference between the two options.
Setter Fault(char answer) {
  return [=](Options& o, const std::string& v) -> std::string {
    std::string error;
    auto rule = ParseFaultRule(v, answer, error);
    if (!rule) return error;
    o.fault_rules.push_back(*rule);
    return "";
  };
}

// --flood, --flood-from-connect and --trickle: the same fault at a rate given two ways, starting
// after the first boot loader answer or as soon as a peer connects.
Setter Garbage(std::string_view what, int64_t lo, int64_t hi,
               std::chrono::nanoseconds (*every)(int64_t value), bool from_connect = false) {
  return [=](Options& o, const std::string& v) -> std::string {
    int64_t n = 0;
    if (!ParseNumber(v, n) || n < lo || n > hi) return NeedNumber(what, lo, hi);
    // The interval doubles as the mark that one of these options was given, so even repeating the
    // same option is refused. An interval of zero counts as given too, since it is a real setting
    // and differs from having none.
    if (o.garbage_every) return "give only one --flood, --flood-from-connect or --trickle";
    o.garbage_every = every(n);
    o.garbage_from_connect = from_connect;
    return "";
  };
}

// Gives the time between two bytes, rounded down to whole nanoseconds: 3 bytes a second give
// 333333333 ns. Zero is reserved for "as fast as the link takes it", which is why the rows stop at
// 1000000000 bytes a second: that still gives 1 ns, while a larger rate would round down to zero
// and change its meaning.
std::chrono::nanoseconds BytesPerSecond(int64_t bytes) {
  return bytes == 0 ? std::chrono::nanoseconds::zero() : std::chrono::nanoseconds(1000000000 / bytes);
}

// A command the device answers, as the updater sends it: two characters.
Setter Command(std::string Options::*field, std::string_view what) {
  return [=](Options& o, const std::string& v) -> std::string {
    // Only the length is checked, so a command the device does not know is accepted here.
    if (v.size() != 2) return std::string(what) + " takes a two-character command such as T0";
    o.*field = v;
    return "";
  };
}

// Whether `value` is empty decides if ParseOptions fetches a value or refuses one, so it must
// agree with what `set` expects. A setter that needs a value but has no value name would be handed
// an empty text.
struct OptionRow {
  std::string_view name;
  std::string_view value;  // the value's name in the help, empty for a flag
  std::string_view help;
  Setter set;
};

// Built once, on the first call, and shared by parsing and help. The setters keep nothing between
// calls: what they learn goes into the Options they are given, so parsing twice starts afresh.
// Names must be unique, because with two equal names ParseOptions would use the later row.
const std::vector<OptionRow>& Table() {
  static const std::vector<OptionRow> kRows = {
      {"--pty", "", "serve a pseudo-terminal; the slave's path is printed on the first line of stdout",
       [](Options& o, const std::string&) -> std::string {
         // --pty may be repeated, but not after --tcp or --udp. HostPort makes the same test the
         // other way round, so the conflict is found in either order.
         if (o.transport != TransportKind::kNone && o.transport != TransportKind::kPty)
           return "give only one of --pty, --tcp, --udp";
         o.transport = TransportKind::kPty;
         return "";
       }},
      {"--link", "PATH", "with --pty: also make PATH a symbolic link to the slave (removed at exit)",
       Text(&Options::link_path, "--link needs a path")},
      {"--tcp", "HOST:PORT",
       "listen for TCP, one connection at a time; HOST:PORT actually bound is printed on stdout",
       HostPort(TransportKind::kTcp)},
      {"--udp", "HOST:PORT",
       "receive datagrams and answer each peer from the bound port; HOST:PORT is printed",
       HostPort(TransportKind::kUdp)},
      {"--once", "",
       "end when the peer goes away (TCP: connection closed; pty: slave closed for --hangup-ms; "
       "UDP: no datagram for --udp-idle-ms)",
       Flag(&Options::once)},
      {"--hangup-ms", "MS", "pty: how long the slave must stay closed before the peer counts as gone (1000)",
       Number(&Options::hangup_ms, 1, 3600000, "--hangup-ms")},
      {"--udp-idle-ms", "MS", "UDP with --once: how long the peer may stay silent (3000)",
       Number(&Options::udp_idle_ms, 1, 3600000, "--udp-idle-ms")},
      {"--device-code", "N", "device code answered to \"?\" and accepted in the boot loader handshake (32)",
       [](Options& o, const std::string& v) -> std::string {
         uint32_t n = 0;
         // The limits in the message are those of uint32_t, and ParseNumber enforces them through
         // the type of `n`: 4294967296 overflows and is refused.
         if (!ParseNumber(v, n)) return NeedNumber("--device-code", 0, 4294967295LL);
         o.device.device_code = n;
         return "";
       }},
      {"--device-id", "HEX", "16-bit device ID in the boot loader's identity answer (AAAA)",
       [](Options& o, const std::string& v) -> std::string {
         uint32_t n = 0;
         // Four hex digits reach at most FFFF, so the cast to 16 bits below loses nothing. The
         // limit counts characters, so "0AAAA" is refused although its value would fit.
         if (v.size() > 4 || !ParseNumber(v, n, 16)) return "--device-id must be 1 to 4 hex digits";
         o.device.device_id = static_cast<uint16_t>(n);
         return "";
       }},
      {"--silent-until-sync", "",
       "never answer \"?\": the device is switched on with ENTER held, its boot "
       "loader waits for \"%\" (also after \"FI\")",
       [](Options& o, const std::string&) -> std::string {
         o.device.silent_until_sync = true;
         return "";
       }},
      {"--psd-id", "XX", "the two characters answered to \"D\"n for PSD devices 0 to 7 (A1)",
       [](Options& o, const std::string& v) -> std::string {
         if (v.size() != 2 || v.find('.') != std::string::npos)
           return "--psd-id takes two characters, no \".\"";
         o.device.psd_id = v;
         return "";
       }},
      {"--comp-version", "C=XXXX",
       "version of component C known at start, answered to \"T\"C (repeatable; a "
       "component never written answers FFFF)",
       [](Options& o, const std::string& v) -> std::string {
         // The length is tested first, which makes reading v[1] and cutting from position 2 valid.
         if (v.size() != 6 || v[1] != '=' || v.find('.', 2) != std::string::npos)
           return "--comp-version takes C=XXXX: one component character and four characters";
         // "1=0203" stores "0203" under the character '1'. Giving the same component again
         // replaces its version.
         o.device.versions[v[0]] = v.substr(2);
         return "";
       }},
      {"--cards", "LIST", "card characters that answer a ping \"M\"n with \".\" (0); others answer \"X\"",
       [](Options& o, const std::string& v) -> std::string {
         // Taken without a check, so "--cards=" stores an empty list in place of the default.
         o.device.present_cards = v;
         return "";
       }},
      {"--chain", "DEVICES",
       "the JTAG chain from TDO to TDI, comma-separated IRLEN:OPCODE:IDCODE with the "
       "IDCODE opcode and IDCODE in hex (8:01:2A5C3E1B)",
       [](Options& o, const std::string& v) -> std::string {
         std::string error;
         auto chain = ParseChainText(v, error);
         if (!chain) return "--chain: " + error;
         // Replaces the whole chain, so a second --chain does not add devices to the first. All
         // devices belong in one comma-separated value.
         o.device.chain = *chain;
         return "";
       }},
      {"--jtag-trace", "FILE",
       "write the TAP trace: IR|DR bits tdi tdo endstate, RUNTEST state tck, STATE state",
       Text(&Options::jtag_trace, "--jtag-trace needs a file")},
      {"--baud", "B", "pace both directions at B bit/s, ten bits a byte (0: no pacing)",
       Number(&Options::baud, 0, 4000000, "--baud")},
      {"--turnaround-ms", "T", "wait T ms before each answer (0)",
       Number(&Options::turnaround_ms, 0, 60000, "--turnaround-ms")},
      {"--retry", "STEP",
       "answer \"R\" at STEP: erase, line:K, verify, version or jtag:K, optionally followed "
       "by xN (N times, default 1) and @CMD (only in that command: PB, P0..P7, P8, V1, "
       "UV, OP); K counts the lines acknowledged in the upload or play, plus 1 (repeatable)",
       Fault('R')},
      {"--refuse", "STEP", "answer \"X\" at STEP, same form as --retry (repeatable)", Fault('X')},
      {"--unknown", "CMD", "answer \"I\" to the two-character command CMD (repeatable)",
       [](Options& o, const std::string& v) -> std::string {
         if (v.size() != 2) return "--unknown takes a two-character command such as RS";
         o.device.unknown_commands.push_back(v);
         return "";
       }},
      {"--retry-prob", "P", "answer \"R\" to each record line with probability P (0 to 1)",
       [](Options& o, const std::string& v) -> std::string {
         char* end = nullptr;
         const double p = std::strtod(v.c_str(), &end);
         // strtod leaves `end` at the first character it did not use, so anything but the
         // terminating zero there means trailing text or no number at all. An empty text needs its
         // own test, because there `end` also points at the terminating zero. The range is written
         // as a negated "inside" test so that "nan", which strtod accepts, is refused: every
         // comparison with it is false.
         if (v.empty() || *end != '\0' || !(p >= 0 && p <= 1))
           return "--retry-prob must be a number from 0 to 1";
         o.retry_probability = p;
         return "";
       }},
      {"--seed", "N", "seed of --retry-prob; the same seed gives the same retransmissions (1)",
       [](Options& o, const std::string& v) -> std::string {
         // Parsed straight into the field, so the field's own type sets the largest seed.
         return ParseNumber(v, o.seed) ? "" : "--seed must be a whole number";
       }},
      {"--wrong-tdo", "N", "send TDO capture N (from 1) inverted, with a correct sum",
       Number(&Options::wrong_tdo, 1, 1000000000, "--wrong-tdo")},
      {"--wrong-tdo-sum", "N", "send TDO reply N (from 1) once with a wrong sum; the repeat is right",
       Number(&Options::wrong_tdo_sum, 1, 1000000000, "--wrong-tdo-sum")},
      {"--noise", "TEXT", "send TEXT before each answer in --noise-scope",
       [](Options& o, const std::string& v) {
         o.noise = v;
         return std::string(v.empty() ? "--noise needs a text" : "");
       }},
      {"--noise-scope", "SCOPE",
       "where noise goes: sync (answers to \"%\"), var (text-variable answers), raw "
       "(every boot loader answer) or all (sync)",
       [](Options& o, const std::string& v) -> std::string {
         static constexpr std::array<std::pair<std::string_view, NoiseScope>, 4> kScopes = {
             {{"sync", NoiseScope::kSync},
              {"var", NoiseScope::kVar},
              {"raw", NoiseScope::kRaw},
              {"all", NoiseScope::kAll}}};
         // The match is exact, so "Sync" falls through to the error.
         for (const auto& [name, scope] : kScopes)
           if (name == v) {
             o.noise_scope = scope;
             return "";
           }
         return "--noise-scope is one of sync, var, raw, all";
       }},
      {"--silent-after", "N", "give no answer after the first N answers",
       Number(&Options::silent_after, 0, INT64_MAX, "--silent-after")},
      {"--drop-after", "N",
       "drop the link once N bytes have been received (once; over UDP the device falls "
       "silent)",
       Number(&Options::drop_after, 0, INT64_MAX, "--drop-after")},
      {"--flood", "BYTES",
       "after the first boot loader answer send garbage without line ends, BYTES a second (0: as "
       "fast as the link takes it), and answer no more",
       Garbage("--flood", 0, 1000000000, BytesPerSecond)},
      {"--flood-from-connect", "BYTES",
       "as soon as a peer connects (a TCP connection, the pty opened, the first datagram) send "
       "garbage, BYTES a second (0: as fast as the link takes it), and answer nothing",
       Garbage("--flood-from-connect", 0, 1000000000, BytesPerSecond, true)},
      {"--flood-byte", "BYTE", "the garbage byte: one character, or nul for the zero byte (Z)",
       [](Options& o, const std::string& v) -> std::string {
         // A zero byte ends a command-line argument and so cannot be passed as a character; it
         // needs a word of its own.
         if (v == "nul") {
           o.garbage_byte = '\0';
           return "";
         }
         if (v.size() != 1) return "--flood-byte takes one character, or nul";
         o.garbage_byte = v[0];
         return "";
       }},
      {"--silent-after-command", "CMD",
       "answer the two-character command CMD with its acknowledgement only, then answer no more",
       Command(&Options::silent_after_command, "--silent-after-command")},
      {"--extra-dot", "CMD", "send a stray \".\" before each answer to the two-character command CMD",
       Command(&Options::extra_dot_command, "--extra-dot")},
      {"--trickle", "MS",
       "after the first boot loader answer send one garbage byte every MS ms, and answer no more",
       Garbage("--trickle", 1, 3600000,
               [](int64_t ms) -> std::chrono::nanoseconds { return std::chrono::milliseconds(ms); })},
      {"--units", "N",
       "play N devices one after another (a production line): unit K (from 1) has the device ID "
       "--device-id + K - 1 and fresh memory; it leaves --hold-ms after its update ended (it "
       "acknowledged FI, refused a step, was asked \"?\" again in its boot loader, or its peer went "
       "away in update mode or another took over), then the link is silent for --gap-ms (TCP: "
       "nothing listens); the simulator ends when the last unit has left",
       LineNumber(&UnitLineSettings::units, 1, 1000000, "--units")},
      {"--gap-ms", "MS", "with --units: the silence between two units (3000)",
       LineNumber(&UnitLineSettings::gap_ms, 0, 3600000, "--gap-ms")},
      {"--hold-ms", "MS", "with --units: how long a unit stays after its update ended (1000)",
       LineNumber(&UnitLineSettings::hold_ms, 0, 3600000, "--hold-ms")},
      {"--fault-unit", "K", "with --units: the fault options apply to unit K only (default: every unit)",
       LineNumber(&UnitLineSettings::fault_unit, 1, 1000000, "--fault-unit")},
      {"--state-dir", "DIR",
       "at exit write there boot.hex, psd<n>.hex, versions.txt, jtag_trace.txt, speeds.txt "
       "and counters.txt; with --units each unit's into DIR/unit<K> as it leaves, with unit.txt "
       "(its device ID and how many updates it completed)",
       Text(&Options::state_dir, "--state-dir needs a folder")},
      {"--transcript", "FILE", "log every exchange as a JSON line",
       Text(&Options::transcript, "--transcript needs a file")},
      {"--help", "", "show this help and exit (also -h)", Flag(&Options::help)},
  };
  return kRows;
}

}  // namespace

// Expects the arguments without the program name. The result holds either the options and an empty
// error, or no options and the error text.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Accepts "--name=value" beside "--name value". The split is at the first equals sign, so
    // "--comp-version=1=0203" gives the value "1=0203" with its own sign intact.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "-h") name = "--help";
    const OptionRow* row = nullptr;
    for (const OptionRow& r : Table())
      if (r.name == name) row = &r;
    // Quotes the argument as typed, including any "=value" part that was split off.
    if (!row) return {std::nullopt, "unknown option '" + args[i] + "'"};
    if (row->value.empty()) {
      // Refuses "--once=1", and also "--once=", since an empty value still counts as given.
      if (value) return {std::nullopt, std::string(row->name) + " takes no value"};
    } else if (!value) {
      if (i + 1 >= args.size())
        return {std::nullopt, std::string(row->name) + " needs a value " + std::string(row->value)};
      // The next argument is the value whatever it looks like: "--link --once" makes "--once" the
      // path and does not set the flag. Advancing `i` keeps it from being read as an option
      // afterwards.
      value = args[++i];
    }
    // Setters run in command-line order, so for a plain field the last one given wins.
    if (std::string error = row->set(o, value.value_or("")); !error.empty()) return {std::nullopt, error};
  }
  // Comes before the checks below so that --help works without a transport. The loop has already
  // run to its end, so a faulty argument beside --help is still reported as an error.
  if (o.help) return {o, ""};
  if (o.transport == TransportKind::kNone)
    return {std::nullopt, "choose a transport: --pty, --tcp HOST:PORT or --udp HOST:PORT"};
  // Tested only now because --link may stand before --pty on the command line.
  if (!o.link_path.empty() && o.transport != TransportKind::kPty)
    return {std::nullopt, "--link goes with --pty"};
  // Both options accept only 1 and up, so 0 in either field means the option was not given.
  if (o.line.units == 0 && o.line.fault_unit != 0) return {std::nullopt, "--fault-unit goes with --units"};
  if (o.line.units > 0 && o.once) return {std::nullopt, "give --units or --once, not both"};
  return {o, ""};
}

// Reads the table that ParseOptions searches, so a new row appears in the help and is accepted at
// the same time, and the order of the rows is the order of the help.
std::vector<OptionHelp> OptionHelps() {
  std::vector<OptionHelp> helps;
  for (const OptionRow& r : Table()) helps.push_back({r.name, r.value, r.help});
  return helps;
}

}  // namespace orbex::devsim
