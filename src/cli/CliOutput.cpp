#include "cli/CliOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orbex {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// A text as a JSON string: bytes that are no UTF-8 as \xNN (EscapeNonUtf8), not lost to U+FFFD.
QString Text(std::string_view text) {
  const std::string utf8 = EscapeNonUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string_view ResultName(CliResult result) {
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

// A value as JSON text: the one element of an array, without the brackets.
std::string JsonText(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

// The rate to a tenth, so that events do not carry noise digits.
double Tenths(double value) { return static_cast<double>(static_cast<int64_t>(value * 10.0 + 0.5)) / 10.0; }

// A device ID for machines: empty when the device reported none.
QString JsonDeviceId(int32_t id) { return id == 0 ? QString() : Text(DeviceIdText(id)); }

QJsonObject ComponentObject(const ComponentReport& report) {
  return {{"kind", Text(ComponentKindName(report.kind))},
          {"card", Text(report.card)},
          {"name", Text(report.name)},
          {"result", Text(ComponentResultName(report.result))},
          {"detail", Text(report.detail)}};
}

// The seal's state for machines: {"state":"sealed","text":"Sealed by ..."}.
QJsonObject SealObject(const SealReport& seal) {
  return {{"state", Text(SealStateName(seal.state))}, {"text", Text(seal.text)}};
}

}  // namespace

CliOutput::CliOutput(std::ostream& out, std::ostream& err, const CliOutputSettings& settings)
    : out_(out), err_(err), settings_(settings) {}

CliOutput::~CliOutput() { ClearProgressLine(); }

void CliOutput::BeginRun(const RunHeader& header, std::chrono::steady_clock::time_point began) {
  header_ = header;
  started_ = began;
  Log("start", header.version);
  Log("package", header.package);
  Log("script", header.script);
  if (!header.link.empty()) Log("link", header.link);
  Log("mode", header.mode);
  Log("seal", header.seal.text);
  if (settings_.json)
    Json({{"event", "start"},
          {"version", Text(header.version)},
          {"package", Text(header.package)},
          {"script", Text(header.script)},
          {"link", Text(header.link)},
          {"mode", Text(header.mode)},
          {"seal", SealObject(header.seal)}});
}

int64_t CliOutput::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
      .count();
}

void CliOutput::LogFooter(std::string_view result, int exit_status, int64_t elapsed_ms) {
  Log("end",
      std::string(result) + ", exit status " + std::to_string(exit_status) + ", " + ElapsedText(elapsed_ms));
}

void CliOutput::PrintLines(const std::vector<std::string>& lines) {
  ClearProgressLine();
  std::string text;
  for (const std::string& line : lines) text += EscapeControls(line) + '\n';
  WriteOut(text);
  DrawProgressLine(true);
}

void CliOutput::Json(std::initializer_list<std::pair<QString, QJsonValue>> fields) {
  ClearProgressLine();
  // A QJsonObject sorts its keys; the line is put together field by field to keep "event" first.
  std::string line = "{";
  for (const auto& [key, value] : fields) {
    if (line.size() > 1) line += ',';
    line += JsonText(key) + ':' + JsonText(value);
  }
  WriteOut(line + "}\n");
}

void CliOutput::Status(const std::string& text) {
  Log("status", text);
  last_status_ = text;
  if (settings_.quiet) return;
  if (settings_.json) {
    Json({{"event", "status"}, {"text", Text(text)}});
    return;
  }
  ClearProgressLine();
  WriteOut(EscapeControls(text) + '\n');
  DrawProgressLine(true);
}

void CliOutput::Progress(int bar, int32_t position, int32_t max) {
  if (bar < 1 || bar > 3) return;
  position_[bar - 1] = position;
  max_[bar - 1] = max;
  if (settings_.quiet) return;
  if (settings_.json) Json({{"event", "progress"}, {"bar", bar}, {"position", position}, {"max", max}});
  DrawProgressLine(false);
}

void CliOutput::Device(int32_t id) {
  device_id_ = id;
  const std::string text = DeviceIdText(id);
  Log("device", text);
  if (settings_.json && !settings_.quiet) Json({{"event", "device"}, {"id", Text(text)}});
}

void CliOutput::Component(const ComponentReport& report) {
  const bool ended = report.phase == ComponentPhase::kEnded;
  if (ended) {
    current_.reset();
  } else {
    current_ = report;
  }
  const bool own_line = ended && IsReportedComponent(report);
  if (own_line) {
    ended_.push_back(report);
    Log("component", ComponentLine(report));
  }
  if (settings_.quiet) return;
  if (settings_.json) {
    Json({{"event", "component"},
          {"phase", Text(ComponentPhaseName(report.phase))},
          {"kind", Text(ComponentKindName(report.kind))},
          {"card", Text(report.card)},
          {"name", Text(report.name)},
          {"file", Text(report.file)},
          {"line", Text(report.line)},
          {"bytes_total", static_cast<qint64>(report.bytes_total)},
          {"bytes_done", static_cast<qint64>(report.bytes_done)},
          {"steps_total", report.steps_total},
          {"steps_done", report.steps_done},
          {"bytes_per_second", Tenths(report.bytes_per_second)},
          {"eta_ms", static_cast<qint64>(report.eta_ms)},
          {"elapsed_ms", static_cast<qint64>(report.elapsed_ms)},
          {"result", Text(ComponentResultName(report.result))},
          {"detail", Text(report.detail)}});
    DrawProgressLine(ended);
    return;
  }
  if (own_line) {
    PrintLines({ComponentLine(report)});
    return;
  }
  DrawProgressLine(report.phase == ComponentPhase::kStarted || ended);
}

void CliOutput::Identity(const DeviceIdentity& identity) {
  const std::vector<std::string> lines = IdentityLines(identity);
  for (const std::string& line : lines) Log("identity", line);
  if (settings_.json) {
    QJsonObject versions;
    for (const auto& [command, version] : identity.versions) versions.insert(Text(command), Text(version));
    QJsonObject identities;
    for (const auto& [part, value] : identity.identities) identities.insert(Text(part), Text(value));
    Json({{"event", "identity"},
          {"device", JsonDeviceId(identity.device_id)},
          {"boot_checksum", Text(identity.boot_checksum)},
          {"versions", versions},
          {"identities", identities}});
    return;
  }
  if (settings_.quiet) return;
  std::vector<std::string> block{""};
  block.insert(block.end(), lines.begin(), lines.end());
  PrintLines(block);
}

void CliOutput::Sent(std::string_view bytes) { Exchange("sent", bytes); }
void CliOutput::Received(std::string_view bytes) { Exchange("received", bytes); }

void CliOutput::Exchange(std::string_view direction, std::string_view bytes) {
  if (!settings_.verbose) return;
  const std::string escaped = EscapeBytes(bytes);
  Log(direction, escaped);
  if (settings_.json) {
    Json({{"event", "exchange"}, {"direction", Text(direction)}, {"data", Text(escaped)}});
    return;
  }
  ClearProgressLine();
  WriteOut((direction == "sent" ? "> " : "< ") + escaped + '\n');
  DrawProgressLine(true);
}

void CliOutput::Dropped(const std::string& sender, std::size_t bytes) {
  if (!settings_.verbose) return;
  const std::string text = std::to_string(bytes) + " bytes from " + sender + ", not the device";
  Log("dropped", text);
  if (settings_.json) {
    Json({{"event", "dropped"}, {"sender", Text(sender)}, {"bytes", static_cast<qint64>(bytes)}});
    return;
  }
  ClearProgressLine();
  WriteOut("x dropped " + EscapeControls(text) + '\n');
  DrawProgressLine(true);
}

void CliOutput::RunError(const std::string& text, const std::string& file) {
  Log("error", text + " (" + file + ")");
  if (settings_.json) Json({{"event", "error"}, {"text", Text(text)}, {"file", Text(file)}});
  ClearProgressLine();
  err_ << "Error: " << EscapeControls(text) << '\n'
       << "Script: " << EscapeControls(file) << '\n'
       << std::flush;
  RestoreProgressBlock();
}

void CliOutput::Alert(const std::string& text) {
  Log("error", text);
  if (settings_.json) Json({{"event", "error"}, {"text", Text(text)}, {"file", QString()}});
  ClearProgressLine();
  err_ << "Error: " << EscapeControls(text) << '\n' << std::flush;
  RestoreProgressBlock();
}

void CliOutput::Hint(const std::string& text) {
  Log("hint", text);
  if (settings_.json) Json({{"event", "hint"}, {"text", Text(text)}});
  ClearProgressLine();
  err_ << "Hint: " << EscapeControls(text) << '\n' << std::flush;
  RestoreProgressBlock();
}

void CliOutput::Warning(const std::string& text) {
  Log("warning", text);
  if (settings_.json) Json({{"event", "warning"}, {"text", Text(text)}});
  ClearProgressLine();
  err_ << "Warning: " << EscapeControls(text) << '\n' << std::flush;
  RestoreProgressBlock();
}

void CliOutput::Done(CliResult result, int exit_status) {
  const int64_t elapsed_ms = ElapsedMs();
  ended_run_ = true;
  if (settings_.progress_block)
    settings_.progress_block->SetLine(settings_.progress_row,
                                      std::string(ResultName(result)) + ", " + ElapsedText(elapsed_ms));
  ClearProgressLine();
  const RunSummary summary{
      std::string(ResultName(result)), device_id_, header_.link, header_.seal.text, elapsed_ms, ended_};
  const bool read_id_completed = header_.read_id && result == CliResult::kCompleted;
  if (settings_.json) {
    QJsonArray components;
    for (const ComponentReport& report : ended_) components.append(ComponentObject(report));
    Json({{"event", "summary"},
          {"result", Text(summary.result)},
          {"device", JsonDeviceId(device_id_)},
          {"link", Text(header_.link)},
          {"seal", SealObject(header_.seal)},
          {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
          {"components", components}});
    Json({{"event", "done"},
          {"result", Text(summary.result)},
          {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
          {"exit", exit_status}});
  } else if (!settings_.quiet) {
    std::vector<std::string> lines{""};
    const std::vector<std::string> table = SummaryLines(summary);
    lines.insert(lines.end(), table.begin(), table.end());
    if (read_id_completed) lines.push_back("Read Id completed");
    PrintLines(lines);
  }
  if (result == CliResult::kStopped) {
    ClearProgressLine();
    err_ << "Interrupted: the run was stopped.\n" << std::flush;
  }
  RestoreProgressBlock();
  LogFooter(summary.result, exit_status, elapsed_ms);
}

void CliOutput::Problem(const std::string& file, int line, const std::string& message) {
  const std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
  Log("problem", where + ": " + message);
  if (settings_.json) {
    Json({{"event", "problem"}, {"file", Text(file)}, {"line", line}, {"text", Text(message)}});
    return;
  }
  WriteOut(EscapeControls(where + ": " + message) + '\n');
}

void CliOutput::CheckSummary(const std::string& text, bool clean, int exit_status) {
  const int64_t elapsed_ms = ElapsedMs();
  const char* result = clean ? "clean" : "problems";
  Log("check", text);
  if (settings_.json) {
    Json({{"event", "done"},
          {"result", result},
          {"text", Text(text)},
          {"elapsed_ms", static_cast<qint64>(elapsed_ms)},
          {"exit", exit_status}});
  } else {
    WriteOut("Seal: " + EscapeControls(header_.seal.text) + '\n' + text + '\n');
  }
  LogFooter(result, exit_status, elapsed_ms);
}

void CliOutput::Sealed(const std::string& manifest, std::size_t files) {
  if (settings_.json) {
    Json({{"event", "sealed"}, {"manifest", Text(manifest)}, {"files", static_cast<qint64>(files)}});
    return;
  }
  if (settings_.quiet) return;
  WriteOut(EscapeControls(manifest) + " written: " + std::to_string(files) +
           (files == 1 ? " file" : " files") + " listed. Sign it: minisign -Sm " + EscapeControls(manifest) +
           '\n');
}

void CliOutput::SerialPort(const std::string& path, const std::string& com_names) {
  if (settings_.json) {
    Json({{"event", "port"}, {"path", Text(path)}, {"com", Text(com_names)}});
    return;
  }
  WriteOut(EscapeControls(com_names.empty() ? path : path + "  " + com_names) + '\n');
}

void CliOutput::ClearProgressLine() {
  if (settings_.progress_block) {
    settings_.progress_block->Hide();
    return;
  }
  if (!progress_shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  progress_shown_ = false;
}

void CliOutput::RestoreProgressBlock() {
  if (settings_.progress_block && !settings_.quiet) settings_.progress_block->Show();
}

std::string CliOutput::BlockLine(std::size_t width) const {
  std::string line = ProgressLineText(current_ ? &*current_ : nullptr, position_[2], max_[2], width);
  if (line.empty()) line = EscapeControls(last_status_).substr(0, width);
  return line;
}

void CliOutput::DrawProgressLine(bool force) {
  if (settings_.quiet) return;
  const auto now = std::chrono::steady_clock::now();
  if (ProgressBlock* block = settings_.progress_block) {
    if (!ended_run_ && (force || now - last_draw_ >= kRedrawEvery)) {
      last_draw_ = now;
      block->SetLine(settings_.progress_row, BlockLine(block->TextWidth(settings_.progress_row)));
    }
    block->Show();
    return;
  }
  if (ended_run_ || !settings_.progress_width) return;
  if (!force && progress_shown_ && now - last_draw_ < kRedrawEvery) return;
  const std::size_t width = settings_.progress_width();
  const std::string line =
      width == 0 ? "" : ProgressLineText(current_ ? &*current_ : nullptr, position_[2], max_[2], width);
  if (line.empty()) {
    ClearProgressLine();
    return;
  }
  if (progress_shown_ && line == progress_text_) return;
  last_draw_ = now;
  err_ << '\r' << line << "\x1b[K" << std::flush;
  progress_shown_ = true;
  progress_text_ = line;
}

}  // namespace orbex
