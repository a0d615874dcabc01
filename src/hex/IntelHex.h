// Hex digits and Intel HEX records: stateless conversions shared by every layer.
// Texts are 8-bit byte strings; every digit produced is upper case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hex {

// One upper-case digit of value modulo 16 (value is not negative).
char HexDigit(int32_t value);
// '0'..'9' and 'A'..'F' give 0..15; every other character (lower case included) gives 0.
int32_t HexValue(char c);

std::string ByteToHex(uint8_t value);
std::string WordToHex(uint16_t value);
std::string LongToHex(uint32_t value);
// The value of the first four characters; missing characters count as 0.
uint16_t HexToWord(std::string_view text);

struct HexRecord {
  uint8_t count = 0;
  uint8_t type = 0;
  uint16_t address = 0;
  std::string data;  // `count` bytes, or fewer when the line is cut short
};

// Splits a record line that begins with ':'. The checksum is not verified. Reads 'a'..'f' as
// hex digits (files may be written in lower case); stores only data bytes wholly present.
HexRecord ParseHexRecord(std::string_view line);

// ":" count address type data checksum, with no line end.
std::string BuildHexRecord(uint8_t type, uint16_t address, std::string_view data);

// Addresses first to last, both included.
struct AddressRange {
  uint16_t first;
  uint16_t last;
};

// Record lines as views into a file held elsewhere.
using RecordLines = std::span<const std::string_view>;

// The 16-bit sum of image[first..last] of the image the lines describe (unset bytes are 0xFF).
uint16_t HexRangeChecksum(const std::vector<std::string>& lines, uint16_t first, uint16_t last);
uint16_t RangeChecksumOf(RecordLines lines, uint16_t first, uint16_t last);

// The 64 KB image the lines describe, loaded by the same rules as HexRangeChecksum.
std::vector<uint8_t> LoadHexImage(const std::vector<std::string>& lines);
std::vector<uint8_t> ImageOf(RecordLines lines);

constexpr std::string_view kEndRecord = ":00000001FF";
constexpr uint8_t kVerifyRecordType = 0x0C;

}  // namespace hex
