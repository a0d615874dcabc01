// --history: the records of the run history as a table, JSON lines (docs/history.md) or CSV.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "run/RunHistory.h"
#include "run/RunHistoryText.h"

namespace orbex {

enum class HistoryFormat { kTable, kJson, kCsv };

void PrintRecords(const std::vector<RunRecord>& records, HistoryFormat format, std::ostream& out);

// Opens the history (the options' server, else updater.conf's, else the local file), prints what
// the filter selects and returns the exit status: 0, or 1 when the history could not be read.
int PrintHistory(const CliOptions& options, std::ostream& out, std::ostream& err);

}  // namespace orbex
