// The texts the device reads and writes on the wire: record lines, scan bit fields as hex text,
// the plain byte sum of TDI and TDO texts, and the escaped TDO reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbex::devsim {

inline constexpr char kEsc = 27;

// One record line as the device checks it: a colon, hex digits of either case, a byte count that
// matches the line's length and a correct record checksum.
struct WireRecord {
  uint8_t type = 0;
  uint16_t address = 0;
  std::string data_text;       // the data field as sent, upper case
  std::vector<uint8_t> bytes;  // the data bytes (whole pairs only)
};

// Nothing when the line is malformed or its checksum is wrong (the device then answers "R").
// A data field with an odd number of digits is taken when the line is exactly what the updater
// builds for such a text (its count is half the length, the checksum is computed over the
// characters as written).
std::optional<WireRecord> ParseWireRecord(std::string_view line);

// Exchanges the two-character groups end for end; the middle character of an odd text stays.
// Applying it twice gives the text back.
std::string ReverseHexBytes(std::string_view text);

// Scan bits, the first shifted bit first, from a hex text written most significant digit first.
// Missing high digits count as 0, digits beyond `bits` are ignored.
std::vector<bool> BitsFromHex(std::string_view msb_first, size_t bits);
// ceil(bits/4) upper-case digits, most significant first.
std::string HexFromBits(const std::vector<bool>& bits);

// The plain 8-bit sum of the text's digit pairs from the left (a last single digit is taken with a
// second digit of 0): the sum that ends TDI and TDO texts.
uint8_t PlainByteSum(std::string_view digits);

// A TDI text of a long SDR: its data digits and whether its two last digits are their sum.
struct TdiText {
  std::string digits;
  bool sum_ok = false;
};
TdiText SplitTdiText(std::string_view text);

// The TDO reply for captured data: its digit pairs (the sum appended) with the byte 00 sent as
// ESC '0' and the byte 1B as ESC ESC, then ESC '.'. `sum_offset` is added to the sum (a fault).
std::string EncodeTdoReply(std::string_view digits, uint8_t sum_offset = 0);

}  // namespace orbex::devsim
