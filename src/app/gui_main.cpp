// orbex-updater: the desktop window. The program body: the application, the window's logic, the
// about box and the LAN setup dialog, the parameter file, then the event loop until the main
// window closes; or, with --station, the station window alone.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "gui/StationWindow.h"
#include "gui/UpdaterGui.h"
#include "gui/ViewHelpers.h"
#include "platform/CommandLineBytes.h"

namespace {

struct Options {
  QCommandLineParser parser;
  QCommandLineOption base_dir{QStringLiteral("base-dir"),
                              QStringLiteral("Folder of the update package and of Updater.prm "
                                             "(default: the program's folder)."),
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
    parser.addPositionalArgument(QStringLiteral("script"),
                                 QStringLiteral("The main script (default: script.ini in the base folder)."),
                                 QStringLiteral("[script]"));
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
  if (options.parser.isSet(options.station)) {
    orbex::StationWindowOptions station_options;
    station_options.base_dir = base_dir;
    orbex::StationWindow station(station_options);
    station.show();
    return app.exec();
  }

  orbex::UpdaterGuiOptions gui_options;
  gui_options.base_dir = base_dir;
  const QStringList positional = options.parser.positionalArguments();
  if (!positional.isEmpty()) gui_options.script_argument = orbex::CommandLineBytes(positional.first());

  orbex::UpdaterGui gui(gui_options);
  gui.Window().show();
  return app.exec();
}
