#include "cli/LinkReporter.h"

#include <csignal>

#include "cli/CliOptions.h"
#include "run/RunReport.h"
#include "run/RunTexts.h"

namespace orbex {

LinkReporter::LinkReporter(CliOutput& output, TransportFactory& transports, bool read_id)
    : output_(output), transports_(transports, *this), read_id_(read_id) {}

void LinkReporter::Begin(const RunHeader& header, std::chrono::steady_clock::time_point began) {
  began_ = began;
  output_.BeginRun(header, began);
}

void LinkReporter::ShowBars(const UpdateRun& run) {
  for (ProgressLevel level :
       {ProgressLevel::kOperation, ProgressLevel::kCardScript, ProgressLevel::kMainScript})
    OnProgress(level, run.Progress(level).Position(), run.Progress(level).Max());
}

void LinkReporter::Refuse(const std::string& text, const std::string& file) {
  output_.RunError(text, file);
  End(CliResult::kError, kExitRunError);
}

void LinkReporter::OnStatus(const std::string& text) {
  if (!exit_status_) output_.Status(text);
}

void LinkReporter::OnProgress(ProgressLevel level, int32_t position, int32_t max) {
  output_.Progress(static_cast<int>(level) + 1, position, max);
}

void LinkReporter::OnComponent(const ComponentReport& report) { output_.Component(report); }

void LinkReporter::OnWarning(const std::string& text) { output_.Hint(text); }

void LinkReporter::OnDeviceIdentified(int32_t id, const std::string& /*boot_checksum*/) {
  if (id != 0 && id != reported_device_) output_.Device(id);
  reported_device_ = id;
}

void LinkReporter::OnRunEnded(const RunOutcome& outcome) {
  if (exit_status_) return;
  const RunError& error = outcome.error;
  if (outcome.end == RunEnd::kError) {
    // The package check found problems before anything was sent: listed as --check lists them.
    for (const PackageProblem& problem : error.problems)
      output_.Problem(problem.file, problem.line, problem.message);
    output_.RunError(error.text, error.script_path);
    for (const std::string& hint : RunHintTexts(outcome, FrontEnd::kCommandLine)) output_.Hint(hint);
  }
  if (outcome.partly_programmed) output_.Warning(std::string(kMsgPartlyProgrammed));
  // What Read Id read, also the part of it a failed run got.
  if (read_id_ && (outcome.end == RunEnd::kCompleted || !outcome.identity.Empty()))
    output_.Identity(outcome.identity);
  const int status = EndStatus(outcome);
  switch (outcome.end) {
    case RunEnd::kCompleted:
      End(CliResult::kCompleted, status);
      return;
    case RunEnd::kStopped:
      End(CliResult::kStopped, status);
      return;
    case RunEnd::kError:
      End(error.code == RunErrorCode::kNoAnswer ? CliResult::kTimeout : CliResult::kError, status);
      return;
  }
}

int LinkReporter::EndStatus(const RunOutcome& outcome) const {
  switch (outcome.end) {
    case RunEnd::kCompleted:
      return kExitCompleted;
    case RunEnd::kStopped:
      return signal_ == 0 || signal_ == SIGINT ? kExitInterrupted : 128 + signal_;
    case RunEnd::kError:
      break;
  }
  switch (outcome.error.code) {
    case RunErrorCode::kNoAnswer:
    // The device went away or answered nonsense: the same class of failure as its silence.
    case RunErrorCode::kLinkLost:
    case RunErrorCode::kUnexpectedAnswer:
    case RunErrorCode::kConnectionRefused:
      return kExitTimeout;
    // What the package lacks or holds damaged, found before or while the run went on.
    case RunErrorCode::kPackageInvalid:
    case RunErrorCode::kFileNotFound:
    case RunErrorCode::kScriptNotFound:
      return kExitCheckProblems;
    default:
      return kExitRunError;
  }
}

void LinkReporter::End(CliResult result, int status) {
  output_.Done(result, status);
  exit_status_ = status;
  elapsed_ms_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_)
          .count();
}

void LinkReporter::LinkSent(std::string_view bytes) { output_.Sent(bytes); }

void LinkReporter::LinkReceived(std::string_view bytes) { output_.Received(bytes); }

void LinkReporter::LinkDropped(const std::string& sender_address, int32_t sender_port, std::size_t bytes) {
  constexpr auto kReportEvery = std::chrono::seconds(1);
  constexpr size_t kSendersKept = 256;  // a flood from ever new senders keeps the map small
  const std::string sender = sender_address + ":" + std::to_string(sender_port);
  const auto now = std::chrono::steady_clock::now();
  auto at = drops_reported_.find(sender);
  if (at != drops_reported_.end() && now - at->second < kReportEvery) return;
  if (drops_reported_.size() >= kSendersKept) drops_reported_.clear();
  drops_reported_[sender] = now;
  output_.Dropped(sender, bytes);
}

}  // namespace orbex
