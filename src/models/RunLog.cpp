/*
 * Appends lines to a shared log, opening the file per run and closing it at the end. An open
 * descriptor is what marks a run as under way: Begin opens it, End closes it, and the calls
 * between do nothing without it, except Note, which opens the file for itself.
 */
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

}  // namespace

std::string RunLog::DefaultPath() {
  const std::string folder = UserFolder("XDG_STATE_HOME", ".local/state");
  return folder.empty() ? folder : folder + "/" + std::string(kLogFile);
}

RunLog::RunLog(std::string path, Clock clock, std::string tag)
    : path_(std::move(path)), clock_(std::move(clock)), tag_(std::move(tag)) {}

RunLog::~RunLog() { CloseFile(); }

// Closes any file still open from an earlier run first, so a second Begin without End leaks no
// descriptor. Each opening also clears the failed state, giving the next run a fresh try.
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
  for (const auto& [kind, text] : RunLogHeaderEntries(header)) Write(kind, text);
  // Stays set until Seal writes its line, which it does at most once per run.
  seal_pending_ = header.seal.empty();
  for (const std::string& warning : open_warnings_) Write("warning", warning);
}

void RunLog::Write(std::string_view kind, std::string_view text) {
  if (fd_ >= 0) Put(RunLogLine(clock_(), tag_, kind, text));
}

// Outside a run the file is opened and closed around the one line, so no run appears to be under
// way afterwards.
void RunLog::Note(std::string_view kind, std::string_view text) {
  if (fd_ >= 0) return Write(kind, text);
  if (!Open()) return;
  Write(kind, text);
  for (const std::string& warning : open_warnings_) Write("warning", warning);
  CloseFile();
}

void RunLog::Seal(const SealReport& seal) {
  if (fd_ < 0 || !seal_pending_) return;
  Write("seal", SealLogText(seal));
  seal_pending_ = false;
}

void RunLog::End(const RunLogFooter& footer) {
  if (fd_ < 0) return;
  Write("end", RunLogFooterText(footer));
  CloseFile();
}

// After the first failed write the rest is skipped until the file is opened again.
void RunLog::Put(const std::string& line) {
  if (!failed_) failed_ = !WriteAll(fd_, line + '\n');
}

}  // namespace orbex
