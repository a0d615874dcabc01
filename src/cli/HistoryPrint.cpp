#include "cli/HistoryPrint.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "cli/ConsoleText.h"
#include "cli/JsonEvents.h"
#include "platform/HistoryConfig.h"

namespace orbex {

namespace {

QJsonObject RecordObject(const RunRecord& r) {
  QJsonObject versions;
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

// A CSV field, quoted when it holds a comma, a quote or a line break (RFC 4180).
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string VersionsText(const RunRecord& r) {
  std::string text;
  for (const auto& [component, version] : r.versions_read)
    text += (text.empty() ? "" : " ") + component + "=" + version;
  return text;
}

void PrintCsv(const std::vector<RunRecord>& records, std::ostream& out) {
  out << "run_id,started,ended,host,user,front_end,version,link,package,seal,package_sha256,script,mode,"
         "manual_parts,device,boot_checksum,versions,components,partly_programmed,result,code,text,exit\r\n";
  for (const RunRecord& r : records) {
    const std::vector<std::string> fields{r.run_id,
                                          UtcText(r.started_ms),
                                          UtcText(r.ended_ms),
                                          r.host,
                                          r.user,
                                          r.front_end,
                                          r.program_version,
                                          r.link,
                                          r.package,
                                          r.seal_state,
                                          r.package_hash,
                                          r.script,
                                          r.mode,
                                          r.manual_parts,
                                          r.device_id == 0 ? "" : DeviceIdText(r.device_id),
                                          r.boot_checksum,
                                          VersionsText(r),
                                          std::to_string(r.components.size()),
                                          r.partly_programmed ? "yes" : "no",
                                          r.result,
                                          r.code,
                                          r.text,
                                          r.exit_status ? std::to_string(*r.exit_status) : ""};
    std::string line;
    for (const std::string& field : fields)
      line += (line.empty() ? "" : ",") + CsvField(EscapeControls(field));
    out << line << "\r\n";
  }
}

void PrintTable(const std::vector<RunRecord>& records, std::ostream& out) {
  for (const RunRecord& r : records) {
    std::string line = UtcText(r.started_ms) + "  " + DeviceIdText(r.device_id) + "  " + r.result;
    if (!r.code.empty() && r.code != r.result) line += " (" + r.code + ")";
    line += "  " + r.mode + "  " + r.front_end + "  " + r.link + "  " + r.package;
    if (r.partly_programmed) line += "  partly programmed";
    if (!r.text.empty()) line += "  " + r.text;
    out << EscapeControls(line) << '\n';
  }
  out << records.size() << (records.size() == 1 ? " run\n" : " runs\n");
}

}  // namespace

std::string UtcText(int64_t ms) {
  if (ms == 0) return "";
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
      .toStdString();
}

void PrintRecords(const std::vector<RunRecord>& records, HistoryFormat format, std::ostream& out) {
  switch (format) {
    case HistoryFormat::kJson:
      for (const RunRecord& r : records)
        out << QJsonDocument(RecordObject(r)).toJson(QJsonDocument::Compact).toStdString() << '\n';
      break;
    case HistoryFormat::kCsv:
      PrintCsv(records, out);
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
  if (!opened.history) return kExitRunError;
  const HistoryQueryResult found = opened.history->Find(options.history_filter);
  if (!found.error.empty()) {
    err << kCliName << ": cannot read the run history: " << EscapeControls(found.error) << '\n';
    return kExitRunError;
  }
  PrintRecords(found.records,
               options.json  ? HistoryFormat::kJson
               : options.csv ? HistoryFormat::kCsv
                             : HistoryFormat::kTable,
               out);
  out.flush();
  return out ? kExitCompleted : kExitBadOptions;
}

}  // namespace orbex
