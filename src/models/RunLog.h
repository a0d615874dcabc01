// The log of the windows' runs (the main window's and each row's of the station window): one file
// the runs are appended to, in the format every front end's log shares (run/RunLogFormat.h): a
// header, the status lines, the components' ends, warnings and errors, and a footer. A log that
// cannot be written is given up quietly: it never stops or slows a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunLogFormat.h"

namespace orbex {

class RunLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // $XDG_STATE_HOME/orbex-updater/runs.log, else ~/.local/state/orbex-updater/runs.log; empty when
  // neither an absolute XDG_STATE_HOME nor HOME is set.
  static std::string DefaultPath();

  // An empty path keeps no log.
  // `tag` marks each line of its runs (a station row's link name), so that the runs of several
  // rows can share the file.
  explicit RunLog(std::string path, Clock clock = std::chrono::system_clock::now, std::string tag = {});
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  const std::string& Path() const { return path_; }

  // Opens the file for a run and writes the header. The folder and the file are the user's alone
  // (0700, 0600; wider rights found are tightened, else the log says so); a symbolic link in the
  // file's place is not followed.
  void Begin(const RunLogHeader& header);
  // A line of the run under way: its kind ("status", "component", "warning", "error") and text.
  // Nothing outside a run.
  void Write(std::string_view kind, std::string_view text);
  // A line of the run under way, or a line on its own outside a run.
  void Note(std::string_view kind, std::string_view text);
  // The seal's line, once a run, when the header had none: a window's run learns its seal only once
  // it has read its package. Nothing outside a run.
  void Seal(const SealReport& seal);
  // The footer; the file is closed until the next run.
  void End(const RunLogFooter& footer);

 private:
  bool Open();
  void Put(const std::string& line);
  void CloseFile();

  std::string path_;
  Clock clock_;
  std::string tag_;
  int fd_ = -1;
  bool failed_ = false;
  bool seal_pending_ = false;  // the run's header had no seal: the seal's line is still to come // a write
                               // failed: the rest of the run is not logged
  std::vector<std::string> open_warnings_;  // the folder or the file could not be made private
};

}  // namespace orbex
