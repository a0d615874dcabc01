// The command line of orbex-updater-cli: what to run, over which connection, and how to report.
#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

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
enum class CliLink { Saved, Serial, Tcp, Udp };

enum class CliAction { Run, Check, ListPorts, Help, Version };

struct CliOptions {
  CliAction Action = CliAction::Run;
  std::optional<std::string> Script;  // the main script; default script.ini of the base folder
  std::string BaseDir;                // empty: the executable's folder
  bool ReadId = false;

  CliLink Link = CliLink::Saved;
  std::string Port;  // --port: COM1..COM9 or a device path
  std::string Host;  // --tcp / --udp
  int32_t RemotePort = 0;
  std::optional<int32_t> LocalPort;

  bool Manual = false;
  bool NoMotherboard = false;
  bool NoMcu = false;
  bool NoProm1 = false;

  uint32_t TimeoutSeconds = 30;  // 0: wait for ever
  bool Json = false;
  bool Quiet = false;
  bool Verbose = false;
  std::string LogFile;
};

struct CliParseResult {
  std::optional<CliOptions> Options;  // nothing when the command line is wrong
  std::string Error;                  // what is wrong, for the user
  std::string HelpText;               // for --help
};

// `arguments` holds the program's name first, as QCoreApplication::arguments() gives it.
CliParseResult ParseCliOptions(const QStringList& arguments);

// "orbex-updater-cli 1.20.0.0"
std::string CliVersionText();

inline constexpr std::string_view kCliName = "orbex-updater-cli";

}  // namespace orbex
