#include "cli/StationOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>

#include "cli/ConsoleText.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

// A text as a JSON string (EscapeNonUtf8).
QString JsonText(const std::string& text) { return QString::fromStdString(EscapeNonUtf8(text)); }

// Writes to `target`, marking each line as one device's: "[NAME] " before a plain line, a "link"
// field first in a JSON object.
class TaggedLines : public std::streambuf {
 public:
  TaggedLines(std::ostream& target, std::string name, bool json)
      : target_(target), name_(std::move(name)), json_(json) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (at_line_start_) {
      if (json_ && c == '{') {
        const QByteArray name = QJsonDocument(QJsonArray{JsonText(name_)}).toJson(QJsonDocument::Compact);
        // ["NAME"] -> "NAME"
        target_ << "{\"link\":" << name.mid(1, name.size() - 2).toStdString() << ',';
        at_line_start_ = false;
        return c;
      }
      if (!json_) target_ << '[' << name_ << "] ";
    }
    target_.put(static_cast<char>(c));
    at_line_start_ = c == '\n';
    return c;
  }
  int sync() override { return target_.flush() ? 0 : -1; }

 private:
  std::ostream& target_;
  std::string name_;
  bool json_;
  bool at_line_start_ = true;
};

std::string ResultName(int status) {
  switch (status) {
    case kExitCompleted:
      return "completed";
    case kExitTimeout:
      return "no answer";
    case kExitInterrupted:
      return "stopped";
    default:
      return "error";
  }
}

// The command line again without its link options, for the links to rerun.
std::vector<std::string> WithoutLinks(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    bool dropped = false;
    for (const char* option : {"--port", "--tcp", "--udp", "--local-port"}) {
      if (a == option) {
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

// The command line that runs the program again over the links `rerun` only; empty without any.
std::string RerunCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& rerun) {
  if (rerun.empty()) return {};
  std::string command(kCliName);
  for (const std::string& a : WithoutLinks(arguments)) command += " " + ShellWord(a);
  for (const std::string& option : rerun) command += " " + ShellWord(option);
  return command;
}

}  // namespace

std::string ShellWord(const std::string& word) {
  if (EscapeControls(word) == word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (const char c : EscapeBytes(word)) quoted += c == '\'' ? std::string("\\'") : std::string(1, c);
  return quoted + "'";
}

std::string StationLinkName(const CliLinkChoice& link) { return LinkShortName(link.link); }

int StationExitStatus(const std::vector<int>& statuses, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  bool error = false;
  bool no_answer = false;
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
  CliOutputSettings tagged = settings;
  tagged.progress_width = nullptr;  // the block draws the lines, not each run alone
  tagged.progress_block = block;
  tagged.progress_row = row;
  tagged.log_tag = "[" + name + "] ";
  output_ = std::make_unique<CliOutput>(*out_, *err_, tagged);
}

TaggedOutput::~TaggedOutput() = default;

int PrintStationEnd(const std::vector<StationRow>& rows, bool json, bool interrupted, int64_t elapsed_ms,
                    const std::vector<std::string>& arguments) {
  std::vector<int> statuses;
  std::vector<std::string> rerun;
  QJsonArray runs;
  std::cout << std::flush;
  std::cerr << std::flush;
  if (!json) std::cout << "\nStation: " << rows.size() << " devices\n";
  char row[256];
  if (!json) {
    std::snprintf(row, sizeof row, "  %-24s %-6s %-10s %-10s %s\n", "LINK", "DEVICE", "RESULT", "ELAPSED",
                  "ERROR");
    std::cout << row;
  }
  for (const StationRow& m : rows) {
    statuses.push_back(m.status);
    const int32_t device = m.outcome ? m.outcome->device_id : 0;
    const std::string device_text = device != 0 ? hex::WordToHex(static_cast<uint16_t>(device)) : "-";
    const std::string error = m.outcome ? m.outcome->error.text : "";
    if (m.status != kExitCompleted) {
      const LinkOption option = LinkOptionOf(m.link.link, m.link.local_port_given);
      rerun.push_back(option.name + "=" + option.value);
    }
    if (json) {
      runs.append(QJsonObject{{"link", JsonText(m.name)},
                              {"device", JsonText(device_text)},
                              {"result", JsonText(ResultName(m.status))},
                              {"exit", m.status},
                              {"elapsed_ms", static_cast<qint64>(m.elapsed_ms)},
                              {"error", JsonText(error)}});
    } else {
      std::snprintf(row, sizeof row, "  %-24s %-6s %-10s %-10s %s\n", m.name.c_str(), device_text.c_str(),
                    ResultName(m.status).c_str(), ElapsedText(m.elapsed_ms).c_str(),
                    EscapeControls(error).c_str());
      std::cout << row;
    }
  }
  const int exit_status = StationExitStatus(statuses, interrupted);
  const std::string rerun_command = RerunCommand(arguments, rerun);
  if (json) {
    QJsonObject station{{"event", "station"},
                        {"runs", runs},
                        {"exit", exit_status},
                        {"elapsed_ms", static_cast<qint64>(elapsed_ms)}};
    if (!rerun_command.empty()) station.insert("rerun", JsonText(rerun_command));
    std::cout << QJsonDocument(station).toJson(QJsonDocument::Compact).toStdString() << '\n';
  } else {
    std::cout << "Elapsed: " << ElapsedText(elapsed_ms) << '\n';
    if (!rerun_command.empty())
      std::cout << "Rerun the devices that did not complete:\n  " << rerun_command << '\n';
  }
  std::cout << std::flush;
  return exit_status;
}

}  // namespace orbex
