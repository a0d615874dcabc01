// Where the lines of the command line's output end up: the log file and stdout, each write
// flushed and checked, since a full disk or a closed pipe must stop the run rather than go unseen.
#include <cerrno>
#include <cstring>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

namespace orbex {

bool CliOutput::OpenLog(const std::string& path, std::string& error) {
  log_path_ = path;
  log_.open(path, std::ios::binary | std::ios::app);
  if (!log_) {
    error = "cannot write the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void CliOutput::Log(std::string_view kind, std::string_view text) {
  if (!log_.is_open()) return;
  log_ << RunLogLine(std::chrono::system_clock::now(), settings_.link_name, kind, text) << '\n' << std::flush;
  CheckWritten(log_, log_failed_, "the log file " + log_path_);
}

void CliOutput::EndUnstarted(int exit_status) {
  LogFooter({"error", std::nullopt, false, exit_status, ElapsedMs()});
}

void CliOutput::WriteOut(std::string_view text) {
  ClearProgressLine();
  out_ << text << std::flush;
  CheckWritten(out_, out_failed_, "standard output");
}

void CliOutput::CheckWritten(std::ostream& stream, bool& failed, const std::string& what) {
  if (stream.good() || failed) return;
  const int error = errno != 0 ? errno : EIO;
  failed = true;
  if (write_error_ == 0) write_error_ = error;
  ClearProgressLine();
  err_ << kCliName << ": cannot write to " << EscapeControls(what) << ": " << std::strerror(error) << '\n'
       << std::flush;
  if (on_write_error_) on_write_error_(error);
}

}  // namespace orbex
