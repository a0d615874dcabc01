/*
 * Converts numbers to and from hex digits, and reads, builds and sums Intel HEX records. Parsing
 * is lenient: a missing or invalid digit counts as 0, and no error is reported. Records are laid
 * over a 64 KB image filled with 0xFF, and range checksums are taken from that image rather than
 * from the lines. The functions that take strings only make views of them and share the code of
 * the view versions.
 */
#include "IntelHex.h"

namespace hex {

namespace {

// Record lines accept lower-case digits: Intel HEX allows either case.
int32_t RecordDigit(char c) {
  // Lower case is handled here because HexValue turns it into 0.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return HexValue(c);
}

// Two record digits at pos, reading past the end as 0.
int32_t RecordByte(std::string_view line, size_t pos) {
  int32_t hi = pos < line.size() ? RecordDigit(line[pos]) : 0;
  int32_t lo = pos + 1 < line.size() ? RecordDigit(line[pos + 1]) : 0;
  return 16 * hi + lo;
}

}  // namespace

char HexDigit(int32_t value) {
  // C++ remainders keep the sign, so -1 is brought round to 15, 'F'.
  int32_t r = value % 16;
  if (r < 0) r += 16;
  return r < 10 ? static_cast<char>('0' + r) : static_cast<char>('A' + (r - 10));
}

int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

static std::string Digits(uint32_t value, int count) {
  std::string out(static_cast<size_t>(count), '0');
  for (int i = count - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = HexDigit(static_cast<int32_t>(value & 0xF));
    value >>= 4;
  }
  return out;
}

std::string ByteToHex(uint8_t value) { return Digits(value, 2); }
std::string WordToHex(uint16_t value) { return Digits(value, 4); }
std::string LongToHex(uint32_t value) { return Digits(value, 8); }

uint16_t HexToWord(std::string_view text) {
  uint32_t v = 0;
  // Missing characters count as low digits: "1F" gives 0x1F00, not 0x001F.
  for (size_t i = 0; i < 4; ++i) v = v * 16 + static_cast<uint32_t>(i < text.size() ? HexValue(text[i]) : 0);
  return static_cast<uint16_t>(v);
}

HexRecord ParseHexRecord(std::string_view line) {
  HexRecord r;
  // Offsets count characters after the ':' at 0: count at 1, address at 3 and 5, type at 7, data
  // from 9.
  r.count = static_cast<uint8_t>(RecordByte(line, 1));
  r.address = static_cast<uint16_t>(RecordByte(line, 3) * 256 + RecordByte(line, 5));
  r.type = static_cast<uint8_t>(RecordByte(line, 7));
  for (size_t k = 0; k < r.count; ++k) {
    size_t pos = 9 + 2 * k;
    // `count` keeps the value the line states, so loops over the bytes must use data.size().
    if (pos + 1 >= line.size()) break;  // only whole bytes that are present
    r.data.push_back(static_cast<char>(RecordByte(line, pos)));
  }
  return r;
}

// `data` is hex text, two characters a byte, unlike the raw bytes in HexRecord. It must be upper
// case, since the sum reads it through HexValue.
std::string BuildHexRecord(uint8_t type, uint16_t address, std::string_view data) {
  const size_t l = data.size();
  // The checksum slots start as '0': with an odd L the last pair reads the first of them.
  std::string rec(l + 11, '0');
  rec[0] = ':';
  // l counts characters, so the byte count is l / 2: 32 characters are 16 bytes, written "10". The
  // field holds at most 255 bytes, or 510 characters.
  rec[1] = HexDigit(static_cast<int32_t>((l / 32) % 16));
  rec[2] = HexDigit(static_cast<int32_t>((l / 2) % 16));
  for (int i = 0; i < 4; ++i) rec[3 + static_cast<size_t>(i)] = HexDigit(address >> (12 - 4 * i));
  rec[7] = HexDigit(type / 16);
  rec[8] = HexDigit(type % 16);
  rec.replace(9, l, data);
  uint32_t sum = 0;
  for (size_t p = 1; p <= l + 8; p += 2)
    sum += static_cast<uint32_t>(16 * HexValue(rec[p]) + HexValue(rec[p + 1]));
  // The check byte brings the record's sum to 0 modulo 256. An end record sums to 1 and gets FF;
  // the outer modulo turns 256 into 0 when the sum is already a multiple.
  uint32_t check = (256 - (sum % 256)) % 256;
  rec[9 + l] = HexDigit(static_cast<int32_t>(check / 16));
  rec[10 + l] = HexDigit(static_cast<int32_t>(check % 16));
  return rec;
}

namespace {

// The views point into `lines`, which must outlive them.
std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

}  // namespace

std::vector<uint8_t> ImageOf(RecordLines lines) {
  std::vector<uint8_t> image(0x10000, 0xFF);
  // Later records overwrite earlier ones at the same address, and the end record stops the
  // loading. Other types are skipped, so extended address records do not shift the data after
  // them.
  for (const std::string_view line : lines) {
    if (line.empty() || line[0] != ':') continue;
    HexRecord r = ParseHexRecord(line);
    if (r.type == 0x01) break;
    if (r.type != 0x00) continue;
    // Bytes past 0xFFFF are dropped: wrapping would silently overwrite the low area.
    for (size_t k = 0; k < r.data.size() && r.address + k <= 0xFFFF; ++k)
      image[r.address + k] = static_cast<uint8_t>(r.data[k]);
  }
  return image;
}

std::vector<uint8_t> LoadHexImage(const std::vector<std::string>& lines) { return ImageOf(Views(lines)); }

uint16_t RangeChecksumOf(RecordLines lines, uint16_t first, uint16_t last) {
  if (last < first) return 0;
  std::vector<uint8_t> image = ImageOf(lines);
  uint32_t sum = 0;
  // The 32-bit counter lets the loop end when `last` is 0xFFFF; a 16-bit one would wrap to 0 and
  // run forever.
  for (uint32_t a = first; a <= last; ++a) sum += image[a];
  // Keeps the low 16 bits: two unset bytes give 0x01FE, and a wholly unset image, 0xFF0000, gives
  // 0.
  return static_cast<uint16_t>(sum);
}

uint16_t HexRangeChecksum(const std::vector<std::string>& lines, uint16_t first, uint16_t last) {
  return RangeChecksumOf(Views(lines), first, last);
}

}  // namespace hex
