#include "cli/WatchOutput.h"

#include <cmath>

#include "cli/EventNames.h"

namespace orbex {

namespace {

// To `per` parts of one (10: one decimal), dividing last so that the number prints short.
double Rounded(double value, double per) { return std::round(value * per) / per; }

}  // namespace

JsonFields WatchCounterFields(const WatchCounters& counters, uint32_t elapsed_ms) {
  return {{"passed", static_cast<qint64>(counters.passed)},
          {"failed", static_cast<qint64>(counters.failed)},
          {"interrupted", static_cast<qint64>(counters.interrupted)},
          {"yield", Rounded(counters.Yield(), 1000)},
          {"units_per_hour", Rounded(counters.UnitsPerHour(elapsed_ms), 10)},
          {"last_device", JsonDeviceId(counters.last_device_id)}};
}

UnitEnding MakeUnitEnding(const UnitReport& unit, const WatchCounters& counters, uint32_t elapsed_ms) {
  UnitEnding ending;
  ending.number = unit.number;
  ending.device_id = unit.outcome.device_id;
  ending.result = std::string(UnitResultName(unit.result));
  if (unit.result != UnitResult::kPassed) {
    ending.code = RunErrorCodeName(unit.outcome.error.code);
    ending.error = unit.outcome.error.text;
  }
  ending.partly_programmed = unit.outcome.partly_programmed;
  ending.elapsed_ms = unit.elapsed_ms;
  ending.record = unit.record;
  ending.counters = WatchCounterFields(counters, elapsed_ms);
  // For the link's progress line: its counts, the rates left to the end.
  ending.counters_text = WatchCountersText(counters, elapsed_ms, false);
  return ending;
}

}  // namespace orbex
