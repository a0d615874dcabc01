/*
 * Prints the console output of a station, that is, of several links run side by side. While the
 * runs last, each TaggedOutput gives its link a CliOutput over private streams, whose buffers put
 * the link's name before plain lines on the way to stdout and stderr. At the end PrintStationEnd
 * reduces the rows to one exit status, builds a command for the links that did not complete, and
 * writes both as a text table or as two JSON events. The remaining functions supply the names,
 * quoting and columns for that.
 */
#include "cli/StationOutput.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <iostream>

#include "cli/ConsoleText.h"
#include "cli/EventNames.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

// Writes to `target`, marking each plain line as one device's with "[NAME] " before it; JSON lines
// carry the name in their own "link" field and pass as they are.
class TaggedLines : public std::streambuf {
 public:
  TaggedLines(std::ostream& target, std::string name, bool json)
      : target_(target), name_(std::move(name)), json_(json) {}

 protected:
  // No buffer area is ever set, so every character arrives here singly and a line start cannot be
  // missed. The tag waits for a line's first character rather than following the newline, so no
  // stray tag is left after the last line.
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (at_line_start_ && !json_) target_ << '[' << name_ << "] ";
    target_.put(static_cast<char>(c));
    at_line_start_ = c == '\n';
    return c;
  }
  // Nothing is held back here, so a flush only has to be passed on to the target.
  int sync() override { return target_.flush() ? 0 : -1; }

 private:
  std::ostream& target_;
  std::string name_;
  bool json_;
  bool at_line_start_ = true;
};

// The command line again without its link options, for the links to rerun.
std::vector<std::string> WithoutLinks(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  // Starts at 1 to leave out the program's own name, which RerunCommand puts back as kCliName.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    bool dropped = false;
    for (const char* option : {"--port", "--tcp", "--udp", "--local-port"}) {
      if (a == option) {
        // Both spellings are removed: "--port COM3 --json" and "--port=COM3 --json" each leave
        // "--json". If the option is the last word, the index just runs past the end and the loop
        // stops.
        ++i;  // its value too
        dropped = true;
      } else if (a.starts_with(std::string(option) + "=")) {
        dropped = true;
      }
    }
    if (!dropped) kept.push_back(a);
  }
  return kept;
}

// The command line that runs the program again over the links `rerun` only (each an option and
// its value, as two words); empty without any.
std::string RerunCommand(const std::vector<std::string>& arguments, const std::vector<LinkOption>& rerun) {
  // Callers take an empty string to mean that there is nothing to offer.
  if (rerun.empty()) return {};
  std::string command(kCliName);
  for (const std::string& a : WithoutLinks(arguments)) command += " " + ShellWord(a);
  for (const LinkOption& option : rerun) command += " " + option.name + " " + ShellWord(option.value);
  return command;
}

// The station's "done": its result by its exit status, as a run's "done" names it.
std::string StationResult(int exit_status) {
  if (exit_status == kExitCompleted) return "completed";
  if (exit_status == kExitTimeout) return "timeout";
  if (exit_status == kExitRunError) return "error";
  // Any status not named above, an interruption's among them, counts as stopped.
  return "stopped";
}

QJsonObject RunObject(const StationRow& row) {
  // Null for a run that never started; the fields taken from it then fall back to device 0, empty
  // texts and false, so every object has the same keys.
  const RunOutcome* outcome = row.outcome;
  return {{"link", JsonText(row.name)},
          {"connection", JsonText(row.link_text)},
          {"device", JsonDeviceId(outcome ? outcome->device_id : 0)},
          {"result", JsonText(ExitResultText(row.status))},
          {"exit", row.status},
          {"code", JsonText(outcome ? RunErrorCodeName(outcome->error.code) : "")},
          {"error", JsonText(outcome ? outcome->error.text : "")},
          {"partly_programmed", outcome != nullptr && outcome->partly_programmed},
          {"elapsed_ms", static_cast<qint64>(row.elapsed_ms)}};
}

std::string Padded(const std::string& text, std::size_t width) {
  // The comparison comes first because the sizes are unsigned: subtracting a longer text from the
  // width would wrap around to a huge count.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// "  LINK  DEVICE  RESULT  ELAPSED  ERROR", a row a device, in columns as wide as their widest.
std::vector<std::string> TableLines(const std::vector<StationRow>& rows) {
  std::vector<std::vector<std::string>> cells{{"LINK", "DEVICE", "RESULT", "ELAPSED", "ERROR"}};
  for (const StationRow& row : rows) {
    const int32_t device = row.outcome ? row.outcome->device_id : 0;
    // The texts are escaped before the widths are measured, so control characters can neither
    // break a row nor upset its columns.
    cells.push_back({EscapeControls(row.link_text), device != 0 ? DeviceIdText(device) : "-",
                     ExitResultText(row.status), ElapsedText(row.elapsed_ms),
                     EscapeControls(row.outcome ? row.outcome->error.text : "")});
  }
  std::vector<std::size_t> widths(cells.front().size(), 0);
  for (const auto& line : cells)
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  std::vector<std::string> lines;
  for (const auto& line : cells) {
    std::string text = " ";
    // The last column is left out of the padding, as nothing has to line up after it. Each cell
    // brings a space on both sides, which together make the two-space gap between columns.
    for (size_t i = 0; i + 1 < line.size(); ++i) text += " " + Padded(line[i], widths[i]) + " ";
    text += " " + line.back();
    while (text.ends_with(' ')) text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

}  // namespace

std::string ShellWord(const std::string& word) {
  // An empty word is not plain: left bare it would vanish from the command, so it goes on to be
  // quoted as ''. The cast is needed because isalnum is undefined for negative char values.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_-./:=@%+,").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  if (EscapeControls(word) == word) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  // Inside $'...' a backslash does escape a quote, so \' is enough here.
  for (const char c : EscapeBytes(word)) quoted += c == '\'' ? std::string("\\'") : std::string(1, c);
  return quoted + "'";
}

std::string StationLinkName(const CliLinkChoice& link) { return LinkShortName(link.link); }

std::string StationLinkText(const LinkSettings& link) {
  const std::string host_port = link.remote_address + ":" + std::to_string(link.remote_port);
  switch (link.type) {
    case ConnectionType::kTcp:
      return "TCP " + host_port;
    case ConnectionType::kUdp:
      return "UDP " + host_port;
    case ConnectionType::kSerial:
    case ConnectionType::kNone:
      break;
  }
  const std::string label = LinkLabel(link);
  // A label that is a bare device path does not show what kind of link it is, so "serial" is put
  // before it; other labels stand as they are.
  return label.starts_with('/') ? "serial " + label : label;
}

int StationExitStatus(const std::vector<int>& statuses, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  bool error = false;
  bool no_answer = false;
  // An error outweighs a missing answer, wherever it stands in the list: 0, 3, 1 gives 1, and 0,
  // 3, 0 gives 3. Any status that is neither completed nor timeout counts as an error. An empty
  // list counts as completed.
  for (const int status : statuses) {
    if (status == kExitTimeout) {
      no_answer = true;
    } else if (status != kExitCompleted) {
      error = true;
    }
  }
  if (error) return kExitRunError;
  return no_answer ? kExitTimeout : kExitCompleted;
}

TaggedOutput::TaggedOutput(const std::string& name, const CliOutputSettings& settings, ProgressBlock* block,
                           std::size_t row)
    : out_buffer_(std::make_unique<TaggedLines>(std::cout, name, settings.json)),
      err_buffer_(std::make_unique<TaggedLines>(std::cerr, name, false)),
      out_(std::make_unique<std::ostream>(out_buffer_.get())),
      err_(std::make_unique<std::ostream>(err_buffer_.get())) {
  // Changed on a copy, because the caller's settings serve the other links too.
  CliOutputSettings tagged = settings;
  tagged.progress_width = nullptr;  // the block draws the lines, not each run alone
  tagged.progress_block = block;
  tagged.progress_row = row;
  tagged.link_name = name;
  tagged.compact = true;
  // Made last, on streams that already exist. The members are declared in the same order, so
  // destruction runs backwards: the output goes first, then the streams, then the buffers they
  // write through.
  output_ = std::make_unique<CliOutput>(*out_, *err_, tagged);
}

TaggedOutput::~TaggedOutput() = default;

int PrintStationEnd(const std::vector<StationRow>& rows, CliOutput& output, bool interrupted,
                    int64_t elapsed_ms, const std::vector<std::string>& arguments,
                    const StationTotals* totals) {
  std::vector<int> statuses;
  std::vector<LinkOption> rerun;
  QJsonArray runs;
  std::cerr << std::flush;
  for (const StationRow& row : rows) {
    statuses.push_back(row.status);
    // Only links that did not complete are collected, and none in a watch, which leaves the
    // command empty and drops it from both forms of output.
    if (row.status != kExitCompleted && !totals)
      rerun.push_back(LinkOptionOf(row.link.link, row.link.local_port_given));
    runs.append(RunObject(row));
  }
  const int exit_status = StationExitStatus(statuses, interrupted);
  const std::string rerun_command = RerunCommand(arguments, rerun);
  if (output.Json()) {
    JsonFields station{
        {"runs", runs}, {"exit", exit_status}, {"elapsed_ms", static_cast<qint64>(elapsed_ms)}};
    // The field is left out, not sent empty, when there is nothing to rerun.
    if (!rerun_command.empty()) station.emplace_back("rerun", JsonText(rerun_command));
    output.Event("station", station);
    JsonFields done{{"result", JsonText(StationResult(exit_status))},
                    {"devices", static_cast<qint64>(rows.size())},
                    {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
                    {"exit", exit_status}};
    // A watch's own fields are appended after the common ones, so those keep their places.
    if (totals) done.insert(done.end(), totals->fields.begin(), totals->fields.end());
    output.Event("done", done);
    return exit_status;
  }
  std::vector<std::string> lines{"", "Station: " + std::to_string(rows.size()) + " devices"};
  for (const std::string& line : TableLines(rows)) lines.push_back(line);
  lines.push_back("Elapsed: " + ElapsedText(elapsed_ms));
  if (totals) lines.push_back("Units: " + totals->text);
  if (!rerun_command.empty()) {
    lines.emplace_back("Rerun the devices that did not complete:");
    lines.push_back("  " + rerun_command);
  }
  output.PrintLines(lines);
  return exit_status;
}

}  // namespace orbex
