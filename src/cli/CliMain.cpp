/*
 * Turns the command line into one action and its exit code. Help, version and history are answered
 * first, because they need no package; then the package is chosen, the output and its optional log
 * are set up, and either a short action (check, seal, port list) runs or control passes to
 * RunUpdate. The short actions share one signature and report through the same CliOutput, whose
 * write errors can override their result. The order matters: broken pipes are ignored before
 * anything is written through that output, and signals are blocked before the run's application
 * object exists.
 */
#include "cli/CliMain.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSettings.h"
#include "cli/CliStation.h"
#include "cli/HistoryPrint.h"
#include "cli/StopSignals.h"
#include "link/SerialPorts.h"
#include "models/ParameterFile.h"
#include "models/SafeFiles.h"
#include "platform/CommandLineBytes.h"
#include "run/BaseFolder.h"
#include "run/Manifest.h"
#include "run/PackageCheck.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr std::string_view kMsgNoCliPackage =
    "no update package: name its folder with --base-dir DIR, or its main script";

TerminalFacts ReadTerminalFacts() {
  TerminalFacts facts;
  facts.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  facts.stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
  struct stat out {};
  struct stat err {};
  // Equal device and inode numbers mean that both streams lead to the same file or terminal, as
  // after 2>&1. If either fstat fails, the answer is false.
  facts.same_file = ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
                    out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  facts.term = std::getenv("TERM");
  winsize size{};
  // When stderr is no terminal the call fails, and columns and rows keep their default values.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    facts.columns = size.ws_col;
    facts.rows = size.ws_row;
  }
  return facts;
}

int ListPorts(const CliOptions& options, CliOutput& output) {
  const SerialDevicePaths map = ReadSavedConnection(options.base_dir).com_devices;
  const std::vector<SerialDeviceEntry> devices = ListSerialDevices(map);
  for (const SerialDeviceEntry& device : devices)
    output.SerialPort(device.path, JoinComNames(device.com_names));
  // Finding no device is still a completed command. The note goes to stderr and is left out in
  // JSON mode.
  if (devices.empty() && !options.json) std::cerr << "No serial devices found.\n";
  return kExitCompleted;
}

int Check(const CliOptions& options, CliOutput& output) {
  // Taken before the package is read, because the output is started only afterwards; the time
  // handed to BeginRun thus includes the reading.
  const auto began = std::chrono::steady_clock::now();
  // The package as a run with these options would play it, Manual parts and seal policy included.
  const RunSettings settings = MakeRunSettings(options, SavedConnection{});
  const std::string& base = settings.base_folder;
  const std::string script = MainScriptPath(settings);
  const PackageReport report = ReadPackage(base, script, settings.parts, settings.seal);
  RunHeader header;
  header.version = CliVersionText();
  header.package = base;
  header.script = script;
  header.action = "check";
  SetMode(options, header);
  header.seal = report.seal;
  // The output can start only now, since the header carries the seal state found while reading the
  // package.
  output.Start(header, {});
  output.BeginRun(header, began);
  for (const PackageProblem& problem : report.problems)
    output.Problem(problem.file, problem.line, problem.message);
  // One script and 12 files give "1 script, 12 files"; both summaries below reuse this text.
  const std::string counts = std::to_string(report.scripts) +
                             (report.scripts == 1 ? " script, " : " scripts, ") +
                             std::to_string(report.files) + (report.files == 1 ? " file" : " files");
  const size_t problems = report.problems.size();
  if (problems == 0) {
    output.CheckSummary("No problems: " + counts + " checked.", true, kExitCompleted);
    return kExitCompleted;
  }
  output.CheckSummary(std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found (" +
                          counts + " checked).",
                      false, kExitCheckProblems);
  return kExitCheckProblems;
}

// Writes the manifest of the package: what a maker then signs.
int Seal(const CliOptions& options, CliOutput& output) {
  const std::string& base = options.base_dir;
  const ManifestMaking manifest = MakeManifest(base);
  const std::string path = WithTrailingSlash(base) + std::string(kManifestName);
  std::string error = manifest.error;
  // The manifest file is replaced only if making its text succeeded. An empty error means success
  // in both steps, so one report below serves either failure.
  if (error.empty()) error = ReplaceFile(path, manifest.text, FileRights::kShared);
  if (!error.empty()) {
    std::cerr << kCliName << ": cannot seal " << EscapeControls(base) << ": " << EscapeControls(error)
              << '\n';
    return kExitBadOptions;
  }
  output.Sealed(path, manifest.files);
  return kExitCompleted;
}

// The two terminal callbacks stay unset when no progress line fits at the start, for instance
// because the width comes out as zero; a terminal widened later does not bring them back.
CliOutputSettings OutputSettings(const CliOptions& options, std::chrono::steady_clock::time_point started) {
  CliOutputSettings settings;
  settings.command_started = started;
  settings.json = options.json;
  settings.quiet = options.quiet;
  settings.verbose = options.verbose;
  // Asked again at each redraw: whether the terminal is still there is settled, its width is not.
  if (ProgressLineWidth(ReadTerminalFacts()) > 0) {
    settings.progress_width = [] { return ProgressLineWidth(ReadTerminalFacts()); };
    settings.terminal_rows = [] { return static_cast<std::size_t>(ReadTerminalFacts().rows); };
  }
  return settings;
}

}  // namespace

int CliMain(int argc, char* argv[]) {
  const auto command_started = std::chrono::steady_clock::now();
  const CliParseResult parsed = ParseCliOptions(CommandLineWords(argc, argv));
  if (!parsed.options) {
    std::cerr << kCliName << ": " << EscapeControls(parsed.error) << "\nTry '" << kCliName << " --help'.\n";
    return kExitBadOptions;
  }
  CliOptions options = *parsed.options;
  switch (options.action) {
    case CliAction::kHelp:
      std::cout << parsed.help_text;
      return kExitCompleted;
    case CliAction::kVersion:
      std::cout << CliVersionText() << '\n';
      return kExitCompleted;
    // The braces give the application object its own scope; without them the jump to default would
    // cross its initialization, which C++ forbids. It lives until PrintHistory has returned.
    case CliAction::kHistory: {
      QCoreApplication app(argc, argv);
      return PrintHistory(options, std::cout, std::cerr);
    }
    default:
      break;
  }
  // The port list needs no package; it takes the port map of one found.
  if (!ChooseCliPackage(options) && options.action != CliAction::kListPorts) {
    std::cerr << kCliName << ": " << kMsgNoCliPackage << '\n';
    return kExitBadOptions;
  }
  // A closed stdout is a write error the output reports, not a silent end.
  StopSignals::IgnoreBrokenPipe();

  const CliOutputSettings settings = OutputSettings(options, command_started);
  CliOutput output(std::cout, std::cerr, settings);
  if (!options.log_file.empty()) {
    std::string error;
    // The log is opened before any action starts, so a path that cannot be opened ends the command
    // before a device or a manifest is touched.
    if (!output.OpenLog(options.log_file, error)) {
      std::cerr << kCliName << ": " << EscapeControls(error) << '\n';
      return kExitBadOptions;
    }
  }

  if (options.action != CliAction::kRun) {
    // Help, version and history have already returned and a run is excluded here, so the last
    // branch is left for the port list.
    const auto action = options.action == CliAction::kCheck  ? Check
                        : options.action == CliAction::kSeal ? Seal
                                                             : ListPorts;
    const int status = action(options, output);
    // Lost output outweighs the action's own result: a check without problems still returns
    // kExitBadOptions if its report could not be written.
    return output.WriteError() != 0 ? kExitBadOptions : status;
  }

  // Before the application and the serial reader start any thread.
  StopSignals::Block();
  // A new thread inherits the signal mask of the thread that creates it, so a mask set later would
  // not reach threads already running.
  QCoreApplication app(argc, argv);
  // The length is passed along with the pointer, so the conversion does not depend on a
  // terminating null.
  QCoreApplication::setApplicationName(
      QString::fromLatin1(kCliName.data(), static_cast<qsizetype>(kCliName.size())));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORBEX_VERSION));
  std::vector<std::string> words;
  // Copied after the application object was made, which may remove options Qt itself understands
  // from argc and argv. The list starts with the program's name and can be shorter than what was
  // parsed above.
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
  return RunUpdate(options, settings, output, words);
}

}  // namespace orbex
