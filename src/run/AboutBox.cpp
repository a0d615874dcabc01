/*
 * Fills the texts of the about box once, at construction, from the message formats.
 */
#include "run/AboutBox.h"

#include <algorithm>

#include "run/RunTexts.h"

namespace orbex {

std::string FileVersionText(std::string_view version) {
  if (version.empty()) return {};
  std::string text(version);
  for (size_t dots = std::count(text.begin(), text.end(), '.'); dots < 3; ++dots) text += ".0";
  return text;
}

AboutBox::AboutBox(std::string_view version) { Build(version); }

void AboutBox::Build(std::string_view version) {
  caption_ = FormatText(kMsgAbout, kProgramTitle);
  title_ = std::string(kProgramTitle);
  version_ = FormatText(kMsgVersion, FileVersionText(version));
  company_ = FormatText(kMsgCopyright, kCompanyName);
}

}  // namespace orbex
