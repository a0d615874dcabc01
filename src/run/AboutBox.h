// The about box: the program's title, its file version and its company line.
#pragma once

#include <string>
#include <string_view>

namespace orbex {

// Four dot-separated numbers (missing ones are 0) from a version of one to four numbers; an
// empty version gives an empty text.
std::string FileVersionText(std::string_view version);

class AboutBox {
 public:
  // The version is the program's own unless a test gives another.
  explicit AboutBox(std::string_view version = ORBEX_VERSION);

  const std::string& Caption() const { return caption_; }
  const std::string& Title() const { return title_; }
  const std::string& VersionLine() const { return version_; }
  const std::string& CompanyLine() const { return company_; }

 private:
  void Build(std::string_view version);

  std::string caption_;
  std::string title_;
  std::string version_;
  std::string company_;
};

}  // namespace orbex
