/*
 * Checks and converts the hex texts exchanged with the updater. Incoming record lines are
 * validated and split into fields, and scan fields turn into bit vectors and back. PlainByteSum is
 * shared by both directions: SplitTdiText compares it with the received sum, EncodeTdoReply
 * appends it before escaping.
 */
#include "wire.h"

#include <cctype>

#include "hex/IntelHex.h"

namespace orbex::devsim {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<WireRecord> ParseWireRecord(std::string_view line) {
  // The shortest record is 11 characters: the colon, then two digits of count, four of address,
  // two of type and two of checksum.
  if (line.size() < 11 || line[0] != ':') return std::nullopt;
  for (size_t i = 1; i < line.size(); ++i)
    if (DigitValue(line[i]) < 0) return std::nullopt;
  auto byte_at = [&](size_t pos) { return DigitValue(line[pos]) * 16 + DigitValue(line[pos + 1]); };
  const size_t count = static_cast<size_t>(byte_at(1));
  const size_t data_len = line.size() - 11;
  WireRecord rec;
  rec.type = static_cast<uint8_t>(byte_at(7));
  rec.address = static_cast<uint16_t>(byte_at(3) * 256 + byte_at(5));
  rec.data_text = Upper(line.substr(9, data_len));
  if (data_len == 2 * count) {
    int sum = 0;
    // All bytes, checksum included, must add up to a multiple of 256: ":00000001FF" gives 1 + 255
    // = 256.
    for (size_t pos = 1; pos + 1 < line.size(); pos += 2) sum += byte_at(pos);
    if (sum % 256 != 0) return std::nullopt;
  } else if (data_len == 2 * count + 1) {
    // With an odd digit count the checksum no longer starts on a pair boundary, so summing pairs
    // fails; the whole line is rebuilt and compared instead. Three data digits need a count of 1,
    // and `bytes` then holds just the first pair.
    if (Upper(line) != hex::BuildHexRecord(rec.type, rec.address, rec.data_text)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  for (size_t k = 0; k < count; ++k) rec.bytes.push_back(static_cast<uint8_t>(byte_at(9 + 2 * k)));
  return rec;
}

std::string ReverseHexBytes(std::string_view text) {
  std::string out(text);
  const size_t l = out.size();
  // Positions counted from 1, as the updater's reader counts them.
  for (size_t i = 1; i < l / 2; i += 2) {
    // "ABCD" becomes "CDAB" and "12345" becomes "45312"; with seven characters the middle three
    // stay.
    std::swap(out[i - 1], out[l - i - 1]);
    std::swap(out[i], out[l - i]);
  }
  return out;
}

std::vector<bool> BitsFromHex(std::string_view msb_first, size_t bits) {
  std::vector<bool> out(bits, false);
  const size_t digits = msb_first.size();
  for (size_t i = 0; i < bits; ++i) {
    const size_t nibble = i / 4;
    if (nibble >= digits) break;
    // Digits are taken from the right end: "A5" with 5 bits sets bits 0 and 2 from the 5, and bit
    // 4 is the A's lowest bit, 0. A character that is no hex digit yields -1 and reads as 0.
    const int v = DigitValue(msb_first[digits - 1 - nibble]);
    out[i] = v > 0 && ((v >> (i % 4)) & 1) != 0;
  }
  return out;
}

std::string HexFromBits(const std::vector<bool>& bits) {
  const size_t digits = (bits.size() + 3) / 4;
  std::string out(digits, '0');
  for (size_t nibble = 0; nibble < digits; ++nibble) {
    int v = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t i = nibble * 4 + b;
      if (i < bits.size() && bits[i]) v |= 1 << b;
    }
    out[digits - 1 - nibble] = hex::HexDigit(v);
  }
  return out;
}

uint8_t PlainByteSum(std::string_view digits) {
  uint32_t sum = 0;
  for (size_t i = 0; i < digits.size(); i += 2) {
    // "ABC" sums as AB + C0, 171 + 192 = 363, which the cast cuts to 107.
    const char second = i + 1 < digits.size() ? digits[i + 1] : '0';
    sum += static_cast<uint32_t>(16 * hex::HexValue(digits[i]) + hex::HexValue(second));
  }
  return static_cast<uint8_t>(sum);
}

TdiText SplitTdiText(std::string_view text) {
  TdiText out;
  // Too short to hold a sum, so `sum_ok` stays false.
  if (text.size() < 2) return out;
  out.digits = std::string(text.substr(0, text.size() - 2));
  const int sent = 16 * hex::HexValue(text[text.size() - 2]) + hex::HexValue(text.back());
  out.sum_ok = sent == PlainByteSum(out.digits);
  return out;
}

std::string EncodeTdoReply(std::string_view digits, uint8_t sum_offset) {
  const std::string text =
      std::string(digits) + hex::ByteToHex(static_cast<uint8_t>(PlainByteSum(digits) + sum_offset));
  std::string out;
  // After an odd number of digits the pairs straddle data and sum: "123" has the sum 42, and
  // "12342" goes out as 12, 34 and a lone 2.
  size_t i = 0;
  // Pairs are counted from the left, as the updater decodes them; a last single digit goes plain.
  for (; i + 1 < text.size(); i += 2) {
    const std::string_view pair(text.data() + i, 2);
    if (pair == "00") {
      out += kEsc;
      out += '0';
    } else if (pair == "1B") {
      out += kEsc;
      out += kEsc;
    } else {
      out += pair;
    }
  }
  if (i < text.size()) out += text[i];
  out += kEsc;
  out += '.';
  return out;
}

}  // namespace orbex::devsim
