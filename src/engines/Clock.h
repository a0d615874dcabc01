// The time the engines and the run measure pauses and limits by. Injected, so that tests and
// hosts decide what "now" is; the process-wide steady clock is the default.
#pragma once

#include <cstdint>

namespace orbex {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds of a steady clock; wraps at 2^32, so durations are unsigned differences.
  virtual uint32_t NowMs() const = 0;
};

class SteadyClock final : public Clock {
 public:
  uint32_t NowMs() const override;
};

// One steady clock for the whole process; it holds no state.
const Clock& SystemClock();

}  // namespace orbex
