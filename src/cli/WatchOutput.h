// How the command line shows a watch's counters: JSON fields and a unit's end.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliOutput.h"
#include "cli/JsonEvents.h"
#include "run/Watch.h"

namespace orbex {

// "passed", "failed", "interrupted", "yield" (0 to 1), "units_per_hour", "last_device".
JsonFields WatchCounterFields(const WatchCounters& counters, uint32_t elapsed_ms);
// The unit's line, with its link's counters after it.
UnitEnding MakeUnitEnding(const UnitReport& unit, const WatchCounters& counters, uint32_t elapsed_ms);

}  // namespace orbex
