/*
 * Builds the about lines once, in the constructor; the accessors then return the stored texts.
 */
#include "run/About.h"

#include <algorithm>

#include "run/constante.h"

namespace orbex {

std::string FileVersionText(std::string_view version) {
  if (version.empty()) return {};
  std::string text(version);
  for (size_t dots = std::count(text.begin(), text.end(), '.'); dots < 3; ++dots) text += ".0";
  return text;
}

TAboutBox::TAboutBox(std::string_view version) { FormCreate(version); }

void TAboutBox::FormCreate(std::string_view version) {
  FCaption = FormatText(MsgAbout, ProgramTitle);
  FTitle = std::string(ProgramTitle);
  FVersion = FormatText(MsgVersion, FileVersionText(version));
  FCompany = FormatText(MsgCopyright, CompanyName);
}

}  // namespace orbex
