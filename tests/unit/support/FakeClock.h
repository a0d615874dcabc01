// A clock whose time the test sets: nothing moves unless the test moves it.
#pragma once

#include <cstdint>

#include "engines/Clock.h"

namespace orbex {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(uint32_t start_ms = 0) : now_ms_(start_ms) {}
  uint32_t NowMs() const override { return now_ms_; }
  void Set(uint32_t ms) { now_ms_ = ms; }
  // Wraps at 2^32 like a real tick count.
  void Advance(uint32_t ms) { now_ms_ += ms; }

 private:
  uint32_t now_ms_;
};

}  // namespace orbex
