/*
 * Edits script lines in place for Manual mode. A line left out becomes the bare word "rem" instead
 * of being erased, so the lines after it keep their numbers and IsCommentOrEmpty recognizes it.
 */
#include "run/ScriptLines.h"

#include <algorithm>

#include "engines/Engine.h"
#include "hex/IntelHex.h"
#include "run/RunTexts.h"

namespace orbex {

bool IsCommentOrEmpty(const std::string& trimmed) {
  return trimmed.empty() || trimmed.starts_with(kKeyComment);
}

int32_t CountNonEmpty(const std::vector<std::string>& lines) {
  return static_cast<int32_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); }));
}

void CommentLines(std::vector<std::string>& lines, const std::string& prefix) {
  for (std::string& line : lines)
    if (TrimText(line).starts_with(prefix)) line = std::string(kKeyComment);
}

void CommentComponent(std::vector<std::string>& lines, int32_t component) {
  // Component 8 gives the prefixes "P8" and "V8".
  const char digit = hex::HexDigit(component);
  CommentLines(lines, std::string(kKeyProgram) + digit);
  CommentLines(lines, std::string(kKeyVersion) + digit);
}

void FilterMainScript(std::vector<std::string>& lines, const ManualChoice& choice) {
  if (choice.manual && !choice.motherboard) CommentLines(lines, std::string(kKeyMotherboardCard));
}

void FilterMotherboardScript(std::vector<std::string>& lines, const ManualChoice& choice) {
  if (!choice.manual) return;
  // With mcu off and prom1 on, the lines of components 0 to 7 become comments and those of 8 stay.
  for (int32_t component = 0; component <= 8; ++component)
    if (component <= 7 ? !choice.mcu : !choice.prom1) CommentComponent(lines, component);
}

}  // namespace orbex
