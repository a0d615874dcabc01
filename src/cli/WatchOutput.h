// How the command line shows a watch's counters: JSON fields, a line of text, a unit's end.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliOutput.h"
#include "cli/JsonEvents.h"
#include "run/Watch.h"

namespace orbex {

// "passed", "failed", "interrupted", "yield" (0 to 1), "units_per_hour", "last_device".
JsonFields WatchCounterFields(const WatchCounters& counters, uint32_t elapsed_ms);
// "3 passed, 1 failed, 0 interrupted, yield 75 %, 41.3 units/h, last AAAC".
std::string WatchCounterText(const WatchCounters& counters, uint32_t elapsed_ms);
// The unit's line, with its link's counters after it.
UnitEnding MakeUnitEnding(const UnitReport& unit, const WatchCounters& counters, uint32_t elapsed_ms);

}  // namespace orbex
