// The log of the window's runs: one file the runs are appended to, each between a header (when,
// which program, package, script, link and mode) and a footer (result and elapsed time), with the
// status lines, the components' ends, warnings and errors in between. A log that cannot be written
// is given up quietly: it never stops or slows a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace orbex {

struct RunLogHeader {
  std::string kind;  // "Update" or "Read Id"
  std::string version;
  std::string package_folder;
  std::string script;
  std::string link;
  std::string mode;
};

class RunLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // $XDG_STATE_HOME/orbex-updater/runs.log, else ~/.local/state/orbex-updater/runs.log; empty when
  // neither an absolute XDG_STATE_HOME nor HOME is set.
  static std::string DefaultPath();

  // An empty path keeps no log.
  explicit RunLog(std::string path, Clock clock = std::chrono::system_clock::now);
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  const std::string& Path() const { return path_; }

  // Opens the file for a run (creating its folder, private to the user) and writes the header.
  void Begin(const RunLogHeader& header);
  // A line of the run under way: its kind ("status", "component", "warning", "error") and text.
  // Nothing outside a run.
  void Write(std::string_view kind, std::string_view text);
  // The footer; the file is closed until the next run.
  void End(std::string_view result, int64_t elapsed_ms);

 private:
  void Put(const std::string& line);

  std::string path_;
  Clock clock_;
  std::ofstream file_;
};

// "1:23", or "1:02:03" from an hour on, to the nearest second.
std::string DurationText(int64_t ms);

}  // namespace orbex
