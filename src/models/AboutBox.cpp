/*
 * Composes the about box's texts once, when the object is constructed, so the accessors only hand
 * back stored strings.
 */
#include "models/AboutBox.h"

#include <algorithm>
#include <cstdlib>

#include "run/RunTexts.h"

namespace orbex {

std::string FileVersionText(std::string_view version) {
  if (version.empty()) return {};
  std::string text(version);
  for (size_t dots = std::count(text.begin(), text.end(), '.'); dots < 3; ++dots) text += ".0";
  return text;
}

namespace {

// The path with the user's home folder written "~", as the user knows it.
std::string HomeRelative(std::string_view path) {
  const char* home = std::getenv("HOME");
  const std::string_view prefix = home ? std::string_view(home) : std::string_view();
  // The character after the prefix must be a slash, so with HOME "/home/ann" the path
  // "/home/anna/x" stays whole, as does the home folder itself.
  if (prefix.empty() || prefix == "/" || !path.starts_with(prefix) || path.substr(prefix.size(), 1) != "/")
    return std::string(path);
  return "~" + std::string(path.substr(prefix.size()));
}

}  // namespace

AboutBox::AboutBox(std::string_view version, std::string_view run_log_path) { Build(version, run_log_path); }

void AboutBox::Build(std::string_view version, std::string_view run_log_path) {
  caption_ = FormatText(kMsgAbout, kProgramTitle);
  title_ = std::string(kProgramTitle);
  version_ = FormatText(kMsgVersion, FileVersionText(version));
  company_ = FormatText(kMsgCopyright, kCompanyName);
  if (!run_log_path.empty()) run_log_ = "Run log : " + HomeRelative(run_log_path);
}

}  // namespace orbex
