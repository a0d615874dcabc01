// Where the command line's reports go: text or JSON lines on stdout (status lines, components as
// they end, the end summary), errors and hints on stderr, a live progress line on stderr when it is
// the same terminal as stdout, and the optional time-stamped log file, appended to run after run.
// Each line is flushed as it is written, so that a write error is seen at once.
#pragma once

#include <QJsonValue>
#include <QString>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/ConsoleText.h"
#include "cli/ProgressBlock.h"
#include "run/Components.h"
#include "run/Seal.h"

namespace orbex {

struct CliOutputSettings {
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  // The width to cut the live progress line to, asked at each redraw (the terminal may be
  // resized); 0 or no function: no progress line.
  std::function<std::size_t()> progress_width;
  // The terminal's height (0: unknown), for a station's block of progress lines.
  std::function<std::size_t()> terminal_rows;
  // Put before each line of the log: which device of a station the line is about.
  std::string log_tag;
  // A station's block of progress lines (plain output on a terminal): this run's line is its row
  // `progress_row`, drawn by the block instead of alone on stderr.
  ProgressBlock* progress_block = nullptr;
  std::size_t progress_row = 0;
};

// How a run ended, as the "done" event and the exit status name it.
enum class CliResult { kCompleted, kError, kTimeout, kStopped };

// What the log's header says of a run, and what the summary repeats.
struct RunHeader {
  std::string version;  // "orbex-updater-cli 1.20.0.0"
  std::string package;
  std::string script;
  std::string link;  // empty for the package check
  std::string mode;  // "update", "update (Manual: no MCU)", "Read Id", "check"
  bool read_id = false;
  SealReport seal;  // what the package's seal says
};

class CliOutput {
 public:
  CliOutput(std::ostream& out, std::ostream& err, const CliOutputSettings& settings);
  ~CliOutput();
  CliOutput(const CliOutput&) = delete;
  CliOutput& operator=(const CliOutput&) = delete;

  // Opens the log file to append to it; false with the reason when it cannot be written.
  bool OpenLog(const std::string& path, std::string& error);
  // The log's header of a run or check (JSON: the "start" event); the elapsed time counts from
  // `began`.
  void BeginRun(const RunHeader& header,
                std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now());
  // The log's footer of a run that never started.
  void EndUnstarted(int exit_status);

  // The first write error on stdout or the log (an errno), 0 while there is none. The first one of
  // each is told on stderr and handed to `failed`, which is to stop the run.
  int WriteError() const { return write_error_; }
  void OnWriteError(std::function<void(int error)> failed) { on_write_error_ = std::move(failed); }

  void Status(const std::string& text);
  // bar 1..3; position and maximum as the bar holds them.
  void Progress(int bar, int32_t position, int32_t max);
  void Device(int32_t id);
  // A component starts, moves on or ends: JSON "component" events, the progress line, and a line
  // of its own (and a row in the summary) when it ends.
  void Component(const ComponentReport& report);
  // What Read Id learnt: a JSON "identity" event, a block on stdout.
  void Identity(const DeviceIdentity& identity);
  void Sent(std::string_view bytes);
  void Received(std::string_view bytes);
  // With --verbose: a datagram the link dropped, not being from the device.
  void Dropped(const std::string& sender, std::size_t bytes);
  // The error that ended the run and the script it happened in.
  void RunError(const std::string& text, const std::string& file);
  // An error box that is not the end of a run (for instance a UDP send error).
  void Alert(const std::string& text);
  void Hint(const std::string& text);
  // A warning about the device's state (stderr "Warning: ", JSON "warning").
  void Warning(const std::string& text);
  // The end: the summary (JSON "summary"), the "done" event and the log's footer; after Read Id,
  // "Read Id completed" as the last line.
  void Done(CliResult result, int exit_status);

  // --check
  void Problem(const std::string& file, int line, const std::string& message);
  // The seal's state (plain: a line before `text`), then the end of the check.
  void CheckSummary(const std::string& text, bool clean, int exit_status);

  // --seal: the manifest written and how many files it lists.
  void Sealed(const std::string& manifest, std::size_t files);

  // --list-ports
  void SerialPort(const std::string& path, const std::string& com_names);

 private:
  // One object a line, its fields in the order given ("event" first).
  void Json(std::initializer_list<std::pair<QString, QJsonValue>> fields);
  // Text on stdout, flushed.
  void WriteOut(std::string_view text);
  // After a flush: a stream that failed is told once.
  void CheckWritten(std::ostream& stream, bool& failed, const std::string& what);
  void Log(std::string_view kind, std::string_view text);
  void LogFooter(std::string_view result, int exit_status, int64_t elapsed_ms);
  // Plain lines on stdout, the progress line cleared before and drawn again after.
  void PrintLines(const std::vector<std::string>& lines);
  int64_t ElapsedMs() const;
  void ClearProgressLine();
  void DrawProgressLine(bool force);
  // After a line on stderr: a station's block is drawn again (a lone progress line waits for the
  // next change).
  void RestoreProgressBlock();
  // This run's row in a station's block: the progress line, else the last status.
  std::string BlockLine(std::size_t width) const;
  void Exchange(std::string_view direction, std::string_view bytes);

  std::ostream& out_;
  std::ostream& err_;
  CliOutputSettings settings_;
  std::ofstream log_;
  std::string log_path_;
  bool out_failed_ = false;
  bool log_failed_ = false;
  int write_error_ = 0;
  std::function<void(int)> on_write_error_;
  int32_t position_[3] = {0, 0, 0};
  int32_t max_[3] = {0, 0, 0};
  bool progress_shown_ = false;
  std::string progress_text_;  // the progress line as last drawn
  bool ended_run_ = false;     // the summary is out: no progress line after it
  std::chrono::steady_clock::time_point last_draw_{};
  std::optional<ComponentReport> current_;  // the component under way, for the progress line
  std::vector<ComponentReport> ended_;      // components with a line of their own, for the summary
  RunHeader header_;
  std::string last_status_;
  int32_t device_id_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace orbex
