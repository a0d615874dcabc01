#include "models/RunLog.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "models/SafeFiles.h"

namespace orbex {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogFile = "runs.log";

std::string TimeText(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  return std::strftime(text, sizeof text, format, &local) ? std::string(text) : std::string();
}

// Device texts and file names may hold control bytes; the log is read on terminals.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string DurationText(int64_t ms) {
  const int64_t seconds = ms <= 0 ? 0 : (ms + 500) / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

std::string RunLog::DefaultPath() {
  const std::string folder = UserFolder("XDG_STATE_HOME", ".local/state");
  return folder.empty() ? folder : folder + "/" + std::string(kLogFile);
}

RunLog::RunLog(std::string path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

RunLog::~RunLog() { CloseFile(); }

bool RunLog::Open() {
  CloseFile();
  std::string folder_warning;
  std::string file_warning;
  std::string error;
  if (path_.empty() || !MakePrivateFolder(fs::path(path_).parent_path().string(), folder_warning))
    return false;
  fd_ = OpenPrivateFileToAppend(path_, error, file_warning);
  failed_ = false;
  if (fd_ < 0) return false;
  open_warnings_.clear();
  for (const std::string& warning : {folder_warning, file_warning})
    if (!warning.empty()) open_warnings_.push_back(warning);
  return true;
}

void RunLog::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RunLog::Begin(const RunLogHeader& header) {
  if (!Open()) return;
  Put("=== " + TimeText(clock_(), "%Y-%m-%d %H:%M:%S") + "  " + header.kind + "  " + header.version);
  Put("package: " + header.package_folder);
  Put("script:  " + header.script);
  Put("link:    " + header.link);
  Put("mode:    " + header.mode);
  for (const std::string& warning : open_warnings_) Write("warning", warning);
}

void RunLog::Write(std::string_view kind, std::string_view text) {
  if (fd_ >= 0) Put(TimeText(clock_(), "%H:%M:%S") + " " + std::string(kind) + ": " + std::string(text));
}

void RunLog::Note(std::string_view kind, std::string_view text) {
  if (fd_ >= 0) return Write(kind, text);
  if (!Open()) return;
  Put("=== " + TimeText(clock_(), "%Y-%m-%d %H:%M:%S") + "  " + std::string(kind) + ": " + std::string(text));
  for (const std::string& warning : open_warnings_) Write("warning", warning);
  Put("");
  CloseFile();
}

void RunLog::End(std::string_view result, int64_t elapsed_ms) {
  if (fd_ < 0) return;
  Put("=== " + std::string(result) + " after " + DurationText(elapsed_ms));
  Put("");
  CloseFile();
}

void RunLog::Put(const std::string& line) {
  if (!failed_) failed_ = !WriteAll(fd_, Printable(line) + '\n');
}

}  // namespace orbex
