#include "cli/CliOutput.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hex/IntelHex.h"

namespace orbex {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

std::string Fraction(int32_t position, int32_t max) {
  return std::to_string(position) + "/" + std::to_string(max);
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b >= 0x20 && b < 0x7F) {
          out += c;
        } else {
          out += "\\x";
          out += hex::ByteToHex(b);
        }
    }
  }
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += hex::ByteToHex(b);
    }
  }
  return out;
}

CliOutput::CliOutput(std::ostream& out, std::ostream& err, const CliOutputSettings& settings)
    : out_(out), err_(err), settings_(settings) {}

CliOutput::~CliOutput() { ClearProgressLine(); }

bool CliOutput::OpenLog(const std::string& path, std::string& error) {
  log_.open(path, std::ios::binary | std::ios::trunc);
  if (!log_) {
    error = "cannot write the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void CliOutput::Json(std::initializer_list<std::pair<QString, QJsonValue>> fields) {
  ClearProgressLine();
  // A QJsonObject sorts its keys; the line is put together field by field to keep "event" first.
  std::string line = "{";
  for (const auto& [key, value] : fields) {
    if (line.size() > 1) line += ',';
    line += JsonText(key) + ':' + JsonText(value);
  }
  out_ << line << "}\n" << std::flush;
}

void CliOutput::Log(std::string_view kind, std::string_view text) {
  if (!log_.is_open()) return;
  const std::string stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
  log_ << stamp << ' ' << kind << ": " << EscapeControls(text) << '\n' << std::flush;
}

void CliOutput::Status(const std::string& text) {
  Log("status", text);
  if (settings_.quiet) return;
  if (settings_.json) {
    Json({{"event", "status"}, {"text", Text(text)}});
    return;
  }
  ClearProgressLine();
  out_ << EscapeControls(text) << '\n' << std::flush;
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
  const std::string text = hex::WordToHex(static_cast<uint16_t>(id & 0xFFFF));
  Log("device", text);
  if (settings_.json && !settings_.quiet) Json({{"event", "device"}, {"id", Text(text)}});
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
  out_ << (direction == "sent" ? "> " : "< ") << escaped << '\n' << std::flush;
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
  out_ << "x dropped " << EscapeControls(text) << '\n' << std::flush;
  DrawProgressLine(true);
}

void CliOutput::RunError(const std::string& text, const std::string& file) {
  Log("error", text + " (" + file + ")");
  if (settings_.json) Json({{"event", "error"}, {"text", Text(text)}, {"file", Text(file)}});
  ClearProgressLine();
  err_ << "Error: " << EscapeControls(text) << '\n'
       << "Script: " << EscapeControls(file) << '\n'
       << std::flush;
}

void CliOutput::Alert(const std::string& text) {
  Log("error", text);
  if (settings_.json) Json({{"event", "error"}, {"text", Text(text)}, {"file", QString()}});
  ClearProgressLine();
  err_ << "Error: " << EscapeControls(text) << '\n' << std::flush;
}

void CliOutput::Hint(const std::string& text) {
  Log("hint", text);
  if (settings_.json) Json({{"event", "hint"}, {"text", Text(text)}});
  ClearProgressLine();
  err_ << "Hint: " << EscapeControls(text) << '\n' << std::flush;
}

void CliOutput::Warning(const std::string& text) {
  Log("warning", text);
  if (settings_.json) Json({{"event", "warning"}, {"text", Text(text)}});
  ClearProgressLine();
  err_ << "Warning: " << EscapeControls(text) << '\n' << std::flush;
}

void CliOutput::Note(const std::string& text) { Log("note", text); }

void CliOutput::Done(CliResult result) {
  Log("done", ResultName(result));
  ClearProgressLine();
  if (settings_.json) Json({{"event", "done"}, {"result", Text(ResultName(result))}});
  if (result == CliResult::kStopped) err_ << "Interrupted: the run was stopped.\n" << std::flush;
}

void CliOutput::Problem(const std::string& file, int line, const std::string& message) {
  const std::string where = line > 0 ? file + ":" + std::to_string(line) : file;
  Log("problem", where + ": " + message);
  if (settings_.json) {
    Json({{"event", "problem"}, {"file", Text(file)}, {"line", line}, {"text", Text(message)}});
    return;
  }
  out_ << EscapeControls(where + ": " + message) << '\n';
}

void CliOutput::CheckSummary(const std::string& text, bool clean) {
  Log("check", text);
  if (settings_.json) {
    Json({{"event", "done"}, {"result", clean ? "clean" : "problems"}, {"text", Text(text)}});
    return;
  }
  out_ << text << '\n' << std::flush;
}

void CliOutput::SerialPort(const std::string& path, const std::string& com_names) {
  if (settings_.json) {
    Json({{"event", "port"}, {"path", Text(path)}, {"com", Text(com_names)}});
    return;
  }
  out_ << path;
  if (!com_names.empty()) out_ << "  " << com_names;
  out_ << '\n';
}

void CliOutput::ClearProgressLine() {
  if (!progress_shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  progress_shown_ = false;
}

void CliOutput::DrawProgressLine(bool force) {
  if (!settings_.progress_line || settings_.quiet || max_[2] <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && progress_shown_ && now - last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  const int32_t max = max_[2];
  const int32_t position = std::min(position_[2], max);
  const int filled = static_cast<int>(int64_t{position} * kBarWidth / max);
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " +
                     std::to_string(int64_t{position} * 100 / max) + "%  part " +
                     Fraction(position_[1], max_[1]) + "  step " + Fraction(position_[0], max_[0]) + "\x1b[K";
  err_ << line << std::flush;
  progress_shown_ = true;
}

}  // namespace orbex
