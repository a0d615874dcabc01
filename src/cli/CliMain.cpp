#include "cli/CliMain.h"

#include <unistd.h>

#include <QCoreApplication>
#include <iostream>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliRunner.h"
#include "cli/PackageCheck.h"
#include "cli/SerialPorts.h"
#include "cli/StopSignals.h"
#include "hex/TextLines.h"
#include "run/ParameterFile.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

std::string BaseDirOf(const CliOptions& options) { return ResolveBaseFolder(options.BaseDir); }

int ListPorts(const CliOptions& options, CliOutput& output) {
  const std::string prm = WithTrailingSlash(BaseDirOf(options)) + std::string(kParameterFileName);
  const SerialDevicePaths map = ReadComDevices(hex::ReadTextLines(prm).value_or(ParameterLines{}));
  const std::vector<SerialDeviceEntry> devices = ListSerialDevices(map);
  for (const SerialDeviceEntry& device : devices)
    output.SerialPort(device.Path, JoinComNames(device.ComNames));
  if (devices.empty() && !options.Json) std::cerr << "No serial devices found.\n";
  return kExitCompleted;
}

int Check(const CliOptions& options, CliOutput& output) {
  const std::string base = BaseDirOf(options);
  const std::string script =
      options.ReadId
          ? WithTrailingSlash(base) + std::string(ReadIdScriptName)
          : options.Script.value_or(WithTrailingSlash(base) + std::string(DefaultScriptName));
  const PackageReport report = CheckPackage(base, script);
  for (const PackageProblem& problem : report.Problems)
    output.Problem(problem.File, problem.Line, problem.Message);
  const std::string counts = std::to_string(report.Scripts) +
                             (report.Scripts == 1 ? " script, " : " scripts, ") +
                             std::to_string(report.Files) + (report.Files == 1 ? " file" : " files");
  const size_t problems = report.Problems.size();
  if (problems == 0) {
    output.CheckSummary("No problems: " + counts + " checked.", true);
    return kExitCompleted;
  }
  output.CheckSummary(std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found (" +
                          counts + " checked).",
                      false);
  return kExitCheckProblems;
}

}  // namespace

int CliMain(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CliParseResult parsed = ParseCliOptions(arguments);
  if (!parsed.Options) {
    std::cerr << kCliName << ": " << parsed.Error << "\nTry '" << kCliName << " --help'.\n";
    return kExitBadOptions;
  }
  const CliOptions& options = *parsed.Options;
  switch (options.Action) {
    case CliAction::Help:
      std::cout << parsed.HelpText;
      return kExitCompleted;
    case CliAction::Version:
      std::cout << CliVersionText() << '\n';
      return kExitCompleted;
    default:
      break;
  }

  CliOutputSettings settings;
  settings.Json = options.Json;
  settings.Quiet = options.Quiet;
  settings.Verbose = options.Verbose;
  settings.ProgressLine = ::isatty(STDERR_FILENO) == 1;
  CliOutput output(std::cout, std::cerr, settings);
  if (!options.LogFile.empty()) {
    std::string error;
    if (!output.OpenLog(options.LogFile, error)) {
      std::cerr << kCliName << ": " << error << '\n';
      return kExitBadOptions;
    }
  }

  if (options.Action == CliAction::ListPorts) return ListPorts(options, output);
  if (options.Action == CliAction::Check) return Check(options, output);

  // Before the application and the serial reader start any thread.
  StopSignals::Block();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(
      QString::fromLatin1(kCliName.data(), static_cast<qsizetype>(kCliName.size())));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORBEX_VERSION));
  CliRunner runner(options, output);
  return runner.Run();
}

}  // namespace orbex
