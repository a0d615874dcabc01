// Intel HEX parsing, record building and range sums on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = hex::SplitLines(text);
  (void)hex::HexRangeChecksum(lines, 0x4000, 0x5FFF);
  for (const auto& line : lines) {
    (void)hex::ParseHexRecord(line);
    (void)hex::HexToWord(line);
    (void)hex::BuildHexRecord(0x0C, static_cast<uint16_t>(size), line);
  }
  return 0;
}
