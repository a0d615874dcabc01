// The History window's logic: the run history filtered by device ID and result, newest first, a
// run's components on selection, and the shown runs as CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/RunHistory.h"

namespace orbex {

enum class HistoryResultFilter { kAll, kCompleted, kNotCompleted };

class HistoryBrowser {
 public:
  // At most this many runs are shown, the newest.
  static constexpr size_t kShownRuns = 5000;

  explicit HistoryBrowser(RunHistory& history) : history_(history) {}

  // The device ID's hex digits ("1231", "0x1231"); empty: every device. False, with the reason in
  // Error(), when the text is no device ID; the runs shown stay as they were.
  bool SetDeviceFilter(const std::string& text);
  void SetResultFilter(HistoryResultFilter filter) { result_ = filter; }
  // Reads the runs the filters select from the history.
  void Refresh();

  const std::vector<RunRecord>& Runs() const { return runs_; }
  const std::string& Error() const { return error_; }
  // "12 runs", "1 run", "No runs": under the table.
  std::string CountText() const;
  // A run's row, a text for each of ColumnTitles: started (local time), device, result, mode,
  // front end, link, package.
  static std::vector<std::string> RowTexts(const RunRecord& record);
  static const std::vector<std::string>& ColumnTitles();
  // What the selected run holds: its outcome, package and identity, then its components.
  std::string DetailsText(size_t index) const;
  // The runs shown, as CSV.
  std::string Csv() const;

 private:
  RunHistory& history_;
  std::optional<int32_t> device_;
  HistoryResultFilter result_ = HistoryResultFilter::kAll;
  std::vector<RunRecord> runs_;
  std::string error_;
};

// A time in UTC milliseconds as local time: "2026-12-16 06:30:00".
std::string LocalTimeText(int64_t utc_ms);

}  // namespace orbex
