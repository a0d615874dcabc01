// Where the command line's reports go: text or JSON lines on stdout, errors and hints on stderr,
// a live progress line on a terminal's stderr, and the optional time-stamped log file.
#pragma once

#include <QJsonValue>
#include <QString>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace orbex {

struct CliOutputSettings {
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool progress_line = false;  // stderr is a terminal
};

// How a run ended, as the "done" event and the exit status name it.
enum class CliResult { kCompleted, kError, kTimeout, kStopped };

// Device bytes as printable ASCII: \r \n \t \\ and \xNN for every other byte outside 0x20..0x7E.
std::string EscapeBytes(std::string_view bytes);
// A text from a package or a device as a terminal line: control characters (below 0x20, and DEL)
// as \r \n \t or \xNN, so that no text can move the cursor, retitle or clear the terminal.
std::string EscapeControls(std::string_view text);

class CliOutput {
 public:
  CliOutput(std::ostream& out, std::ostream& err, const CliOutputSettings& settings);
  ~CliOutput();
  CliOutput(const CliOutput&) = delete;
  CliOutput& operator=(const CliOutput&) = delete;

  // Opens (replaces) the log file; false with the reason when it cannot be written.
  bool OpenLog(const std::string& path, std::string& error);

  void Status(const std::string& text);
  // bar 1..3; position and maximum as the bar holds them.
  void Progress(int bar, int32_t position, int32_t max);
  void Device(int32_t id);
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
  // A line for the log only (what was run, over which connection).
  void Note(const std::string& text);
  void Done(CliResult result);

  // --check
  void Problem(const std::string& file, int line, const std::string& message);
  void CheckSummary(const std::string& text, bool clean);

  // --list-ports
  void SerialPort(const std::string& path, const std::string& com_names);

 private:
  // One object a line, its fields in the order given ("event" first).
  void Json(std::initializer_list<std::pair<QString, QJsonValue>> fields);
  void Log(std::string_view kind, std::string_view text);
  void ClearProgressLine();
  void DrawProgressLine(bool force);
  void Exchange(std::string_view direction, std::string_view bytes);

  std::ostream& out_;
  std::ostream& err_;
  CliOutputSettings settings_;
  std::ofstream log_;
  int32_t position_[3] = {0, 0, 0};
  int32_t max_[3] = {0, 0, 0};
  bool progress_shown_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace orbex
