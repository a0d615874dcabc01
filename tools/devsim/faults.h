// Faults the device injects on request. Every fault is deterministic: rules fire on their first
// matching occurrences, and random retransmission requests come from a seeded generator.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orbex::devsim {

// The points of the protocol where the device may refuse ("X") or ask for a repeat ("R").
enum class FaultStep : uint8_t {
  kErase,    // the erase of "PB" or "P"n
  kLine,     // line K of an upload (K counts the lines acknowledged so far in it, plus 1)
  kVerify,   // the verify record
  kVersion,  // the version text of "V"c, "UV" or "OP"
  kJtag,     // JTAG record K of a play (counted the same way)
};

struct FaultRule {
  FaultStep step = FaultStep::kLine;
  int index = 0;        // K for line and jtag; 0 otherwise
  std::string command;  // only for this command ("PB", "P3", "V1", "OP" ...); empty: any
  int remaining = 1;    // how many more times it fires
  char answer = 'R';    // 'R' or 'X'
};

// Parses "STEP[:K][xN][@CMD]", STEP one of erase, line, verify, version, jtag (line and jtag need
// K). On failure returns nothing and sets `error`.
std::optional<FaultRule> ParseFaultRule(std::string_view text, char answer, std::string& error);

class FaultPlan {
 public:
  FaultPlan() = default;
  FaultPlan(std::vector<FaultRule> rules, double retry_probability, uint64_t seed, int wrong_tdo,
            int wrong_tdo_sum);

  // The answer a rule imposes at this step ('R' or 'X'), using one firing of it; nothing otherwise.
  std::optional<char> At(FaultStep step, int index, std::string_view command);
  // One draw for a record line: true when the device asks for a repeat at random.
  bool RandomRetry();
  // Whether TDO capture number n (from 1) is sent inverted, and whether TDO reply n carries a
  // wrong sum.
  bool WrongTdo(int capture) const { return wrong_tdo_ > 0 && capture == wrong_tdo_; }
  bool WrongTdoSum(int reply) const { return wrong_tdo_sum_ > 0 && reply == wrong_tdo_sum_; }

 private:
  std::vector<FaultRule> rules_;
  double retry_probability_ = 0;
  std::mt19937_64 rng_;
  int wrong_tdo_ = 0;
  int wrong_tdo_sum_ = 0;
};

// A device gone wrong (--flood, --flood-from-connect, --trickle): from `start` on it sends a
// garbage byte (Z unless told otherwise), without line ends, every `every` (zero: as many as there is room
// for), and nothing else. Bytes the link had no room for come later, in a burst: the line stays a byte
// stream. Pure arithmetic on the times it is given, like the line pacer.
class GarbageStream {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr char kByte = 'Z';

  GarbageStream(std::chrono::nanoseconds every, TimePoint start, char byte = kByte)
      : every_(every), start_(start), byte_(byte) {}

  // The garbage due by `now`, at most `room` bytes.
  std::string Take(TimePoint now, size_t room);
  // When the next byte is due (at or before `start` for an unbounded flood: always).
  TimePoint NextDue() const { return start_ + every_ * sent_; }

 private:
  std::chrono::nanoseconds every_;
  TimePoint start_;
  char byte_;
  int64_t sent_ = 0;
};

}  // namespace orbex::devsim
