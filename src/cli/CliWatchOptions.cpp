/*
 * Describes --watch and --units to Qt's parser and, once the command line is parsed, copies what
 * was given into CliOptions. The option names are spelled out in both functions and have to stay
 * the same in both.
 */
#include "cli/CliWatchOptions.h"

namespace orbex {

namespace {

constexpr int64_t kMaxUnits = 1000000;

}  // namespace

QList<QCommandLineOption> WatchOptions() {
  return {
      QCommandLineOption(
          QStringLiteral("watch"),
          QStringLiteral(
              "Watch mode for a production line: on every link wait for a device, update it, wait for "
              "it to be removed (2 s without an answer, or its connection closed), then wait for the "
              "next; until Ctrl-C, which lets the units under way finish (twice: stops them). Exit status 0 "
              "when no unit failed, 1 when one did, 130 after Ctrl-C.")),
      QCommandLineOption(QStringLiteral("units"),
                         QStringLiteral("With --watch: end after N units on each link."),
                         QStringLiteral("N")),
  };
}

std::string ReadWatchOptions(const QCommandLineParser& parser, CliOptions& o) {
  o.watch = parser.isSet(QStringLiteral("watch"));
  if (!parser.isSet(QStringLiteral("units"))) return {};
  // Checked before the number, so a bad count without --watch gets this message.
  if (!o.watch) return "--units goes with --watch";
  bool ok = false;
  const qlonglong units = parser.value(QStringLiteral("units")).toLongLong(&ok);
  // toLongLong clears ok for text that is no number or does not fit; the range then refuses 0 and
  // 1000001.
  if (!ok || units < 1 || units > kMaxUnits)
    return "--units takes a whole number from 1 to " + std::to_string(kMaxUnits);
  o.units = units;
  return {};
}

}  // namespace orbex
