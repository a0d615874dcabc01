// Watch mode in a link's console view: a line (or "unit" event) as each unit ends, the link's
// counters on its progress line, and the "done" with the counters when the watch ends.
#include "cli/CliOutput.h"

namespace orbex {

void CliOutput::Unit(const UnitEnding& unit) {
  const std::string text = "Unit " + std::to_string(unit.number) + " " + unit.result + ", device " +
                           DeviceIdText(unit.device_id) + ", " + ElapsedText(unit.elapsed_ms);
  Log("unit", text + (unit.error.empty() ? "" : ": " + unit.error));
  // Each unit is a run of the log, between a header and a footer.
  LogFooter({unit.result, unit.device_id, unit.partly_programmed, std::nullopt, unit.elapsed_ms});
  if (settings_.json) {
    FlushProgress(true);
    JsonFields fields{{"number", static_cast<qint64>(unit.number)},
                      {"device", JsonDeviceId(unit.device_id)},
                      {"result", JsonText(unit.result)},
                      {"code", JsonText(unit.code)},
                      {"error", JsonText(unit.error)},
                      {"partly_programmed", unit.partly_programmed},
                      {"elapsed_ms", static_cast<qint64>(unit.elapsed_ms)}};
    if (!unit.record.empty()) fields.emplace_back("record", JsonText(unit.record));
    fields.insert(fields.end(), unit.counters.begin(), unit.counters.end());
    Event("unit", fields);
  } else if (!settings_.quiet) {
    PrintLines({text});
  }
  // The next unit starts afresh: its progress from 0, its own components and device.
  percent_ = -1;
  percent_sent_ = -1;
  current_.reset();
  ended_.clear();
  device_id_ = 0;
  last_status_.clear();
  waiting_.clear();
  watch_line_ = unit.counters_text;
  BeginRun(header_);
  DrawProgressLine(true);
}

void CliOutput::WatchNote(const std::string& note) {
  watch_note_ = note;
  DrawProgressLine(true);
}

void CliOutput::WatchDone(const RunEnding& ending, int32_t last_device, int64_t elapsed_ms,
                          const JsonFields& counters, const std::string& counters_text) {
  const std::string result = ResultName(ending.result);
  ended_run_ = true;
  if (settings_.progress_block) settings_.progress_block->SetLine(settings_.progress_row, counters_text);
  ClearProgressLine();
  if (settings_.json) {
    FlushProgress(true);
    JsonFields fields{{"result", JsonText(result)},
                      {"device", JsonDeviceId(last_device)},
                      {"partly_programmed", ending.partly_programmed},
                      {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
                      {"exit", ending.exit_status}};
    fields.insert(fields.end(), counters.begin(), counters.end());
    Event("done", fields);
  } else if (!settings_.quiet) {
    PrintLines({"Watch ended: " + counters_text});
  }
  RestoreProgressBlock();
  Log("watch", counters_text);
  LogFooter({result, last_device, ending.partly_programmed, ending.exit_status, elapsed_ms});
}

}  // namespace orbex
