/*
 * Turns fault texts into rules, decides when a rule or a random draw disturbs an exchange, and
 * works out how much garbage is due. ParseFaultRule builds a rule; FaultPlan holds the rules and
 * uses up their counts in At, so each query can change the next answer. RandomRetry ignores the
 * rules and draws from the seeded generator. GarbageStream keeps only its own count of bytes sent.
 */
#include "faults.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace orbex::devsim {

namespace {

struct StepName {
  std::string_view name;
  FaultStep step;
  bool needs_index;
};

constexpr std::array<StepName, 5> kSteps = {{
    {"erase", FaultStep::kErase, false},
    {"line", FaultStep::kLine, true},
    {"verify", FaultStep::kVerify, false},
    {"version", FaultStep::kVersion, false},
    {"jtag", FaultStep::kJtag, true},
}};

// The number must fill the whole text: "3a" stops short of the end, and "-2" parses but fails the
// last test. `out` may already be overwritten when this returns false.
bool ParsePositive(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

}  // namespace

std::optional<FaultRule> ParseFaultRule(std::string_view text, char answer, std::string& error) {
  FaultRule rule;
  rule.answer = answer;
  const std::string original(text);
  // Parts come off from the right, the command first, so that an x inside it is not taken for the
  // count. "line:3x2@PB" yields command PB, then count 2, then index 3.
  if (const size_t at = text.find('@'); at != std::string_view::npos) {
    rule.command = std::string(text.substr(at + 1));
    text = text.substr(0, at);
    if (rule.command.size() != 2) {
      error = "fault '" + original + "': the command after @ has two characters (PB, P3, V1, OP ...)";
      return std::nullopt;
    }
  }
  if (const size_t x = text.rfind('x'); x != std::string_view::npos) {
    if (!ParsePositive(text.substr(x + 1), rule.remaining)) {
      error = "fault '" + original + "': the count after x must be a positive number";
      return std::nullopt;
    }
    text = text.substr(0, x);
  }
  std::string_view name = text;
  std::string_view index;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    index = text.substr(colon + 1);
  }
  for (const StepName& s : kSteps) {
    if (s.name != name) continue;
    rule.step = s.step;
    if (s.needs_index != !index.empty() || (s.needs_index && !ParsePositive(index, rule.index))) {
      error =
          "fault '" + original + "': " + std::string(s.name) +
          (s.needs_index ? " needs a line number, as in " + std::string(s.name) + ":3" : " takes no number");
      return std::nullopt;
    }
    return rule;
  }
  error = "fault '" + original + "': the step is one of erase, line:K, verify, version, jtag:K";
  return std::nullopt;
}

FaultPlan::FaultPlan(std::vector<FaultRule> rules, double retry_probability, uint64_t seed, int wrong_tdo,
                     int wrong_tdo_sum)
    : rules_(std::move(rules)),
      retry_probability_(retry_probability),
      rng_(seed),
      wrong_tdo_(wrong_tdo),
      wrong_tdo_sum_(wrong_tdo_sum) {}

std::optional<char> FaultPlan::At(FaultStep step, int index, std::string_view command) {
  for (FaultRule& rule : rules_) {
    // Spent rules are passed over, so a later rule for the same step gets its turn. Steps parsed
    // without a number match only index 0.
    if (rule.remaining <= 0 || rule.step != step || rule.index != index) continue;
    if (!rule.command.empty() && rule.command != command) continue;
    --rule.remaining;
    return rule.answer;
  }
  return std::nullopt;
}

bool FaultPlan::RandomRetry() {
  // Returning before the draw leaves the generator where it was.
  if (retry_probability_ <= 0) return false;
  // 53 bits of the generator's output: the same sequence on every platform for a given seed.
  const double draw = static_cast<double>(rng_() >> 11) * 0x1.0p-53;
  return draw < retry_probability_;
}

std::string GarbageStream::Take(TimePoint now, size_t room) {
  // The division below truncates toward zero, so a time just before the start would already count
  // one byte.
  if (now < start_) return "";
  int64_t due = static_cast<int64_t>(room);
  // Bytes fall due at the start and after each interval. With 10 ms intervals, 35 ms in and 1
  // sent, 35 / 10 + 1 - 1 = 3 are due; if room is 2, the third stays due.
  if (every_.count() > 0) due = std::min(due, (now - start_) / every_ + 1 - sent_);
  if (due <= 0) return "";
  sent_ += due;
  return std::string(static_cast<size_t>(due), byte_);
}

}  // namespace orbex::devsim
