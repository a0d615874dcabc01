// The command line's run-history options: --history and its filters and formats, and
// --history-db, the floor's server every run's record is forwarded to.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <string>

namespace orbex {

struct CliOptions;

struct HistoryOptionSet {
  QCommandLineOption history;
  QCommandLineOption history_db;
  QCommandLineOption device;
  QCommandLineOption since;
  QCommandLineOption failed;
  QCommandLineOption csv;
  QList<QCommandLineOption> All() const { return {history, history_db, device, since, failed, csv}; }
};

HistoryOptionSet MakeHistoryOptionSet();

// Reads them into `o` (o.action becomes kHistory with --history); the first error, else empty.
std::string ReadHistoryOptions(const QCommandLineParser& parser, const HistoryOptionSet& set, CliOptions& o);

// The help's paragraph on the history.
extern const char* const kHistoryEpilog;

}  // namespace orbex
