// What the command line's station prints: each link's lines marked with its short name
// ("[ttyUSB0] " before plain lines, a "link" field in JSON events), then a table of how each
// device ended, in the order the links were given, and a command that reruns the failed ones.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "run/UpdateRun.h"

namespace orbex {

// The short name a station prints for a link: "COM3", "ttyUSB0", "10.0.0.5:10500".
std::string StationLinkName(const CliLinkChoice& link);

// The link as the station's table names it, with its transport: "TCP 10.0.0.5:10500",
// "UDP 10.0.0.6:10500", "COM3 (/dev/ttyUSB0)", "serial /dev/ttyACM0".
std::string StationLinkText(const LinkSettings& link);

// A word of the rerun command as the shell reads it back, the same bytes: as it is when it holds
// nothing the shell treats specially, else '...', or $'...' with \xNN escapes for one with controls
// or bytes that are no UTF-8 (a path's 0xFF).
std::string ShellWord(const std::string& word);

// The exit status of a station from those of its runs: 0 when all completed; else 130 when
// interrupted, 1 when any run ended with an error, 3 when any got no answer.
int StationExitStatus(const std::vector<int>& statuses, bool interrupted);

// One link's console view in a station: its own streams onto stdout and stderr, every line tagged.
class TaggedOutput {
 public:
  // `settings` are the command line's; the station's `block` (may be null) draws the progress line.
  TaggedOutput(const std::string& name, const CliOutputSettings& settings, ProgressBlock* block,
               std::size_t row);
  ~TaggedOutput();
  TaggedOutput(const TaggedOutput&) = delete;
  TaggedOutput& operator=(const TaggedOutput&) = delete;

  CliOutput& Output() { return *output_; }

 private:
  std::unique_ptr<std::streambuf> out_buffer_;
  std::unique_ptr<std::streambuf> err_buffer_;
  std::unique_ptr<std::ostream> out_;
  std::unique_ptr<std::ostream> err_;
  std::unique_ptr<CliOutput> output_;
};

// How one link's run ended, for the station's table.
struct StationRow {
  std::string name;
  CliLinkChoice link;
  std::string link_text;  // StationLinkText
  int status = 0;
  const RunOutcome* outcome = nullptr;  // none when the run never started
  int64_t elapsed_ms = 0;
};

// A watch's totals over its links, for the station's end.
struct StationTotals {
  JsonFields fields;  // added to the station's "done"
  std::string text;   // a line after the table
};

// The table and the rerun command (JSON: the "station" event, then the station's "done", the last
// line of all) through the command's own output; `arguments` are the program's own. A watch
// (`totals`) has its totals instead of a rerun command. Returns the station's exit status.
int PrintStationEnd(const std::vector<StationRow>& rows, CliOutput& output, bool interrupted,
                    int64_t elapsed_ms, const std::vector<std::string>& arguments,
                    const StationTotals* totals = nullptr);

}  // namespace orbex
