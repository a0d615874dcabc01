// The command line of orbex-updater-cli: what to run, over which connection, and how to report.
#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LinkSettings.h"
#include "run/RunHistory.h"

namespace orbex {

// Exit statuses; each means one thing.
enum CliExit : int {
  kExitCompleted = 0,
  kExitRunError = 1,
  kExitBadOptions = 2,
  kExitTimeout = 3,
  kExitCheckProblems = 4,
  kExitInterrupted = 130,
};

enum class CliAction { kRun, kCheck, kListPorts, kSeal, kHistory, kHelp, kVersion };

// One device link of the command line. The fields it leaves out (a UDP link's local port when
// not given) come from the connection saved in Updater.prm.
struct CliLinkChoice {
  LinkSettings link;
  bool local_port_given = false;  // --udp HOST:PORT/LOCAL, or --local-port
};

struct CliOptions {
  CliAction action = CliAction::kRun;
  std::optional<std::string> script;  // the main script; default script.ini of the base folder
  std::string base_dir;               // --base-dir; ChooseCliPackage sets the package chosen
  bool read_id = false;
  // Refuse a package not sealed by a trusted key, whatever this machine's policy says.
  bool require_seal = false;

  // Every link given, in the order given; none: the connection saved in Updater.prm. More than
  // one makes a station run.
  std::vector<CliLinkChoice> links;

  bool manual = false;
  bool no_motherboard = false;
  bool no_mcu = false;
  bool no_prom1 = false;

  uint32_t timeout_seconds = 30;  // 0: wait for ever
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  std::string log_file;

  // The floor's server the records are forwarded to (empty: updater.conf's, if any).
  std::string history_db;
  RunHistoryFilter history_filter;  // --history: which records
  bool csv = false;                 // --history: comma-separated values
  // --watch: every link updates each device it is handed until Ctrl-C, or `units` on each link.
  bool watch = false;
  int64_t units = 0;
};

struct CliParseResult {
  std::optional<CliOptions> options;  // nothing when the command line is wrong
  std::string error;                  // what is wrong, for the user
  std::string help_text;              // for --help
};

// `arguments` holds the program's name first, one character for each byte of argv
// (CommandLineWords): paths, the script and every other value keep the bytes they were given.
CliParseResult ParseCliOptions(const QStringList& arguments);

// "orbex-updater-cli 1.20.0.0"
std::string CliVersionText();

inline constexpr std::string_view kCliName = "orbex-updater-cli";

}  // namespace orbex
