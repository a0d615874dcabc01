/*
 * Runs the same update over several links at once and reports each link's fate. RunStation builds
 * one Member per link, wiring a tagging stream buffer, an output and a runner together, then
 * starts them all and enters the event loop. Each runner's end callback stores its status and
 * counts down a shared total, and the last one leaves the loop. A stop signal is passed to every
 * run that has not ended. Afterwards the members are walked in link order to print the summary,
 * work out one exit status and build the rerun command.
 */
#include "cli/StationRunner.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>

#include "cli/CliRunner.h"
#include "cli/ConsoleText.h"
#include "cli/ProgressBlock.h"
#include "cli/StopSignals.h"
#include "hex/IntelHex.h"

namespace orbex {

namespace {

// Writes to `target`, marking each line as one device's: "[NAME] " before a plain line, a "link"
// field first in a JSON object.
class TaggedLines : public std::streambuf {
 public:
  // No put area is ever set, so each character written arrives in overflow() and line starts can
  // be seen there.
  TaggedLines(std::ostream& target, std::string name, bool json)
      : target_(target), name_(std::move(name)), json_(json) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (at_line_start_) {
      if (json_ && c == '{') {
        // Serialising a one-element array lets Qt do the JSON quoting and escaping of the name;
        // cutting the first and last byte removes the brackets. For ttyUSB0, a line {"event":"x"}
        // comes out as {"link":"ttyUSB0","event":"x"}.
        const QByteArray name =
            QJsonDocument(QJsonArray{QString::fromStdString(name_)}).toJson(QJsonDocument::Compact);
        // ["NAME"] -> "NAME"
        target_ << "{\"link\":" << name.mid(1, name.size() - 2).toStdString() << ',';
        at_line_start_ = false;
        return c;
      }
      if (!json_) target_ << '[' << name_ << "] ";
    }
    // In JSON mode a line that does not open with a brace passes through unmarked.
    target_.put(static_cast<char>(c));
    at_line_start_ = c == '\n';
    return c;
  }
  int sync() override {
    target_.flush();
    return 0;
  }

 private:
  std::ostream& target_;
  std::string name_;
  bool json_;
  bool at_line_start_ = true;
};

// Everything one link needs for its run. Members are destroyed in reverse order, so the order here
// matters: the runner goes before the output it writes to, the output before its streams, and the
// streams before their buffers.
struct Member {
  std::string name;
  CliLinkChoice link;
  std::unique_ptr<TaggedLines> out_buffer;
  std::unique_ptr<TaggedLines> err_buffer;
  std::unique_ptr<std::ostream> out;
  std::unique_ptr<std::ostream> err;
  std::unique_ptr<CliOutput> output;
  std::unique_ptr<CliRunner> runner;
  // Empty while the run is going; this is how the signal callback and the start loop tell an ended
  // run from a live one.
  std::optional<int> status;
  std::chrono::steady_clock::time_point started;
  int64_t elapsed_ms = 0;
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

// A word for the shell, quoted.
std::string Quoted(const std::string& word) {
  // Nothing is special inside single quotes except the quote itself, so each one closes the
  // string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command line again without its link options, for the links to rerun.
std::vector<std::string> WithoutLinks(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  // Index 0 is the program's name, which the rerun command puts back itself.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    bool dropped = false;
    for (const char* option : {"--port", "--tcp", "--udp", "--local-port"}) {
      if (a == option) {
        // Both spellings are handled: "--tcp host:1" drops two words, "--tcp=host:1" drops one.
        // Moving past the end here is harmless, since the outer loop then stops.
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

}  // namespace

std::string StationLinkName(const CliLinkChoice& link) {
  switch (link.kind) {
    case CliLink::kSerial:
      // Five characters are "/dev/", so "/dev/ttyUSB0" gives "ttyUSB0"; a name without that prefix
      // is kept whole.
      return link.port.starts_with("/dev/") ? link.port.substr(5) : link.port;
    case CliLink::kTcp:
    case CliLink::kUdp:
      return link.host + ":" + std::to_string(link.remote_port);
    case CliLink::kSaved:
      break;
  }
  return "saved";
}

int StationExitStatus(const std::vector<int>& statuses, bool interrupted) {
  // Interruption outranks every status. After it an error outranks a silent device, so one timeout
  // and one error give kExitRunError. An empty list counts as completed.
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

int RunStation(const CliOptions& options, const CliOutputSettings& settings,
               const std::vector<std::string>& arguments) {
  // Declared first: the runs' outputs draw on it until they are destroyed.
  std::unique_ptr<ProgressBlock> block;
  // Held by pointer so that a Member keeps its address while the vector grows; the end callbacks
  // store that address.
  std::vector<std::unique_ptr<Member>> members;
  for (const CliLinkChoice& link : options.links) {
    auto m = std::make_unique<Member>();
    m->link = link;
    m->name = StationLinkName(link);
    // Two links of one name would be told apart by their place.
    for (const auto& other : members)
      if (other->name == m->name) m->name += "#" + std::to_string(members.size() + 1);
    members.push_back(std::move(m));
  }

  // On a terminal, plain output gets a line per device at its foot, redrawn in place.
  if (settings.progress_width && !settings.json && !settings.quiet) {
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m->name);
    block = std::make_unique<ProgressBlock>(std::cerr, names, settings.progress_width, settings.terminal_rows);
  }

  size_t running = 0;
  bool interrupted = false;
  for (size_t index = 0; index < members.size(); ++index) {
    Member* m = members[index].get();
    // Each runner gets its own copy of the options, narrowed to a single link; everything else is
    // shared by all runs.
    CliOptions one = options;
    one.links = {m->link};
    UseLink(one, m->link);
    CliOutputSettings tagged = settings;
    tagged.progress_width = nullptr;  // the block draws the lines, not each run alone
    tagged.progress_block = block.get();
    // Rows follow the order in which the names were given to the block, which is the members'
    // order.
    tagged.progress_row = index;
    tagged.log_tag = "[" + m->name + "] ";
    m->out_buffer = std::make_unique<TaggedLines>(std::cout, m->name, settings.json);
    // Error lines get the plain "[NAME] " prefix even when standard output carries JSON.
    m->err_buffer = std::make_unique<TaggedLines>(std::cerr, m->name, false);
    m->out = std::make_unique<std::ostream>(m->out_buffer.get());
    m->err = std::make_unique<std::ostream>(m->err_buffer.get());
    m->output = std::make_unique<CliOutput>(*m->out, *m->err, tagged);
    if (!options.log_file.empty()) {
      std::string error;
      if (!m->output->OpenLog(options.log_file, error)) {
        std::cerr << kCliName << ": " << error << '\n';
        // No run has been started at this point, so returning leaves no device half way through an
        // update.
        return kExitBadOptions;
      }
    }
    m->runner = std::make_unique<CliRunner>(one, *m->output);
    // Signals are taken once for the whole station, by the StopSignals below, and handed to the
    // runs from there.
    m->runner->handles_signals = false;
    m->runner->on_end = [member = m, &running](int status) {
      member->status = status;
      member->elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - member->started)
                               .count();
      // The last run to end leaves the event loop; earlier ones only lower the count.
      if (--running == 0) QCoreApplication::exit(0);
    };
  }
  StopSignals stop_signals([&](int signal) {
    // Remembered apart from the runs' own statuses, so the station reports an interruption even if
    // a run still manages to complete.
    interrupted = true;
    for (auto& m : members)
      if (!m->status) m->runner->Interrupt(signal);
  });

  const auto started = std::chrono::steady_clock::now();
  // Set to the full count before the first start, because a run may end inside Start() and call
  // on_end. Counting up one at a time would let the first such run reach zero while others still
  // wait to start.
  running = members.size();
  for (auto& m : members) {
    m->started = std::chrono::steady_clock::now();
    // A run that ended inside Start() may already have been counted by on_end; the check on
    // m->status keeps it from being subtracted twice.
    if (const std::optional<int> status = m->runner->Start(); status && !m->status) {
      m->status = *status;
      --running;
    }
  }
  // When every run ended while starting, nothing would be left to call exit(), and an exit() made
  // before exec() has no effect, so the loop must not be entered.
  if (running > 0) QCoreApplication::exec();

  if (block) block->Close();

  // The end of the station: a row per device, and how to rerun the failed ones.
  std::vector<int> statuses;
  std::vector<std::string> rerun;
  QJsonArray runs;
  std::cout << std::flush;
  std::cerr << std::flush;
  if (!settings.json) std::cout << "\nStation: " << members.size() << " devices\n";
  char row[256];
  if (!settings.json) {
    std::snprintf(row, sizeof row, "  %-24s %-6s %-10s %-10s %s\n", "LINK", "DEVICE", "RESULT", "ELAPSED",
                  "ERROR");
    std::cout << row;
  }
  for (auto& m : members) {
    // A run without a status when the loop ends, for instance because something else quit the
    // application, is counted as an error.
    const int status = m->status.value_or(kExitRunError);
    statuses.push_back(status);
    const std::optional<RunOutcome>& outcome = m->runner->Outcome();
    // Zero stands for a device that was not identified and is shown as "-".
    const int32_t device = outcome ? outcome->device_id : 0;
    const std::string device_text = device != 0 ? hex::WordToHex(static_cast<uint16_t>(device)) : "-";
    const std::string error = outcome ? outcome->error.text : "";
    // Timeouts and interrupted runs are rerun as well, not just errors.
    if (status != kExitCompleted) rerun.push_back(m->link.option);
    if (settings.json) {
      runs.append(QJsonObject{{"link", QString::fromStdString(m->name)},
                              {"device", QString::fromStdString(device_text)},
                              {"result", QString::fromStdString(ResultName(status))},
                              {"exit", status},
                              {"elapsed_ms", static_cast<qint64>(m->elapsed_ms)},
                              {"error", QString::fromStdString(error)}});
    } else {
      std::snprintf(row, sizeof row, "  %-24s %-6s %-10s %-10s %s\n", m->name.c_str(), device_text.c_str(),
                    ResultName(status).c_str(), ElapsedText(m->elapsed_ms).c_str(), error.c_str());
      std::cout << row;
    }
  }
  const int exit_status = StationExitStatus(statuses, interrupted);
  const int64_t elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  std::string rerun_command;
  if (!rerun.empty()) {
    rerun_command = std::string(kCliName);
    // The original arguments come first, stripped of all links, then only the options of the links
    // that did not complete. With links A and B and only B failing, A is gone from the command.
    for (const std::string& a : WithoutLinks(arguments)) rerun_command += " " + Quoted(a);
    for (const std::string& option : rerun) rerun_command += " " + Quoted(option);
  }
  if (settings.json) {
    QJsonObject station{{"event", "station"},
                        {"runs", runs},
                        {"exit", exit_status},
                        {"elapsed_ms", static_cast<qint64>(elapsed_ms)}};
    // The "rerun" key is left out when every run completed.
    if (!rerun_command.empty()) station.insert("rerun", QString::fromStdString(rerun_command));
    // Written straight to std::cout rather than through a TaggedLines, so this closing event
    // carries no "link" field of its own.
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
