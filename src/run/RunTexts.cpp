/*
 * Fills the first "%s" of a pattern; a pattern without one comes back unchanged.
 */
#include "run/RunTexts.h"

namespace orbex {

std::string FormatText(std::string_view pattern, std::string_view arg) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

}  // namespace orbex
