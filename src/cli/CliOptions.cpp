/*
 * Turns the words of the command line into one CliOptions value, or into one error text for the
 * user. ParseCliOptions lets QCommandLineParser split the words, then calls readers that each fill
 * their part of the same CliOptions and return an error text, empty when all is well; the first
 * error ends the parse. Links are read kind by kind and put back in the order typed by a second
 * scan of the raw words. Hosts are looked up and repeated links refused only after everything else
 * has passed.
 */
#include "cli/CliOptions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCommandLineParser>
#include <cctype>
#include <map>

#include "cli/CliWatchOptions.h"
#include "cli/HistoryOptions.h"
#include "platform/CommandLineBytes.h"

namespace orbex {

namespace {

// The dotted IPv4 address of a host name or address text; nothing when it has none.
std::optional<std::string> ResolveIpv4(const std::string& host) {
  // AF_INET asks for IPv4 only, so the cast to sockaddr_in below holds. Naming one socket type
  // keeps an address from being listed once for each type; it serves TCP links just as well, since
  // only the address text is used.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  // The list is freed only after inet_ntop has copied the address into `text`; a return added
  // between getaddrinfo and this line would leak it.
  freeaddrinfo(found);
  if (!ok) return std::nullopt;
  return std::string(text);
}

constexpr uint32_t kMaxTimeoutSeconds = 1000000;

// A whole decimal number from lo to hi, both included; nothing for empty text, text that is no
// number or a value too big for 64 bits. The range is checked while the value is still 64 bits
// wide, so callers may cast it down afterwards: with 0 to 65535, 65535 passes and 65536 gives
// nothing.
std::optional<int64_t> ReadNumber(const QString& text, int64_t lo, int64_t hi) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok, 10);
  if (!ok || value < lo || value > hi) return std::nullopt;
  return value;
}

// The links of one option's values, appended to `links`; the first error, else empty.
std::string AddLinks(const char* option, const QStringList& values, std::optional<int32_t>& next_local_port,
                     std::vector<CliLinkChoice>& links) {
  // `next_local_port` moves on only for a UDP link that takes its value. With --local-port 5000
  // and the links A:1, B:2/6000 and C:3, A gets 5000, B keeps 6000 and C gets 5001. On an error
  // the links already appended stay in `links`; the caller drops them by returning.
  for (const QString& value : values) {
    const std::string text = CommandLineBytes(value);
    // Compares the text, not the pointers, which two equal literals need not share. A bad serial
    // name stops here, before ParseLinkOption, with an example in its message.
    if (std::string_view(option) == "--port")
      if (const std::string problem = SerialPortProblem(text); !problem.empty())
        return "--port " + text + ": " + problem + " (--port /dev/ttyUSB0)";
    const LinkParse parse = ParseLinkOption(option, text);
    if (!parse.link) return parse.error;
    CliLinkChoice choice{*parse.link, parse.local_port_given};
    LinkSettings& link = choice.link;
    // A device path is used as it is, relative ones from the current folder.
    if (link.type == ConnectionType::kSerial && ComName(link.serial_port).empty())
      link.serial_port = AbsoluteDevicePath(link.serial_port);
    // Without /LOCAL: --local-port, and the ports after it for the next ones.
    if (link.type == ConnectionType::kUdp && !choice.local_port_given && next_local_port) {
      // The count reaches 65536 once a link has taken 65535, so it must be wider than a port. That
      // is an error only when one more link needs it: a single --udp with --local-port 65535
      // passes.
      if (*next_local_port > 65535) return "--local-port 65535 leaves no local port for the next --udp link";
      link.local_port = *next_local_port;
      choice.local_port_given = true;
      // 0 is not counted up: each link then gets 0, for which the system picks a free port on
      // binding, while 1 would be a fixed port.
      if (*next_local_port != 0) next_local_port = *next_local_port + 1;
    }
    links.push_back(choice);
  }
  return {};
}

// ParseCliOptions joins this to the parser's own help, hence the blank line at its start. It
// repeats rules kept in code, such as the exit statuses of CliExit, so a change there needs one
// here.
const char* const kEpilog =
    "\n"
    "Package: the folder given with --base-dir; else the folder of the script given (or the folder\n"
    "given in its place); else the program's own folder when it holds script.ini; else the last\n"
    "package the window opened.\n"
    "\n"
    "Connection: without --port, --tcp or --udp the connection saved in Updater.prm of the base\n"
    "folder is used, as the window would use it. The CLI reads Updater.prm but never writes it.\n"
    "\n"
    "Output: the status lines the window's box would show go to stdout, one per line, with a line\n"
    "for each component (upload, play, version, identity, card) as it ends and a summary at the end;\n"
    "Read Id adds what it read and ends with \"Read Id completed\". Errors, the script they happened\n"
    "in and hints go to stderr. A live progress line is drawn on stderr when stdout and stderr are\n"
    "the same terminal and TERM is not \"dumb\". With --json, stdout carries one JSON object per\n"
    "line instead (the events of docs/events.md, schema 1). With more than one link (a station) each\n"
    "device says one line when it ends; --verbose and --log have all its lines.\n"
    "\n"
    "Exit status: 0 completed, 1 the run ended with an error, 2 bad options (among them a COM name\n"
    "outside COM1..COM9 and a host that cannot be resolved; or --seal could not write the manifest),\n"
    "3 the device failed the run: no answer (--timeout), a refused connection, it closed the\n"
    "connection, or it sent what no step could use, 4 the package has problems (--check; damage every\n"
    "run refuses before it sends anything; a file it lacks, found before the part that needs it), 130\n"
    "interrupted (SIGINT stops the run like STOP). A run that ends without completing after the\n"
    "device took a change prints a warning: the device is partly programmed.\n"
    "\n"
    "Seals: a package may carry MANIFEST.sha256 (--seal writes it) and its minisign signature\n"
    "MANIFEST.sha256.minisig. Every run and --check verify them; the keys trusted are the *.pub files\n"
    "of /etc/orbex-updater/trusted-keys and $XDG_CONFIG_HOME/orbex-updater/trusted-keys (else\n"
    "~/.config/orbex-updater/trusted-keys). A changed file, a file the manifest does not list or a\n"
    "signature that does not verify refuses the package (exit status 4); so does a package not sealed\n"
    "by a trusted key under --require-seal or \"require-seal=true\" in /etc/orbex-updater/policy.conf.\n"
    "\n"
    "Examples:\n"
    "  orbex-updater-cli --base-dir /srv/package --port /dev/ttyUSB0\n"
    "  orbex-updater-cli --base-dir /srv/package --tcp 192.168.0.10:10500 --json\n"
    "  orbex-updater-cli --base-dir /srv/package --read-id --port COM2\n"
    "  orbex-updater-cli --base-dir /srv/package --check\n"
    "  orbex-updater-cli --base-dir /srv/package --seal && minisign -Sm /srv/package/MANIFEST.sha256\n"
    "  orbex-updater-cli /media/stick/package/script.ini --port COM1\n";

const char* const kSealHelp =
    "Write MANIFEST.sha256 in the base folder, the SHA-256 of every file of the package, and exit; then "
    "sign it with minisign -Sm.";
const char* const kRequireSealHelp =
    "Refuse a package that is not sealed by a trusted key (a run, or --check); "
    "/etc/orbex-updater/policy.conf may require it already.";

// The options, with their help texts: a table.
struct OptionSet {
  // MakeOptionSet fills these by position and they all have one type, so two members swapped here
  // but not there still compile, and each option is then read as the other. A new option needs a
  // member here, an entry at the same place there and a mention in the addOptions call of
  // ParseCliOptions.
  QCommandLineOption help;
  QCommandLineOption version;
  QCommandLineOption base_dir;
  QCommandLineOption read_id;
  QCommandLineOption port;
  QCommandLineOption tcp;
  QCommandLineOption udp;
  QCommandLineOption local_port;
  QCommandLineOption manual;
  QCommandLineOption no_motherboard;
  QCommandLineOption no_mcu;
  QCommandLineOption no_prom1;
  // The one member whose option has a default value: without --timeout, parser.value gives "30",
  // so ReadHowToRun needs no special case.
  QCommandLineOption timeout;
  QCommandLineOption json;
  QCommandLineOption check;
  QCommandLineOption list_ports;
  QCommandLineOption seal;
  QCommandLineOption require_seal;
  QCommandLineOption log;
  QCommandLineOption quiet;
  QCommandLineOption verbose;
};

// An entry with a value name, such as DIR, takes a value; one without is a plain switch.
// LinkOptionOrder has its own list of options with values, so a value name added here calls for an
// entry there.
OptionSet MakeOptionSet() {
  return {
      QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")),
      QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version and exit.")),
      QCommandLineOption(QStringLiteral("base-dir"),
                         QStringLiteral("The update package folder (default: see Package below)."),
                         QStringLiteral("DIR")),
      QCommandLineOption(QStringLiteral("read-id"),
                         QStringLiteral("Run readid.ini of the base folder instead of the main script.")),
      QCommandLineOption(
          QStringLiteral("port"),
          QStringLiteral(
              "Serial port: COM1..COM9 (through the port map) or a device path. --port, --tcp and "
              "--udp may be repeated: more than one link updates the devices at once (a station)."),
          QStringLiteral("NAME")),
      QCommandLineOption(QStringLiteral("tcp"), QStringLiteral("Connect to the device over TCP."),
                         QStringLiteral("HOST:PORT")),
      QCommandLineOption(
          QStringLiteral("udp"),
          QStringLiteral(
              "Talk to the device over UDP; /LOCAL binds that local port (else --local-port, and the "
              "ports after it for further --udp links)."),
          QStringLiteral("HOST:PORT[/LOCAL]")),
      QCommandLineOption(QStringLiteral("local-port"),
                         QStringLiteral("With --udp: the local UDP port (default: Updater.prm's)."),
                         QStringLiteral("N")),
      QCommandLineOption(QStringLiteral("manual"),
                         QStringLiteral("Manual mode: the three options below leave parts out.")),
      QCommandLineOption(QStringLiteral("no-motherboard"),
                         QStringLiteral("With --manual: skip the motherboard.")),
      QCommandLineOption(QStringLiteral("no-mcu"),
                         QStringLiteral("With --manual: skip the motherboard's MCU (components 0 to 7).")),
      QCommandLineOption(QStringLiteral("no-prom1"),
                         QStringLiteral("With --manual: skip the motherboard's PROM 1 (component 8).")),
      QCommandLineOption(
          QStringLiteral("timeout"),
          QStringLiteral(
              "Stop the run when the device leaves something sent unanswered for SECONDS (default 30; 0 "
              "waits for ever). Noise and bytes no step can use do not count as answers; script comment "
              "lines and \"wait\" instructions do not count as silence."),
          QStringLiteral("SECONDS"), QStringLiteral("30")),
      QCommandLineOption(QStringLiteral("json"), QStringLiteral("Write one JSON object per line on stdout.")),
      QCommandLineOption(QStringLiteral("check"),
                         QStringLiteral("Check the package without a device and report its problems.")),
      QCommandLineOption(QStringLiteral("list-ports"),
                         QStringLiteral("List the serial devices of this machine and exit.")),
      QCommandLineOption(QStringLiteral("seal"), QString::fromLatin1(kSealHelp)),
      QCommandLineOption(QStringLiteral("require-seal"), QString::fromLatin1(kRequireSealHelp)),
      QCommandLineOption(
          QStringLiteral("log"),
          QStringLiteral(
              "Also append every status line, component and error, time-stamped, to FILE: each run "
              "between a header and a footer."),
          QStringLiteral("FILE")),
      QCommandLineOption(QStringLiteral("quiet"), QStringLiteral("Print only errors.")),
      QCommandLineOption(QStringLiteral("verbose"),
                         QStringLiteral("Also print every raw exchange with the device, escaped.")),
  };
}

// The link options ("--port", "--tcp", "--udp") in the order they stand on the command line,
// values of other options and everything after "--" left out.
std::vector<std::string> LinkOptionOrder(const QStringList& arguments) {
  // Options whose value may be the next word. That word has to be skipped, or a value that looks
  // like an option would be counted: in "--log --tcp --port COM1", --tcp is the log file's name
  // and only --port is a link.
  const QStringList with_value{"--base-dir", "--port", "--tcp",        "--udp",    "--local-port",
                               "--timeout",  "--log",  "--history-db", "--device", "--since"};
  std::vector<std::string> order;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& word = arguments[i];
    if (word == QLatin1String("--")) break;
    const QString name = word.section(QLatin1Char('='), 0, 0);
    if (name == QLatin1String("--port") || name == QLatin1String("--tcp") || name == QLatin1String("--udp"))
      order.push_back(name.toStdString());
    // Compared with the whole word, not with `name`: --port=COM1 carries its value with it, so the
    // word after it must still be looked at.
    if (with_value.contains(word)) ++i;  // its value is the next word
  }
  return order;
}

// The links of each option (--udp's with their local ports, in their own order), then put in the
// order the options were given.
std::string ReadLinkOptions(const QCommandLineParser& parser, const OptionSet& set,
                            const QStringList& arguments, CliOptions& o) {
  std::map<std::string, std::vector<CliLinkChoice>> by_option;
  std::optional<int32_t> next_local_port;
  if (std::string error = AddLinks("--port", parser.values(set.port), next_local_port, by_option["--port"]);
      !error.empty())
    return error;
  if (std::string error = AddLinks("--tcp", parser.values(set.tcp), next_local_port, by_option["--tcp"]);
      !error.empty())
    return error;
  // Has to be read before the --udp values, which draw their local ports from it in AddLinks.
  if (parser.isSet(set.local_port)) {
    if (!parser.isSet(set.udp)) return "--local-port goes with --udp";
    const std::optional<int64_t> number = ReadNumber(parser.value(set.local_port), 0, 65535);
    if (!number) return "--local-port takes a port from 0 to 65535";
    next_local_port = static_cast<int32_t>(*number);
  }
  if (std::string error = AddLinks("--udp", parser.values(set.udp), next_local_port, by_option["--udp"]);
      !error.empty())
    return error;
  // How many links of each option are already placed. For "--tcp A --port COM1 --tcp B" the lists
  // are --port [COM1] and --tcp [A, B]; the scan gives --tcp, --port, --tcp, so the links come out
  // as A, COM1, B.
  std::map<std::string, size_t> taken;
  for (const std::string& option : LinkOptionOrder(arguments)) {
    const std::vector<CliLinkChoice>& links = by_option[option];
    if (taken[option] < links.size()) o.links.push_back(links[taken[option]++]);
  }
  // Whatever the scan could not place (it never should) keeps the options' own order.
  for (const char* option : {"--port", "--tcp", "--udp"})
    for (size_t i = taken[option]; i < by_option[option].size(); ++i) o.links.push_back(by_option[option][i]);
  return {};
}

// What to run: the action, the script and the package.
std::string ReadWhatToRun(const QCommandLineParser& parser, const OptionSet& set, CliOptions& o) {
  // Each switch counts as 1, so --check with --seal gives 2 and is refused. --history is looked up
  // by name, as it is no member of OptionSet, and `action` is not set for it here. With no switch
  // given, `action` keeps its default, kRun.
  const int actions = int{parser.isSet(set.check)} + int{parser.isSet(set.list_ports)} +
                      int{parser.isSet(set.seal)} + int{parser.isSet(QStringLiteral("history"))};
  if (actions > 1) return "give only one of --check, --list-ports, --seal and --history";
  if (parser.isSet(set.check)) o.action = CliAction::kCheck;
  if (parser.isSet(set.list_ports)) o.action = CliAction::kListPorts;
  if (parser.isSet(set.seal)) o.action = CliAction::kSeal;
  o.require_seal = parser.isSet(set.require_seal);
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) return "only one script may be given";
  if (!positional.isEmpty()) o.script = CommandLineBytes(positional.first());
  o.base_dir = CommandLineBytes(parser.value(set.base_dir));
  // An empty base_dir is also what a missing --base-dir leaves, so one given empty, as in
  // --base-dir=, is refused rather than passed on as if it had not been typed.
  if (parser.isSet(set.base_dir) && o.base_dir.empty()) return "--base-dir needs a folder";
  o.read_id = parser.isSet(set.read_id);
  if (o.read_id && o.script) return "--read-id runs readid.ini: give no script with it";
  return {};
}

// The mode, the time-out and how to report.
std::string ReadHowToRun(const QCommandLineParser& parser, const OptionSet& set, CliOptions& o) {
  o.manual = parser.isSet(set.manual);
  o.no_motherboard = parser.isSet(set.no_motherboard);
  o.no_mcu = parser.isSet(set.no_mcu);
  o.no_prom1 = parser.isSet(set.no_prom1);
  if (!o.manual && (o.no_motherboard || o.no_mcu || o.no_prom1))
    return "--no-motherboard, --no-mcu and --no-prom1 go with --manual";
  // 1.5, -1, 1000001 and empty text all fail here; 0 and 1000000 pass, and so the cast to uint32_t
  // below loses nothing.
  const std::optional<int64_t> seconds = ReadNumber(parser.value(set.timeout), 0, kMaxTimeoutSeconds);
  if (!seconds) return "--timeout takes whole seconds from 0 to " + std::to_string(kMaxTimeoutSeconds);
  o.timeout_seconds = static_cast<uint32_t>(*seconds);
  o.json = parser.isSet(set.json);
  o.quiet = parser.isSet(set.quiet);
  o.verbose = parser.isSet(set.verbose);
  if (o.quiet && o.verbose) return "give only one of --quiet and --verbose";
  o.log_file = CommandLineBytes(parser.value(set.log));
  if (parser.isSet(set.log) && o.log_file.empty()) return "--log needs a file";
  return {};
}

// Resolved once, last: a UDP link keeps only datagrams from the device's address, so it must be the
// address itself, not a name; a TCP host that cannot be resolved is refused now rather than after
// the run's time-out. The device is on an IPv4 LAN.
std::string ResolveHosts(CliOptions& o) {
  for (CliLinkChoice& choice : o.links) {
    LinkSettings& link = choice.link;
    if (link.type != ConnectionType::kUdp && link.type != ConnectionType::kTcp) continue;
    if (link.remote_address.starts_with('['))
      return LinkOptionOf(link).name + ": " + link.remote_address +
             " is an IPv6 address; the device takes IPv4";
    const std::optional<std::string> address = ResolveIpv4(link.remote_address);
    if (!address)
      return LinkOptionOf(link).name + ": " + link.remote_address + " cannot be resolved to an IPv4 address";
    link.remote_address = *address;
  }
  return {};
}

// One device is updated by one run: a link given twice is a mistake.
std::string RefuseRepeatedLinks(CliOptions& o) {
  // Compares each link with those before it, so a pair comes up once and the error names the later
  // link. Three links take three comparisons: 1-0, 2-0, 2-1.
  for (size_t i = 0; i < o.links.size(); ++i)
    for (size_t k = 0; k < i; ++k) {
      const LinkSettings& a = o.links[i].link;
      const LinkSettings& b = o.links[k].link;
      if (a.type == b.type && LinkShortName(a) == LinkShortName(b)) {
        const LinkOption option = LinkOptionOf(a, false);
        return option.name + " " + option.value + " is given twice: each device is named once";
      }
    }
  return {};
}

}  // namespace

std::string CliVersionText() { return std::string(kCliName) + " " + ORBEX_VERSION; }

// `options` is set only at the very end, so an early return leaves it empty and `error` says why.
// A new check has to return before that point.
CliParseResult ParseCliOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Runs one update of a Talvenor Orbex device (or Read Id) without a window, and exits."));
  const OptionSet set = MakeOptionSet();
  parser.addOptions({set.help,       set.version,  set.base_dir,     set.read_id, set.port,
                     set.tcp,        set.udp,      set.local_port,   set.manual,  set.no_motherboard,
                     set.no_mcu,     set.no_prom1, set.timeout,      set.json,    set.check,
                     set.list_ports, set.seal,     set.require_seal, set.log,     set.quiet,
                     set.verbose});
  const HistoryOptionSet history = MakeHistoryOptionSet();
  parser.addOptions(history.All());
  parser.addOptions(WatchOptions());
  parser.addPositionalArgument(
      QStringLiteral("script"),
      QStringLiteral("The main script, its folder the package (default: script.ini of the package)."),
      QStringLiteral("[SCRIPT]"));

  CliParseResult result;
  // parse, unlike process, neither prints nor exits the program, so wrong options come back to the
  // caller as text.
  if (!parser.parse(arguments)) {
    result.error = CommandLineBytes(parser.errorText());
    return result;
  }
  CliOptions o;
  // --help wins over --version and over mistakes the readers would find: --help --timeout x still
  // shows the help. Only what the parser itself rejects is reported before it.
  if (parser.isSet(set.help)) {
    QString text = parser.helpText();
    // Puts the program's name where Qt left its placeholder; text without the placeholder stays as
    // it is.
    text.replace(QStringLiteral("<executable_name>"), QString::fromLatin1(kCliName.data(), kCliName.size()));
    result.help_text = text.toUtf8().toStdString() + kEpilog + kHistoryEpilog;
    o.action = CliAction::kHelp;
  } else if (!parser.isSet(set.version)) {
    // A braced list needs one common function type, so both readers must keep the same signature.
    // When both would fail, the error of ReadWhatToRun is the one shown.
    for (const auto& read : {ReadWhatToRun, ReadHowToRun}) {
      result.error = read(parser, set, o);
      if (!result.error.empty()) return result;
    }
    // Takes the raw words too, for the order of the links. The history and watch readers run after
    // it and so find o.links filled.
    result.error = ReadLinkOptions(parser, set, arguments, o);
    if (result.error.empty()) result.error = ReadHistoryOptions(parser, history, o);
    if (result.error.empty()) result.error = ReadWatchOptions(parser, o);
    if (!result.error.empty()) return result;
    // Last, because a lookup can be slow and the mistakes above are reported without one.
    // ResolveHosts goes first, so the repeat check works on links that already hold addresses.
    // RefuseRepeatedLinks changes nothing but takes a plain reference, to share the signature.
    for (const auto& check : {ResolveHosts, RefuseRepeatedLinks}) {
      result.error = check(o);
      if (!result.error.empty()) return result;
    }
  } else {
    o.action = CliAction::kVersion;
  }
  result.options = o;
  return result;
}

}  // namespace orbex
