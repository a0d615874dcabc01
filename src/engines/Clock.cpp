/*
 * Supplies the default time source, cutting the steady clock's millisecond count to its low 32
 * bits.
 */
#include "engines/Clock.h"

#include <chrono>

namespace orbex {

uint32_t SteadyClock::NowMs() const {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

const Clock& SystemClock() {
  static const SteadyClock kClock;
  return kClock;
}

}  // namespace orbex
