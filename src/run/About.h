// The about box: the program's title, its file version and its company line.
#pragma once

#include <string>
#include <string_view>

namespace orbex {

// Four dot-separated numbers (missing ones are 0) from a version of one to four numbers; an
// empty version gives an empty text.
std::string FileVersionText(std::string_view version);

class TAboutBox {
 public:
  // The version is the program's own unless a test gives another.
  explicit TAboutBox(std::string_view version = ORBEX_VERSION);

  const std::string& Caption() const { return FCaption; }
  const std::string& LTitle() const { return FTitle; }
  const std::string& LVersion() const { return FVersion; }
  const std::string& LCompany() const { return FCompany; }

 private:
  void FormCreate(std::string_view version);

  std::string FCaption;
  std::string FTitle;
  std::string FVersion;
  std::string FCompany;
};

}  // namespace orbex
