// The SVF reader on arbitrary lines: it must give a record, "Error" or nothing, never crash, and a
// record holds nothing but hex digit pairs after its colon.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    if (!output.empty() && output != orbex::kSvfError) {
      const std::string_view digits = std::string_view(output).substr(1);
      if (output[0] != ':' || digits.size() % 2 != 0 ||
          digits.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
        std::abort();
    }
    std::string tdi = scan.tdi;
    orbex::MaskHex(scan.mask, tdi);
    orbex::AppendHexSum(tdi);
  }
  return 0;
}
