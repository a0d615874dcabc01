// The text functions of the SVF reader on hex values: byte order, masks, repeated digits and sums.
#include "engines/SvfReader.h"
#include "hex/IntelHex.h"

namespace orbex {

std::string ReverseHexBytes(std::string_view text) {
  std::string out(text);
  const size_t length = out.size();
  // Positions counted from 1: groups (i, i+1) and (L-i, L-i+1) change places.
  for (size_t i = 1; i < length / 2; i += 2) {
    std::swap(out[i - 1], out[length - i - 1]);
    std::swap(out[i], out[length - i]);
  }
  return out;
}

void MaskHex(std::string_view mask, std::string& text) {
  if (mask.size() != text.size()) return;
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = hex::HexDigit(hex::HexValue(mask[i]) & hex::HexValue(text[i]));
}

bool IsRepeatedDigit(std::string_view text, char& digit) {
  if (text.size() < 2) return false;
  if (text.find_first_not_of(text.front()) != std::string_view::npos) return false;
  digit = text.front();
  return true;
}

void AppendHexSum(std::string& text) {
  int32_t sum = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int32_t low = i + 1 < text.size() ? hex::HexValue(text[i + 1]) : 0;
    sum = (sum + 16 * hex::HexValue(text[i]) + low) % 256;
  }
  text += hex::HexDigit(sum / 16);
  text += hex::HexDigit(sum % 16);
}

}  // namespace orbex
