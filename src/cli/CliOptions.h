// The command line of orbex-updater-cli: what to run, over which connection, and how to report.
#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Which connection replaces the one saved in Updater.prm, if any.
enum class CliLink { kSaved, kSerial, kTcp, kUdp };

enum class CliAction { kRun, kCheck, kListPorts, kHelp, kVersion };

// One device link of the command line.
struct CliLinkChoice {
  CliLink kind = CliLink::kSaved;
  std::string port;  // kSerial
  std::string host;  // kTcp, kUdp
  int32_t remote_port = 0;
  std::optional<int32_t> local_port;  // kUdp
  std::string option;                 // the option that gives it again: "--tcp=10.0.0.5:10500"
};

struct CliOptions {
  CliAction action = CliAction::kRun;
  std::optional<std::string> script;  // the main script; default script.ini of the base folder
  std::string base_dir;               // empty: the executable's folder
  bool read_id = false;

  CliLink link = CliLink::kSaved;
  std::string port;  // --port: COM1..COM9 or a device path
  std::string host;  // --tcp / --udp
  int32_t remote_port = 0;
  std::optional<int32_t> local_port;
  // Every link given, in the order --port, --tcp, --udp; more than one makes a station run, and
  // the fields above then hold the first.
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
};

struct CliParseResult {
  std::optional<CliOptions> options;  // nothing when the command line is wrong
  std::string error;                  // what is wrong, for the user
  std::string help_text;              // for --help
};

// Makes `link` the options' one link (the single-link fields and `links`).
void UseLink(CliOptions& options, const CliLinkChoice& link);

// `arguments` holds the program's name first, as QCoreApplication::arguments() gives it.
CliParseResult ParseCliOptions(const QStringList& arguments);

// "orbex-updater-cli 1.20.0.0"
std::string CliVersionText();

inline constexpr std::string_view kCliName = "orbex-updater-cli";

}  // namespace orbex
