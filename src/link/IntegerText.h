// The integer text rule by which typed and received numbers are read: reply values of the
// device, terminator codes, port numbers and the parts of an IP address.
//
// Leading spaces, then an optional "-" or "+", then decimal digits, or hexadecimal digits after
// one of the prefixes "$", "x", "X", "0x", "0X". The text reads only when at least one digit was
// read and nothing follows the digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbex {

// Decimal within the signed 64-bit range; hexadecimal up to 64 bits (so "$FFFFFFFFFFFFFFFF"
// reads as -1).
std::optional<int64_t> ReadIntegerText(std::string_view text);

// The same syntax with 32-bit limits: decimal within the signed 32-bit range, hexadecimal up to
// 32 bits ("$FFFFFFFF" reads as -1).
std::optional<int32_t> ReadInteger32Text(std::string_view text);

}  // namespace orbex
