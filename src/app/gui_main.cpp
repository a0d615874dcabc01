// orbex-updater: the desktop window. The program body: the application, the window's logic, the
// about box and the LAN setup dialog, the parameter file, then the event loop until the main
// window closes; or, with --station, the station window alone.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <optional>
#include <string>

#include "gui/StationWindow.h"
#include "gui/UpdaterGui.h"
#include "gui/ViewHelpers.h"
#include "platform/CommandLineBytes.h"

namespace {

struct Options {
  QCommandLineParser parser;
  QCommandLineOption base_dir{QStringLiteral("base-dir"),
                              QStringLiteral("Folder of the update package and of Updater.prm (default: "
                                             "the folder of the script given; else the program's folder "
                                             "when it holds script.ini; else the last package opened)."),
                              QStringLiteral("DIR")};
  QCommandLineOption station{QStringLiteral("station"),
                             QStringLiteral("Open the station window: many devices updated at once.")};
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();

  Options() {
    parser.setApplicationDescription(QStringLiteral(
        "Talvenor Orbex Updater: updates the firmware of a device over a serial line or the LAN."));
    parser.addOption(base_dir);
    parser.addOption(station);
    parser.addPositionalArgument(
        QStringLiteral("script"),
        QStringLiteral("The main script, its folder the package; or the package's folder "
                       "(default: script.ini in the package folder)."),
        QStringLiteral("[script|folder]"));
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("orbex-updater"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORBEX_VERSION));

  // --help and --version answer before the window system is reached, so they work without a
  // display. Qt's own options are not known yet here and are checked after the application took them.
  {
    Options early;
    early.parser.parse(orbex::CommandLineWords(argc, argv));
    if (early.parser.isSet(early.help) || early.parser.isSet(QStringLiteral("help-all"))) {
      // Without an application object the parser cannot know the program's name.
      QString text = early.parser.helpText();
      text.replace(QStringLiteral("<executable_name>"), QCoreApplication::applicationName());
      std::fputs(qPrintable(text), stdout);
      return 0;
    }
    if (early.parser.isSet(early.version)) {
      std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), ORBEX_VERSION);
      return 0;
    }
  }

  QApplication app(argc, argv);
  app.setWindowIcon(orbex::ProgramIcon());
  app.setDesktopFileName(QStringLiteral("orbex-updater"));

  // The application took its own options (-platform and the like) out of argc and argv; the rest
  // are read byte for byte, so that a path reaches the program as it was given.
  Options options;
  if (!options.parser.parse(orbex::CommandLineWords(argc, argv))) {
    // Shown as text: a byte that is no UTF-8 as U+FFFD, never raw.
    const std::string error = orbex::CommandLineBytes(options.parser.errorText());
    std::fprintf(stderr, "orbex-updater: %s\n", qPrintable(QString::fromUtf8(error)));
    return 2;
  }
  const std::string base_dir = orbex::CommandLineBytes(options.parser.value(options.base_dir));
  // A script, or a folder (the desktop entry's %f): either names the package.
  std::optional<std::string> argument;
  const QStringList positional = options.parser.positionalArguments();
  if (!positional.isEmpty()) argument = orbex::CommandLineBytes(positional.first());
  if (options.parser.isSet(options.station)) {
    orbex::StationWindowOptions station_options;
    station_options.base_dir = base_dir;
    station_options.argument = argument;
    orbex::StationWindow station(station_options);
    station.show();
    return app.exec();
  }

  orbex::UpdaterGuiOptions gui_options;
  gui_options.base_dir = base_dir;
  gui_options.script_argument = argument;

  orbex::UpdaterGui gui(gui_options);
  gui.Window().show();
  return app.exec();
}
