/*
 * Lists stored run records as a table, as JSON lines or as CSV. PrintHistory opens the store, runs
 * the filter and gives the records it found to PrintRecords, which picks the format. Records go to
 * `out`, warnings and errors to `err`, so a program that reads the listing finds no messages mixed
 * into it.
 */
#include "cli/HistoryPrint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/ConsoleText.h"
#include "cli/JsonEvents.h"
#include "platform/HistoryConfig.h"
#include "run/RunHistoryText.h"

namespace orbex {

namespace {

QJsonObject RecordObject(const RunRecord& r) {
  QJsonObject versions;
  // Inserting a key again replaces its value, so a component listed twice keeps the version that
  // came last.
  for (const auto& [component, version] : r.versions_read)
    versions.insert(JsonText(component), JsonText(version));
  QJsonArray components;
  for (const RunRecordComponent& c : r.components)
    components.append(QJsonObject{{"card", JsonText(c.card)},
                                  {"kind", JsonText(c.kind)},
                                  {"file", JsonText(c.file)},
                                  {"bytes", static_cast<qint64>(c.bytes)},
                                  {"result", JsonText(c.result)},
                                  {"version_written", JsonText(c.version_written)}});
  // A run without an end time (ended_ms 0) or without an exit status gets a JSON null there, so
  // the keys are present in every record. QJsonObject sorts its keys, so the order written here is
  // not the order printed.
  return QJsonObject{
      {"run_id", JsonText(r.run_id)},
      {"started", JsonText(UtcText(r.started_ms))},
      {"ended", r.ended_ms == 0 ? QJsonValue() : QJsonValue(JsonText(UtcText(r.ended_ms)))},
      {"host", JsonText(r.host)},
      {"user", JsonText(r.user)},
      {"pid", static_cast<qint64>(r.pid)},
      {"front_end", JsonText(r.front_end)},
      {"version", JsonText(r.program_version)},
      {"link", JsonText(r.link)},
      {"package", JsonText(r.package)},
      {"seal", JsonText(r.seal_state)},
      {"package_sha256", JsonText(r.package_hash)},
      {"package_sha256_of", JsonText(r.package_hash_of)},
      {"script", JsonText(r.script)},
      {"mode", JsonText(r.mode)},
      {"manual_parts", JsonText(r.manual_parts)},
      {"device", JsonDeviceId(r.device_id)},
      {"boot_checksum", JsonText(r.boot_checksum)},
      {"versions", versions},
      {"components", components},
      {"partly_programmed", r.partly_programmed},
      {"result", JsonText(r.result)},
      {"code", JsonText(r.code)},
      {"text", JsonText(r.text)},
      {"exit", r.exit_status ? QJsonValue(*r.exit_status) : QJsonValue()},
  };
}

void PrintTable(const std::vector<RunRecord>& records, std::ostream& out) {
  for (const RunRecord& r : records) {
    std::string line = UtcText(r.started_ms) + "  " + DeviceIdText(r.device_id) + "  " + r.result;
    // The code is added only where it says more than the result: a result "timeout" with the code
    // "timeout" shows the word once.
    if (!r.code.empty() && r.code != r.result) line += " (" + r.code + ")";
    line += "  " + r.mode + "  " + r.front_end + "  " + r.link + "  " + r.package;
    if (r.partly_programmed) line += "  partly programmed";
    if (!r.text.empty()) line += "  " + r.text;
    // The line is escaped as a whole before its line feed is added, so a control character in a
    // stored text, such as a line feed, cannot split a record over two lines or reach the
    // terminal.
    out << EscapeControls(line) << '\n';
  }
  out << records.size() << (records.size() == 1 ? " run\n" : " runs\n");
}

}  // namespace

void PrintRecords(const std::vector<RunRecord>& records, HistoryFormat format, std::ostream& out) {
  switch (format) {
    case HistoryFormat::kJson:
      for (const RunRecord& r : records)
        out << QJsonDocument(RecordObject(r)).toJson(QJsonDocument::Compact).toStdString() << '\n';
      break;
    case HistoryFormat::kCsv:
      out << RecordsCsv(records);
      break;
    case HistoryFormat::kTable:
      PrintTable(records, out);
      break;
  }
}

int PrintHistory(const CliOptions& options, std::ostream& out, std::ostream& err) {
  OpenedHistory opened = OpenRunHistory(options.history_db);
  for (const std::string& warning : opened.warnings)
    err << kCliName << ": warning: " << EscapeControls(warning) << '\n';
  // The warnings are printed before this test, so that they are shown even when no history could
  // be opened.
  if (!opened.history) return kExitRunError;
  const HistoryQueryResult found = opened.history->Find(options.history_filter);
  if (!found.error.empty()) {
    err << kCliName << ": cannot read the run history: " << EscapeControls(found.error) << '\n';
    return kExitRunError;
  }
  // JSON would win if both flags were set, but ReadHistoryOptions has already refused that pair.
  PrintRecords(found.records,
               options.json  ? HistoryFormat::kJson
               : options.csv ? HistoryFormat::kCsv
                             : HistoryFormat::kTable,
               out);
  // Flushing first makes a write error that was still hidden in the buffer, such as a full disk,
  // show in the stream's state, which the next line turns into the exit status.
  out.flush();
  return out ? kExitCompleted : kExitBadOptions;
}

}  // namespace orbex
