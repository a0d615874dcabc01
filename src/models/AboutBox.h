// The about box: the program's title, its file version, its company line and where the runs are
// logged.
#pragma once

#include <string>
#include <string_view>

namespace orbex {

// Four dot-separated numbers (missing ones are 0) from a version of one to four numbers; an
// empty version gives an empty text.
std::string FileVersionText(std::string_view version);

class AboutBox {
 public:
  // The version is the program's own unless a test gives another. An empty log path: no log.
  explicit AboutBox(std::string_view version = ORBEX_VERSION, std::string_view run_log_path = {});

  const std::string& Caption() const { return caption_; }
  const std::string& Title() const { return title_; }
  const std::string& VersionLine() const { return version_; }
  const std::string& CompanyLine() const { return company_; }
  // "Run log : ~/.local/state/orbex-updater/runs.log" (the home folder as "~"); empty without a log.
  const std::string& RunLogLine() const { return run_log_; }

 private:
  void Build(std::string_view version, std::string_view run_log_path);

  std::string caption_;
  std::string title_;
  std::string version_;
  std::string company_;
  std::string run_log_;
};

}  // namespace orbex
