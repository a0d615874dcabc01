// The texts a user or a file types: parameter-file lines, the integer text rule and the IP
// address check, on arbitrary bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hex/TextLines.h"
#include "link/IntegerText.h"
#include "models/LanSetup.h"
#include "models/ParameterFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orbex::ParameterLines lines = hex::SplitLines(text);
  (void)orbex::ParameterValue(lines, "CON_TYPE", "RS232");
  (void)orbex::ReadComDevices(lines);
  orbex::StoreParameter(lines, "COM_PORT", "COM1");
  for (const std::string& line : lines) {
    (void)orbex::ReadIntegerText(line);
    (void)orbex::ReadInteger32Text(line);
    std::array<uint8_t, 4> parts{};
    (void)orbex::LanSetup::IsValidIp(line, parts);
  }
  return 0;
}
