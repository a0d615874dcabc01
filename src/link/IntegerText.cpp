/*
 * Turns number text into a signed integer in two stages. ReadMagnitude strips spaces, sign and
 * prefix and gathers the digits as an unsigned magnitude under limits its caller passes in; the
 * two public readers then apply the sign by unsigned wrap. They differ only in those limits and in
 * the width of the result.
 */
#include "link/IntegerText.h"

#include <limits>

namespace orbex {
namespace {

int DigitValue(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hexadecimal) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The sign and the magnitude of the text, with the magnitude limited to maxDecimal (per sign) or
// maxHex; nothing when the text does not read.
struct Magnitude {
  bool negative = false;
  bool hexadecimal = false;
  uint64_t value = 0;
};

std::optional<Magnitude> ReadMagnitude(std::string_view text, uint64_t max_positive, uint64_t max_negative,
                                       uint64_t max_hex) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  Magnitude m;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    m.negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    m.hexadecimal = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    m.hexadecimal = true;
    i += 2;
  }
  const uint64_t base = m.hexadecimal ? 16 : 10;
  const uint64_t limit = m.hexadecimal ? max_hex : (m.negative ? max_negative : max_positive);
  // A bare sign or prefix such as "-" or "0x" ends here; the loop would otherwise let it through
  // as 0.
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], m.hexadecimal);
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, so value cannot overflow. With the limit 2147483647 and value
    // 214748364, a digit 7 gives (limit - 7) / 10 = 214748364 and passes; a digit 8 gives
    // 214748363 and the text is refused.
    if (m.value > (limit - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    m.value = m.value * base + static_cast<uint64_t>(digit);
  }
  return m;
}

}  // namespace

std::optional<int64_t> ReadIntegerText(std::string_view text) {
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const auto m = ReadMagnitude(text, kMaxPositive, kMaxPositive + 1, std::numeric_limits<uint64_t>::max());
  if (!m) return std::nullopt;
  // Two's complement wrap: hexadecimal fills all 64 bits, and -2^63 has no positive twin.
  const uint64_t bits = m->negative ? 0 - m->value : m->value;
  return static_cast<int64_t>(bits);
}

std::optional<int32_t> ReadInteger32Text(std::string_view text) {
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  const auto m = ReadMagnitude(text, kMaxPositive, kMaxPositive + 1, std::numeric_limits<uint32_t>::max());
  if (!m) return std::nullopt;
  // The subtraction runs in 64 bits and the cast keeps the low 32: "-2147483648" becomes
  // 0x80000000, the lowest int32_t.
  const uint32_t bits = static_cast<uint32_t>(m->negative ? 0 - m->value : m->value);
  return static_cast<int32_t>(bits);
}

}  // namespace orbex
