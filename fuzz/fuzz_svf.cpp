// The SVF reader on arbitrary lines: it must give a record, "Error" or nothing, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engines/SvfReader.h"
#include "hex/TextLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orbex::SvfScan scan;
  std::string output;
  for (const std::string& line : hex::SplitLines(text)) {
    output.clear();
    orbex::ParseSvfStatement(line, output, scan);
    std::string tdi = scan.tdi;
    orbex::MaskHex(scan.mask, tdi);
    orbex::AppendHexSum(tdi);
  }
  return 0;
}
