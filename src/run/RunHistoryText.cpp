/*
 * Turns run records into text for people and spreadsheets. RecordsCsv writes one line per record
 * under a fixed header, using UtcText for the times and CsvField for the quoting. ComponentLines
 * lists a single record's components, which the CSV gives only as a count. Control bytes are
 * escaped in both before the line ends are added.
 */
#include "run/RunHistoryText.h"

#include <cstdio>
#include <ctime>

#include "hex/TextLines.h"
#include "run/RunLogFormat.h"

namespace orbex {

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line break (RFC 4180).
std::string CsvField(const std::string& text) {
  // Text without special characters stays unquoted. Otherwise quotes inside are doubled: a"b,c
  // becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Joins the pairs with spaces into one field, as in "T0=0102 T1=0103"; no versions give an empty
// text.
std::string VersionsText(const RunRecord& r) {
  std::string text;
  for (const auto& [component, version] : r.versions_read)
    text += (text.empty() ? "" : " ") + component + "=" + version;
  return text;
}

}  // namespace

std::string UtcText(int64_t ms) {
  // Zero marks a time not set, such as the end of a run still going, so it must not print as 1970.
  if (ms == 0) return "";
  // The remainder is kept at 0 to 999 for times before 1970 too: -250 gives 750 and second -1,
  // which is 23:59:59.750 on the last day of 1969.
  const int64_t milliseconds = (ms % 1000 + 1000) % 1000;
  const std::time_t seconds = static_cast<std::time_t>((ms - milliseconds) / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[48];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // Continues at the terminator strftime left, with the size reduced by what is already used.
  std::snprintf(text + length, sizeof text - length, ".%03lldZ", static_cast<long long>(milliseconds));
  return text;
}

std::string RecordsCsv(const std::vector<RunRecord>& records) {
  std::string csv =
      "run_id,started,ended,host,user,front_end,version,link,package,seal,package_sha256,script,mode,"
      "manual_parts,device,boot_checksum,versions,components,partly_programmed,result,code,text,exit\r\n";
  for (const RunRecord& r : records) {
    // The order must match the header's columns one for one; a column added or moved there has to
    // change here as well.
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
    // Each field is escaped first and quoted second, so the quoting decision is made on the text
    // that is really written.
    std::string line;
    for (const std::string& field : fields)
      line += (line.empty() ? "" : ",") + CsvField(hex::EscapeControls(field));
    csv += line + "\r\n";
  }
  return csv;
}

// A missing card shows as "-" to keep the first column filled, while an empty file name, a size of
// 0 and an empty version are left out.
std::string ComponentLines(const RunRecord& record) {
  std::string lines;
  for (const RunRecordComponent& c : record.components) {
    std::string line = (c.card.empty() ? "-" : c.card) + "  " + c.kind;
    if (!c.file.empty()) line += "  " + c.file;
    if (c.bytes > 0) line += "  " + std::to_string(c.bytes) + " B";
    line += "  " + c.result;
    if (!c.version_written.empty()) line += "  (version " + c.version_written + ")";
    lines += hex::EscapeControls(line) + "\n";
  }
  return lines;
}

}  // namespace orbex
