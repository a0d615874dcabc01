/*
 * Reports a run, a package check, a seal or a port list as JSON events, plain lines and log
 * entries, as the flags in settings_ ask. BeginRun stores the header and start time that the
 * closing methods read, so it comes before them; Device and Component then gather the device id
 * and the ended components for the summary. JSON goes through Event and plain lines through
 * PrintLines or WriteOut, while errors, hints and warnings also go to err_. Done and CheckSummary
 * end the log with its footer.
 */
#include "cli/CliOutput.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include "cli/CliOptions.h"
#include "cli/EventNames.h"

namespace orbex {

// These words go into the JSON events, and Summary compares its result with "completed", so a
// changed word changes both. The return after the switch covers a value outside the enum.
std::string ResultName(CliResult result) {
  switch (result) {
    case CliResult::kCompleted:
      return "completed";
    case CliResult::kError:
      return "error";
    case CliResult::kTimeout:
      return "timeout";
    case CliResult::kStopped:
      return "stopped";
  }
  return "error";
}

std::string ModeText(const RunHeader& header) {
  return RunModeText(header.ReadId(), header.manual, header.left_out, header.action == "check");
}

// Works from the exit status, not the CliResult, and 1, 2 and 4 all give "error". A status not
// listed counts as stopped, such as 143, which is 128 + 15 for SIGTERM.
std::string ExitResultText(int exit_status) {
  switch (exit_status) {
    case kExitCompleted:
      return "completed";
    case kExitTimeout:
      return "no answer";
    case kExitRunError:
    case kExitCheckProblems:
    case kExitBadOptions:
      return "error";
    default:
      return "stopped";  // 130, or 128 + the signal that stopped it
  }
}

// The two streams are held by reference, since an ostream cannot be copied, and must outlive this
// object.
CliOutput::CliOutput(std::ostream& out, std::ostream& err, const CliOutputSettings& settings)
    : out_(out), err_(err), settings_(settings) {}

CliOutput::~CliOutput() { ClearProgressLine(); }

// Only JSON has a start line. Its fields come from the arguments, not from header_, so BeginRun
// need not have run.
void CliOutput::Start(const RunHeader& header, const std::vector<StartLink>& links) {
  if (!settings_.json) return;
  QJsonArray left_out;
  for (const std::string& part : header.left_out) left_out.append(JsonText(part));
  QJsonArray link_list;
  for (const StartLink& link : links)
    link_list.append(QJsonObject{{"link", JsonText(link.name)}, {"connection", JsonText(link.connection)}});
  Event("start", {{"schema", kEventSchema},
                  {"version", JsonText(header.version)},
                  {"package", JsonText(header.package)},
                  {"script", JsonText(header.script)},
                  {"action", JsonText(header.action)},
                  {"mode", header.manual ? "manual" : "auto"},
                  {"left_out", left_out},
                  {"seal", SealObject(header.seal)},
                  {"links", link_list}});
}

// The caller passes the start, so the elapsed time can include work done before this call. The
// header is kept because Summary and CheckSummary take the link or the seal from it.
void CliOutput::BeginRun(const RunHeader& header, std::chrono::steady_clock::time_point began) {
  header_ = header;
  started_ = began;
  const std::string kind = header.ReadId()            ? "Read Id"
                           : header.action == "check" ? "Package check"
                                                      : "Update";
  for (const auto& [entry, text] :
       RunLogHeaderEntries({kind, header.version, header.package, header.script, header.link,
                            ModeText(header), SealLogText(header.seal)}))
    Log(entry, text);
}

int64_t CliOutput::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
      .count();
}

// Counts from the start of the command and stamps the events, while ElapsedMs counts from the
// start of this run. Both use the steady clock, which a change of the system time does not move.
int64_t CliOutput::CommandMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               settings_.command_started)
      .count();
}

void CliOutput::LogFooter(const RunLogFooter& footer) { Log("end", RunLogFooterText(footer)); }

void CliOutput::Event(std::string_view event, const JsonFields& fields) {
  // Progress gets its flush before the line of another event goes out. A progress event skips
  // this, so a flush may itself write one through Event without calling itself again.
  if (event != "progress") FlushProgress(false);
  WriteOut(JsonEventLine(event, CommandMs(), settings_.link_name, fields) + '\n');
}

void CliOutput::PrintLines(const std::vector<std::string>& lines) {
  std::string text;
  // Escaped before the line end is added, so the line end written here stays real. The lines go
  // out in one write, and the progress line is drawn again after them.
  for (const std::string& line : lines) text += EscapeControls(line) + '\n';
  WriteOut(text);
  DrawProgressLine(true);
}

void CliOutput::WriteErr(const std::string& text) {
  // The progress line has to go first, or the message would be written onto it. `text` is not
  // escaped here, because RunError puts a line end of its own in it; callers escape the parts they
  // insert.
  ClearProgressLine();
  err_ << text << '\n' << std::flush;
  RestoreProgressBlock();
}

void CliOutput::Status(const std::string& text) {
  Log("status", text);
  // Logged and kept even when quiet, which only silences what follows.
  last_status_ = text;
  waiting_.clear();
  if (settings_.quiet) return;
  if (settings_.json) {
    Event("status", {{"text", JsonText(text)}});
  } else if (ShowsCourse()) {
    PrintLines({text});
  } else {
    DrawProgressLine(true);
  }
}

void CliOutput::Device(int32_t id) {
  // Kept for Summary, EndLine and Done, also when nothing is printed.
  device_id_ = id;
  waiting_.clear();
  const std::string text = DeviceIdText(id);
  Log("device", text);
  if (settings_.json && !settings_.quiet) Event("device", {{"id", JsonText(text)}});
}

void CliOutput::Component(const ComponentReport& report) {
  const bool ended = report.phase == ComponentPhase::kEnded;
  waiting_.clear();
  if (ended) {
    current_.reset();
  } else {
    current_ = report;
  }
  // An ended component that IsReportedComponent accepts gets a log entry and a place in the
  // summary, also when quiet. Unless quiet, JSON has an event for each report, whatever its phase.
  const bool own_line = ended && IsReportedComponent(report);
  if (own_line) {
    ended_.push_back(report);
    Log("component", ComponentLine(report));
  }
  if (settings_.quiet) return;
  if (settings_.json) {
    Event("component", ComponentFields(report));
  } else if (own_line && ShowsCourse()) {
    PrintLines({ComponentLine(report)});
  } else {
    DrawProgressLine(report.phase == ComponentPhase::kStarted || ended);
  }
}

void CliOutput::Identity(const DeviceIdentity& identity) {
  const std::vector<std::string> lines = IdentityLines(identity);
  for (const std::string& line : lines) Log("identity", line);
  // JSON comes before the quiet test here, so the identity event is written even with quiet on,
  // unlike those of Status and Component.
  if (settings_.json) {
    QJsonObject versions;
    for (const auto& [command, version] : identity.versions)
      versions.insert(JsonText(command), JsonText(version));
    QJsonObject identities;
    for (const auto& [part, value] : identity.identities) identities.insert(JsonText(part), JsonText(value));
    Event("identity", {{"device", JsonDeviceId(identity.device_id)},
                       {"boot_checksum", JsonText(identity.boot_checksum)},
                       {"versions", versions},
                       {"identities", identities}});
    return;
  }
  if (settings_.quiet) return;
  if (!ShowsCourse()) {
    PrintLines({IdentityLine(identity)});
    return;
  }
  std::vector<std::string> block{""};
  block.insert(block.end(), lines.begin(), lines.end());
  PrintLines(block);
}

void CliOutput::Sent(std::string_view bytes) { Exchange("sent", bytes); }
void CliOutput::Received(std::string_view bytes) { Exchange("received", bytes); }

void CliOutput::Exchange(std::string_view direction, std::string_view bytes) {
  // Without verbose an exchange does not reach the log either.
  if (!settings_.verbose) return;
  const std::string escaped = EscapeBytes(bytes);
  Log(direction, escaped);
  if (settings_.json) {
    Event("exchange", {{"direction", JsonText(direction)}, {"data", JsonText(escaped)}});
    return;
  }
  PrintLines({(direction == "sent" ? "> " : "< ") + escaped});
}

void CliOutput::Dropped(const std::string& sender, std::size_t bytes) {
  if (!settings_.verbose) return;
  const std::string text = std::to_string(bytes) + " bytes from " + sender + ", not the device";
  Log("dropped", text);
  if (settings_.json) {
    Event("dropped", {{"sender", JsonText(sender)}, {"bytes", static_cast<qint64>(bytes)}});
    return;
  }
  PrintLines({"x dropped " + text});
}

void CliOutput::RunError(std::string_view code, const std::string& text, const std::string& file) {
  Log("error", text + " (" + file + ")");
  // In JSON mode the error goes out twice, as an event and as text on err_; quiet is not asked for
  // either.
  if (settings_.json)
    Event("error", {{"code", JsonText(code)}, {"text", JsonText(text)}, {"file", JsonText(file)}});
  WriteErr("Error: " + EscapeControls(text) + "\nScript: " + EscapeControls(file));
}

void CliOutput::Hint(const std::string& text) {
  Log("hint", text);
  if (settings_.json) Event("hint", {{"text", JsonText(text)}});
  WriteErr("Hint: " + EscapeControls(text));
}

void CliOutput::Warning(std::string_view code, const std::string& text) {
  Log("warning", text);
  if (settings_.json) Event("warning", {{"code", JsonText(code)}, {"text", JsonText(text)}});
  WriteErr("Warning: " + EscapeControls(text));
}

void CliOutput::Summary(const std::string& result, int64_t elapsed_ms) {
  if (settings_.json) {
    QJsonArray components;
    for (const ComponentReport& report : ended_) components.append(ComponentSummaryObject(report));
    Event("summary", {{"result", JsonText(result)},
                      {"device", JsonDeviceId(device_id_)},
                      {"connection", JsonText(header_.link)},
                      {"seal", SealObject(header_.seal)},
                      {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
                      {"components", components}});
    return;
  }
  std::vector<std::string> lines{""};
  const std::vector<std::string> table =
      SummaryLines({result, device_id_, header_.link, header_.seal.text, elapsed_ms, ended_});
  lines.insert(lines.end(), table.begin(), table.end());
  if (header_.ReadId() && result == "completed") lines.emplace_back("Read Id completed");
  PrintLines(lines);
}

void CliOutput::EndLine(const RunEnding& ending, int64_t elapsed_ms) {
  PrintLines({ExitResultText(ending.exit_status) + ", device " + DeviceIdText(device_id_) + ", " +
              ElapsedText(elapsed_ms)});
}

void CliOutput::Done(const RunEnding& ending) {
  // Read once, so the progress row, the summary, the done event and the log footer all show the
  // same time.
  const int64_t elapsed_ms = ElapsedMs();
  const std::string result = ResultName(ending.result);
  ended_run_ = true;
  if (settings_.progress_block)
    settings_.progress_block->SetLine(settings_.progress_row, result + ", " + ElapsedText(elapsed_ms));
  ClearProgressLine();
  if (settings_.json) {
    // Comes before the summary, so progress flushed here stands ahead of the closing events, of
    // which done is the last.
    FlushProgress(true);
    Summary(result, elapsed_ms);
    Event("done", {{"result", JsonText(result)},
                   {"device", JsonDeviceId(device_id_)},
                   {"partly_programmed", ending.partly_programmed},
                   {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
                   {"exit", ending.exit_status}});
  } else if (ShowsCourse()) {
    Summary(result, elapsed_ms);
  } else if (!settings_.quiet) {
    EndLine(ending, elapsed_ms);
  }
  if (ending.result == CliResult::kStopped) WriteErr("Interrupted: the run was stopped.");
  RestoreProgressBlock();
  LogFooter({result, device_id_, ending.partly_programmed, ending.exit_status, elapsed_ms});
}

void CliOutput::Problem(const std::string& file, int line, const std::string& message) {
  const std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
  Log("problem", where + ": " + message);
  if (settings_.json) {
    Event("problem", {{"file", JsonText(file)}, {"line", line}, {"text", JsonText(message)}});
    return;
  }
  PrintLines({where + ": " + message});
}

void CliOutput::CheckSummary(const std::string& text, bool clean, int exit_status) {
  const int64_t elapsed_ms = ElapsedMs();
  const std::string result = clean ? "clean" : "problems";
  Log("check", text);
  if (settings_.json) {
    Event("done", {{"result", JsonText(result)},
                   {"text", JsonText(text)},
                   {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
                   {"exit", exit_status}});
  } else {
    WriteOut("Seal: " + EscapeControls(header_.seal.text) + '\n' + text + '\n');
  }
  // A check has no device, so the footer gets no id and false for partly programmed.
  LogFooter({result, std::nullopt, false, exit_status, elapsed_ms});
}

void CliOutput::Sealed(const std::string& manifest, std::size_t files) {
  if (settings_.json) {
    Event("sealed", {{"manifest", JsonText(manifest)}, {"files", static_cast<qint64>(files)}});
    return;
  }
  if (settings_.quiet) return;
  WriteOut(EscapeControls(manifest) + " written: " + std::to_string(files) +
           (files == 1 ? " file" : " files") + " listed. Sign it: minisign -Sm " + EscapeControls(manifest) +
           '\n');
}

void CliOutput::SerialPort(const std::string& path, const std::string& com_names) {
  if (settings_.json) {
    Event("port", {{"path", JsonText(path)}, {"com", JsonText(com_names)}});
    return;
  }
  // A port without COM names shows its path alone; JSON then carries an empty "com".
  WriteOut(EscapeControls(com_names.empty() ? path : path + "  " + com_names) + '\n');
}

}  // namespace orbex
