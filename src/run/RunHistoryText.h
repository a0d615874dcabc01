// The run history as people read it outside the program: times in UTC and the records as CSV, the
// same from the command line's --history --csv and the window's Export CSV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/RunHistory.h"

namespace orbex {

// A record's time as ISO 8601 in UTC with milliseconds: "2026-01-05T10:15:30.250Z"; "" for 0.
std::string UtcText(int64_t ms);

// The records as CSV (RFC 4180: a header line, CR LF line ends, fields quoted when they hold a
// comma, a quote or a line break), control bytes escaped as a terminal shows them.
std::string RecordsCsv(const std::vector<RunRecord>& records);

// A record's components, one line each: "MB  psd_bank  bank3.hex  32768 B  done  (version 0102)".
std::string ComponentLines(const RunRecord& record);

}  // namespace orbex
