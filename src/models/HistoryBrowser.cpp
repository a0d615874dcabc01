/*
 * Turns the run history into table rows, a details text and CSV. The two filter setters only store
 * what to select; Refresh queries the history with it and replaces the stored runs. The count,
 * details and CSV all work on that stored list, so they agree with each other until the next
 * Refresh.
 */
#include "models/HistoryBrowser.h"

#include <algorithm>
#include <ctime>

#include "hex/TextLines.h"
#include "run/RunHistoryText.h"
#include "run/RunLogFormat.h"

namespace orbex {

namespace {

std::optional<int32_t> ParseDeviceId(std::string text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.erase(0, 2);
  // A bare "0x" is empty by now and refused. Four digits at most keep the value within 65535, so
  // the sum below can't overflow.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int32_t id = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    // Each digit shifts the earlier ones up one hex place: "1231" goes 1, 18, 291, 4657.
    id = id * 16 + digit;
  }
  return id;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Some character is neither space nor tab here, so the search from the end finds one too and the
  // length is at least 1.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool HistoryBrowser::SetDeviceFilter(const std::string& text) {
  const std::string digits = Trimmed(text);
  if (digits.empty()) {
    device_.reset();
    error_.clear();
    return true;
  }
  const std::optional<int32_t> id = ParseDeviceId(digits);
  if (!id) {
    error_ = "\"" + hex::EscapeControls(digits) + "\" is no device ID: up to four hex digits, as 1231";
    return false;
  }
  // Stored only once the text has parsed, so a refused text leaves the earlier filter in force.
  device_ = id;
  error_.clear();
  return true;
}

void HistoryBrowser::Refresh() {
  RunHistoryFilter filter;
  filter.device_id = device_;
  filter.failed_only = result_ == HistoryResultFilter::kNotCompleted;
  // Completed runs are picked out after the query, so their limit has to wait as well: cutting to
  // 5000 first would lose a place for each failed run among them.
  filter.limit = result_ == HistoryResultFilter::kCompleted ? 0 : kShownRuns;
  runs_ = history_.Query(filter);
  if (result_ == HistoryResultFilter::kCompleted) {
    std::erase_if(runs_, [](const RunRecord& record) { return record.result != kRecordCompleted; });
    if (runs_.size() > kShownRuns) runs_.resize(kShownRuns);
  }
  error_.clear();
}

std::string HistoryBrowser::CountText() const {
  if (runs_.empty()) return "No runs";
  return std::to_string(runs_.size()) + (runs_.size() == 1 ? " run" : " runs");
}

const std::vector<std::string>& HistoryBrowser::ColumnTitles() {
  // The order must match the texts RowTexts returns, as the two are paired by position only.
  static const std::vector<std::string> titles{"Started",   "Device ID", "Result", "Mode",
                                               "Front end", "Link",      "Package"};
  return titles;
}

std::vector<std::string> HistoryBrowser::RowTexts(const RunRecord& r) {
  std::string result = r.result;
  if (r.partly_programmed) result += ", partly programmed";
  return {LocalTimeText(r.started_ms),
          r.device_id == 0 ? "" : DeviceIdText(r.device_id),
          result,
          r.mode,
          r.front_end,
          r.link,
          r.package};
}

std::string HistoryBrowser::DetailsText(size_t index) const {
  // An index past the end, such as a selection kept over a Refresh that shortened the list, gives
  // an empty text.
  if (index >= runs_.size()) return {};
  const RunRecord& r = runs_[index];
  std::vector<std::string> lines{
      "Run " + r.run_id,
      "Started " + UtcText(r.started_ms) + (r.ended_ms ? ", ended " + UtcText(r.ended_ms) : ""),
      "Result: " + r.result + (r.code.empty() || r.code == r.result ? "" : " (" + r.code + ")")};
  if (!r.text.empty()) lines.push_back("Error: " + r.text);
  if (r.partly_programmed) lines.emplace_back("The device is partly programmed.");
  lines.push_back("Device ID: " + DeviceIdText(r.device_id) +
                  (r.boot_checksum.empty() ? "" : ", boot checksum " + r.boot_checksum));
  for (const auto& [component, version] : r.versions_read)
    lines.push_back("Version read: " + component + " " + version);
  lines.push_back("Package: " + r.package + " (" + r.seal_state + ")");
  if (!r.package_hash.empty()) lines.push_back("SHA-256 of the " + r.package_hash_of + ": " + r.package_hash);
  lines.push_back("Script: " + r.script + ", " + r.mode +
                  (r.manual_parts.empty() ? "" : " (" + r.manual_parts + ")"));
  lines.push_back("On " + r.host + " by " + r.user + ", " + r.front_end + ", " + r.program_version);
  // Every text but the components' (escaped by ComponentLines) may come from a device or a file.
  std::string text;
  // The line's own newline is added after escaping, and the components are joined on after this
  // loop so that they aren't escaped twice.
  for (const std::string& line : lines) text += hex::EscapeControls(line) + "\n";
  const std::string components = ComponentLines(r);
  return text + (components.empty() ? "No components\n" : "Components:\n" + components);
}

std::string HistoryBrowser::Csv() const { return RecordsCsv(runs_); }

std::string LocalTimeText(int64_t utc_ms) {
  // Zero stands for no time recorded and gives an empty text instead of a date in 1970.
  if (utc_ms == 0) return {};
  const std::time_t seconds = static_cast<std::time_t>(utc_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  // strftime returns 0 when the text doesn't fit, and the buffer's content is then unspecified, so
  // it isn't read.
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

}  // namespace orbex
