// The station window's runs in the run log: each row's runs tagged with its link, in the format
// every front end's log shares.
#include "models/StationModel.h"
#include "models/StatusTexts.h"
#include "run/RunLogFormat.h"
#include "run/RunReport.h"

namespace orbex {

// Gives the row a fresh RunLog tagged with its link text and writes the opening entry. With an
// empty log path no log is made, and the other methods here test the pointer before they write.
void StationModel::BeginRunLog(size_t index, const RunSettings& settings) {
  StationRow& row = rows_[index];
  if (run_log_path_.empty()) return;
  row.run_log = std::make_shared<RunLog>(run_log_path_, std::chrono::system_clock::now, row.link_text);
  row.run_log->Begin({"Update", std::string(kProgramTitle) + " " + ORBEX_VERSION, settings.base_folder,
                      MainScriptPath(settings), row.link_text,
                      RunModeText(false, settings.parts.manual, LeftOutParts(settings.parts)), ""});
}

void StationModel::LogToFile(size_t index, std::string_view kind, const std::string& text) {
  if (const auto& log = rows_[index].run_log) log->Write(kind, text);
}

std::string StationModel::SelectedDeviceId() const {
  // An index past the end of the rows counts as no selection, so a stale one yields an empty ID
  // instead of an out-of-range read.
  return selected_ && *selected_ < rows_.size() ? rows_[*selected_].device_id : std::string();
}

void StationModel::OnStarted(size_t run) {
  if (const auto& log = rows_[run].run_log) log->Seal(station_.Run(run).Seal());
}

void StationModel::EndRunLog(size_t index, const RunOutcome& outcome) {
  // OnStarted passes the seal the run had at its start; this passes the one the outcome holds,
  // before End is written.
  if (const auto& log = rows_[index].run_log) log->Seal(outcome.seal);
  // The run's record in the history: the row's log names it, and the History window finds it.
  rows_[index].record_id = station_.Run(index).RecordId();
  if (!rows_[index].record_id.empty()) {
    Log(index, "Record: " + rows_[index].record_id);
    LogToFile(index, "record", rows_[index].record_id);
  }
  const RunError& error = outcome.error;
  if (outcome.end == RunEnd::kError) {
    LogToFile(index, "error", error.text + " (script " + error.script_path + ")");
    for (const PackageProblem& problem : error.problems) LogToFile(index, "problem", ProblemText(problem));
    for (const std::string& hint : RunHintTexts(outcome, FrontEnd::kWindow)) LogToFile(index, "hint", hint);
  }
  // This stands outside the error branch, so a run that was stopped halfway also leaves the
  // warning.
  if (outcome.partly_programmed) LogToFile(index, "warning", std::string(kMsgPartlyProgrammed));
  StationRow& row = rows_[index];
  // Without a file log only the closing entry is skipped: the record ID above is still kept and
  // shown in the row's own log.
  if (!row.run_log) return;
  row.run_log->End({RunResultName(outcome.end, error.code), outcome.device_id, outcome.partly_programmed,
                    std::nullopt, ElapsedMs(index)});
  // Dropping the log turns later LogToFile calls for this row into no-ops until BeginRunLog makes
  // the next one.
  row.run_log.reset();
}

}  // namespace orbex
