/*
 * Declares the run-history options and turns what the parser found into fields of CliOptions.
 * ReadHistoryOptions looks the options up through the set that MakeHistoryOptionSet built, so the
 * parser must know those options and have parsed the arguments first. It also compares with
 * o.json, which must be filled in before the call. At the first error it returns the text at once,
 * and fields written up to then stay changed.
 */
#include "cli/HistoryOptions.h"

#include <QDateTime>
#include <QTimeZone>

#include "cli/CliOptions.h"
#include "platform/CommandLineBytes.h"
#include "platform/HistoryConfig.h"

namespace orbex {

const char* const kHistoryEpilog =
    "\n"
    "History: every run leaves a record (when, which device, package and components, how it ended)\n"
    "in $XDG_STATE_HOME/orbex-updater/history.sqlite (else ~/.local/state/orbex-updater/). With\n"
    "--history-db, or \"history-db=\" in $XDG_CONFIG_HOME/orbex-updater/updater.conf or\n"
    "/etc/orbex-updater/updater.conf, the records are also forwarded to a PostgreSQL server as it\n"
    "answers; its password comes from ~/.pgpass or PGPASSWORD only. --history lists the records,\n"
    "newest first (docs/history.md):\n"
    "  orbex-updater-cli --history --device AAAA --since 2026-01-05 --json\n";

namespace {

// "2026-01-05" (midnight UTC) or "2026-01-05T10:15[:30][Z|+01:00]" (UTC unless it says otherwise).
std::optional<int64_t> ReadDate(const QString& text) {
  QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!when.isValid()) return std::nullopt;
  // A text without a zone is parsed as local time. setTimeZone keeps the clock reading and changes
  // only the zone, so 2026-01-05T10:15 becomes 10:15 UTC, while 2026-01-05T10:15+01:00 skips this
  // step and is 09:15 UTC.
  if (when.timeSpec() == Qt::LocalTime) when.setTimeZone(QTimeZone::utc());
  return when.toMSecsSinceEpoch();
}

}  // namespace

HistoryOptionSet MakeHistoryOptionSet() {
  // The braces fill HistoryOptionSet by position, so this order must be that of its members: they
  // all have the same type, and two swapped entries would still compile.
  return {
      QCommandLineOption(QStringLiteral("history"),
                         QStringLiteral("List the run records of this machine (or of --history-db), newest "
                                        "first, and exit.")),
      QCommandLineOption(
          QStringLiteral("history-db"),
          QStringLiteral("Also forward every run's record to this PostgreSQL database, "
                         "postgresql://USER@HOST[:PORT]/DB (and read --history from it); the password only "
                         "from ~/.pgpass or PGPASSWORD."),
          QStringLiteral("URL")),
      QCommandLineOption(QStringLiteral("device"), QStringLiteral("With --history: only this device ID."),
                         QStringLiteral("ID")),
      QCommandLineOption(QStringLiteral("since"),
                         QStringLiteral("With --history: only runs started at or after DATE (UTC unless it "
                                        "says otherwise: 2026-01-05, 2026-01-05T10:15)."),
                         QStringLiteral("DATE")),
      QCommandLineOption(QStringLiteral("failed"),
                         QStringLiteral("With --history: only runs that did not complete.")),
      QCommandLineOption(QStringLiteral("csv"),
                         QStringLiteral("With --history: comma-separated values, a header line first.")),
  };
}

std::string ReadHistoryOptions(const QCommandLineParser& parser, const HistoryOptionSet& set, CliOptions& o) {
  if (parser.isSet(set.history_db)) {
    o.history_db = CommandLineBytes(parser.value(set.history_db));
    // The parse here only checks the URL, so that a bad one is refused early; o.history_db keeps
    // the text, which PrintHistory hands to OpenRunHistory.
    const HistoryServerParse parse = ParseHistoryServer(o.history_db);
    if (!parse.address) return "--history-db: " + parse.error;
  }
  const bool history = parser.isSet(set.history);
  if (!history) {
    // These options only shape a listing, so without --history they are refused rather than
    // silently ignored. --history-db is not among them, since it goes with an ordinary run too.
    if (parser.isSet(set.device) || parser.isSet(set.since) || parser.isSet(set.failed) ||
        parser.isSet(set.csv))
      return "--device, --since, --failed and --csv go with --history";
    return {};
  }
  o.action = CliAction::kHistory;
  if (parser.isSet(set.device)) {
    bool ok = false;
    const QString text = parser.value(set.device);
    const uint value = text.toUInt(&ok, 16);
    // At most four characters keep the value within 0xFFFF, so the cast to int32_t cannot
    // overflow: "AAAA" gives 43690. 0 is refused because it stands for a device that reported no
    // ID (JsonDeviceId).
    if (!ok || text.size() > 4 || value == 0) return "--device takes a device ID: 1 to 4 hex digits (AAAA)";
    o.history_filter.device_id = static_cast<int32_t>(value);
  }
  if (parser.isSet(set.since)) {
    o.history_filter.since_ms = ReadDate(parser.value(set.since));
    if (!o.history_filter.since_ms)
      return "--since takes a date (2026-01-05) or a date and time (2026-01-05T10:15, UTC unless it says "
             "otherwise)";
  }
  o.history_filter.failed_only = parser.isSet(set.failed);
  o.csv = parser.isSet(set.csv);
  if (o.csv && o.json) return "give only one of --json and --csv";
  return {};
}

}  // namespace orbex
