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
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/ConsoleText.h"
#include "cli/JsonEvents.h"
#include "cli/ProgressBlock.h"
#include "run/Components.h"
#include "run/RunLogFormat.h"
#include "run/Seal.h"
#include "run/UpdateRun.h"

class QTimer;

namespace orbex {

struct CliOutputSettings {
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  // When the command started: JSON events count their "t" from it.
  std::chrono::steady_clock::time_point command_started = std::chrono::steady_clock::now();
  // The width to cut the live progress line to, asked at each redraw (the terminal may be
  // resized); 0 or no function: no progress line.
  std::function<std::size_t()> progress_width;
  // The terminal's height (0: unknown), for a station's block of progress lines.
  std::function<std::size_t()> terminal_rows;
  // One device of a station: its name, put before each line of the log ("[NAME] ") and in each
  // JSON event ("link"); empty for a run alone.
  std::string link_name;
  // A station's device in plain text: its status lines, component lines and summary go to the log
  // only (and to stdout with --verbose); stdout gets one line when it ends.
  bool compact = false;
  // A station's block of progress lines (plain output on a terminal): this run's line is its row
  // `progress_row`, drawn by the block instead of alone on stderr.
  ProgressBlock* progress_block = nullptr;
  std::size_t progress_row = 0;
};

// How a run ended, as the "done" event and the exit status name it.
enum class CliResult { kCompleted, kError, kTimeout, kStopped };
// "completed", "error", "timeout", "stopped".
std::string ResultName(CliResult result);

// What the log's header says of a run, and what the summary repeats.
struct RunHeader {
  std::string version;  // "orbex-updater-cli 1.20.0.0"
  std::string package;
  std::string script;
  std::string link;                   // "TCP 10.0.0.5:10500"; empty for the package check
  std::string action = "update";      // "update", "read_id", "check"
  bool manual = false;                // the window's mode: Auto or Manual
  std::vector<std::string> left_out;  // Manual: "motherboard", "mcu", "prom1"
  SealReport seal;                    // what the package's seal says
  bool ReadId() const { return action == "read_id"; }
};

// "Auto", "Manual (no MCU)", "Read Id"; a check adds ", package check".
std::string ModeText(const RunHeader& header);

// How a station names a run's end by its exit status: "completed", "no answer", "error", "stopped".
std::string ExitResultText(int exit_status);

// A link of the command, for the "start" event: its name in a station and what it is.
struct StartLink {
  std::string name;        // "10.0.0.5:10500", "ttyUSB0"
  std::string connection;  // "TCP 10.0.0.5:10500"
};

// How a run ended, for the "done" event and the log's footer.
struct RunEnding {
  CliResult result = CliResult::kCompleted;
  int exit_status = 0;
  bool partly_programmed = false;
};

// A unit of a watch as it ended: the "unit" event.
struct UnitEnding {
  int64_t number = 0;     // on its link, from 1
  int32_t device_id = 0;  // 0: none reported
  std::string result;     // "passed", "failed", "interrupted"
  std::string code;       // the error's code name; empty when passed
  std::string error;      // the error's text
  bool partly_programmed = false;
  int64_t elapsed_ms = 0;
  std::string record;         // the unit's record in the run history (its run id); empty: none kept
  JsonFields counters;        // the link's counters after it
  std::string counters_text;  // its counts as a line: "3 passed, 1 failed, 0 interrupted, last AAAB"
};

class CliOutput {
 public:
  CliOutput(std::ostream& out, std::ostream& err, const CliOutputSettings& settings);
  ~CliOutput();
  CliOutput(const CliOutput&) = delete;
  CliOutput& operator=(const CliOutput&) = delete;

  // Opens the log file to append to it; false with the reason when it cannot be written.
  bool OpenLog(const std::string& path, std::string& error);
  // The JSON "start" event: the first line of the command, for all its links.
  void Start(const RunHeader& header, const std::vector<StartLink>& links);
  // The log's header of a run or check; the elapsed time counts from `began`.
  void BeginRun(const RunHeader& header,
                std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now());
  // The log's footer of a run that never started.
  void EndUnstarted(int exit_status);

  // The first write error on stdout or the log (an errno), 0 while there is none. The first one of
  // each is told on stderr and handed to `failed`, which is to stop the run.
  int WriteError() const { return write_error_; }
  void OnWriteError(std::function<void(int error)> failed) { on_write_error_ = std::move(failed); }

  void Status(const std::string& text);
  // The run's share of its work done (OnOverallProgress): JSON "progress" at most three times a
  // second, and 100 when it completes; the progress line's percentage.
  void OverallProgress(int32_t percent);
  // The device has been silent this long (OnSilence): the progress line counts it.
  void Silence(uint32_t silent_ms, uint32_t limit_ms);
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
  // The error that ended the run (its code as RunErrorCodeName says it) and the script it
  // happened in.
  void RunError(std::string_view code, const std::string& text, const std::string& file);
  // An error box that is not the end of a run (for instance a UDP send error).
  void Alert(const std::string& text);
  void Hint(const std::string& text);
  // A warning about the device ("partly_programmed", "silence"): stderr "Warning: ", JSON "warning".
  void Warning(std::string_view code, const std::string& text);
  // The end: the summary (JSON "summary"), the "done" event and the log's footer; after Read Id,
  // "Read Id completed" as the last line. A station's device says one line instead.
  void Done(const RunEnding& ending);
  // Watch mode: a unit has ended (its error lines came before); the next starts afresh.
  void Unit(const UnitEnding& unit);
  // Watch mode: what the link waits for ("waiting for a device"), on its progress line.
  void WatchNote(const std::string& note);
  // Watch mode: the link's "done" with its counters, when the watch ends.
  void WatchDone(const RunEnding& ending, int32_t last_device, int64_t elapsed_ms, const JsonFields& counters,
                 const std::string& counters_text);

  // --check
  void Problem(const std::string& file, int line, const std::string& message);
  // The seal's state (plain: a line before `text`), then the end of the check.
  void CheckSummary(const std::string& text, bool clean, int exit_status);

  // --seal: the manifest written and how many files it lists.
  void Sealed(const std::string& manifest, std::size_t files);

  // --list-ports
  void SerialPort(const std::string& path, const std::string& com_names);

  bool Json() const { return settings_.json; }
  // A JSON event of the command's own (a station's table and end): the envelope and `fields`.
  void Event(std::string_view event, const JsonFields& fields);
  // Plain lines on stdout, the progress line cleared before them.
  void PrintLines(const std::vector<std::string>& lines);

 private:
  // Text on stdout, flushed, the progress line cleared before it.
  void WriteOut(std::string_view text);
  // A line on stderr ("Error: ", "Hint: " ...), the progress line cleared before and the
  // station's block drawn again after.
  void WriteErr(const std::string& text);
  // After a flush: a stream that failed is told once.
  void CheckWritten(std::ostream& stream, bool& failed, const std::string& what);
  void Log(std::string_view kind, std::string_view text);
  void LogFooter(const RunLogFooter& footer);
  int64_t ElapsedMs() const;
  // The "t" of a JSON event.
  int64_t CommandMs() const;
  // A "progress" event held back by the rate limit goes out now when it may (or `force`); else,
  // with an event loop, as soon as it may.
  void FlushProgress(bool force);
  void Summary(const std::string& result, int64_t elapsed_ms);
  // A station's device: its line as it ends.
  void EndLine(const RunEnding& ending, int64_t elapsed_ms);
  void ClearProgressLine();
  void DrawProgressLine(bool force);
  // After a line on stderr: a station's block is drawn again (a lone progress line waits for the
  // next change).
  void RestoreProgressBlock();
  // The progress line of this run (its row in a station's block: else the last status).
  std::string LiveLine(std::size_t width) const;
  void Exchange(std::string_view direction, std::string_view bytes);
  // Plain lines about the run's course (status, components) go to stdout.
  bool ShowsCourse() const { return !settings_.quiet && (!settings_.compact || settings_.verbose); }

  std::ostream& out_;
  std::ostream& err_;
  CliOutputSettings settings_;
  std::ofstream log_;
  std::string log_path_;
  bool out_failed_ = false;
  bool log_failed_ = false;
  int write_error_ = 0;
  std::function<void(int)> on_write_error_;
  int32_t percent_ = -1;  // the run's share of its work, -1 before the first report
  int32_t percent_sent_ = -1;
  std::chrono::steady_clock::time_point percent_sent_at_{};
  std::unique_ptr<QTimer> progress_timer_;  // sends a held-back "progress" when it may
  std::string waiting_;                     // the device's silence, while it lasts
  bool progress_shown_ = false;
  std::string progress_text_;  // the progress line as last drawn
  bool ended_run_ = false;     // the summary is out: no progress line after it
  std::chrono::steady_clock::time_point last_draw_{};
  std::optional<ComponentReport> current_;  // the component under way, for the progress line
  std::vector<ComponentReport> ended_;      // components with a line of their own, for the summary
  RunHeader header_;
  std::string last_status_;
  int32_t device_id_ = 0;
  std::string watch_line_;  // watch mode: the link's counters, on its progress line
  std::string watch_note_;  // and what it waits for
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace orbex
