/*
 * Turns the callbacks of one link's runs into CliOutput events and settles the link's exit status.
 * Begin sets the time that End measures from, so it comes before Refuse or a run. OnRunEnded
 * reports the outcome and closes the link through End; while watching_ is set it only keeps the
 * outcome, and EndWatch closes the link later from the counters. A set exit_status_ marks the link
 * as ended: status, progress, silence and run ends that come after it are dropped.
 */
#include "cli/LinkReporter.h"

#include <csignal>

#include "cli/CliOptions.h"
#include "cli/EventNames.h"
#include "cli/WatchOutput.h"
#include "run/RunReport.h"
#include "run/RunTexts.h"

namespace orbex {

LinkReporter::LinkReporter(CliOutput& output, TransportFactory& transports, bool read_id)
    : output_(output), transports_(transports, *this), read_id_(read_id) {}

void LinkReporter::Begin(const RunHeader& header, std::chrono::steady_clock::time_point began) {
  began_ = began;
  output_.BeginRun(header, began);
}

// Ends the link without a run: the error goes out first, then End writes the closing event and
// sets exit_status_, so a later OnRunEnded or EndWatch does nothing.
void LinkReporter::Refuse(const std::string& text, const std::string& file) {
  output_.RunError(RunErrorCodeName(RunErrorCode::kScriptNotFound), text, file);
  End({CliResult::kError, kExitRunError, false});
}

void LinkReporter::OnStatus(const std::string& text) {
  // What the window says while it waits for START is no part of a run here.
  if (!exit_status_ && text != kMsgClickStart) output_.Status(text);
}

void LinkReporter::OnOverallProgress(int32_t percent) {
  if (!exit_status_) output_.OverallProgress(percent);
}

void LinkReporter::OnSilence(uint32_t silent_ms, uint32_t limit_ms) {
  if (!exit_status_) output_.Silence(silent_ms, limit_ms);
}

void LinkReporter::OnComponent(const ComponentReport& report) { output_.Component(report); }

void LinkReporter::OnWarning(const std::string& text) { output_.Hint(text); }

void LinkReporter::OnSilenceWarning(const std::string& text) { output_.Warning("silence", text); }

void LinkReporter::OnDeviceIdentified(int32_t id, const std::string& /*boot_checksum*/) {
  // An ID is reported when it differs from the one before. The 0 of a device without an ID is
  // remembered too, so AAAA, AAAA, 0, AAAA reports AAAA twice.
  if (id != 0 && id != reported_device_) output_.Device(id);
  reported_device_ = id;
}

void LinkReporter::OnRunEnded(const RunOutcome& outcome) {
  if (exit_status_) return;
  ReportEnd(outcome);
  // In a watch the next unit may follow, so the link stays open; EndWatch needs the last outcome
  // for its own ending.
  if (watching_) {
    last_end_ = outcome;
    return;
  }
  End({ResultOf(outcome), EndStatus(outcome), outcome.partly_programmed});
}

void LinkReporter::ReportEnd(const RunOutcome& outcome) {
  const RunError& error = outcome.error;
  if (outcome.end == RunEnd::kError) {
    // The package check found problems before anything was sent: listed as --check lists them.
    for (const PackageProblem& problem : error.problems)
      output_.Problem(problem.file, problem.line, problem.message);
    output_.RunError(RunErrorCodeName(error.code), error.text, error.script_path);
    for (const std::string& hint : RunHintTexts(outcome, FrontEnd::kCommandLine)) output_.Hint(hint);
  }
  // Stands outside the error branch because a stopped run can leave a device partly programmed as
  // well.
  if (outcome.partly_programmed) output_.Warning("partly_programmed", std::string(kMsgPartlyProgrammed));
  // What Read Id read, also the part of it a failed run got.
  if (read_id_ && (outcome.end == RunEnd::kCompleted || !outcome.identity.Empty()))
    output_.Identity(outcome.identity);
}

// Only kNoAnswer counts as a timeout here, while EndStatus gives kExitTimeout to a lost link, an
// unexpected answer and a refused connection too. Such a run has the result kError with the
// timeout's exit status.
CliResult LinkReporter::ResultOf(const RunOutcome& outcome) const {
  if (outcome.end == RunEnd::kStopped) return CliResult::kStopped;
  if (outcome.end == RunEnd::kError)
    return outcome.error.code == RunErrorCode::kNoAnswer ? CliResult::kTimeout : CliResult::kError;
  return CliResult::kCompleted;
}

void LinkReporter::Unit(const UnitEnding& unit) {
  // Forgets the ID so that the next unit is announced even when it reports the same one.
  reported_device_ = 0;
  output_.Unit(unit);
}

void LinkReporter::EndWatch(const WatchCounters& counters, uint32_t elapsed_ms) {
  if (exit_status_) return;
  // A unit that failed fails the watch; a link that never had one ends as its run did.
  RunEnding ending{CliResult::kCompleted, kExitCompleted, false};
  // The order decides: a signal outranks failed units, and the last run's error counts only when
  // no unit was counted at all. SIGTERM (15) gives 128 + 15 = 143.
  if (signal_ != 0) {
    ending = {CliResult::kStopped, signal_ == SIGINT ? kExitInterrupted : 128 + signal_, false};
  } else if (counters.failed > 0) {
    ending = {CliResult::kError, kExitRunError, false};
  } else if (counters.Units() == 0 && last_end_ && last_end_->end == RunEnd::kError) {
    ending = {ResultOf(*last_end_), EndStatus(*last_end_), false};
  }
  if (last_end_) ending.partly_programmed = last_end_->partly_programmed;
  output_.WatchDone(ending, counters.last_device_id, elapsed_ms, WatchCounterFields(counters, elapsed_ms),
                    WatchCountersText(counters, elapsed_ms));
  // Set here because WatchDone takes the place of End; the elapsed time is the caller's, not
  // measured from began_.
  exit_status_ = ending.exit_status;
  elapsed_ms_ = elapsed_ms;
}

int LinkReporter::EndStatus(const RunOutcome& outcome) const {
  switch (outcome.end) {
    case RunEnd::kCompleted:
      return kExitCompleted;
    case RunEnd::kStopped:
      // A stop without a recorded signal counts as an interrupt; any signal other than SIGINT
      // gives 128 plus its number.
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

void LinkReporter::End(const RunEnding& ending) {
  output_.Done(ending);
  exit_status_ = ending.exit_status;
  elapsed_ms_ =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_)
          .count();
}

void LinkReporter::LinkSent(std::string_view bytes) { output_.Sent(bytes); }

void LinkReporter::LinkReceived(std::string_view bytes) { output_.Received(bytes); }

// Reports a sender's dropped data at most once a second, so that a flood does not fill the output.
// With drops at 0.0, 0.4 and 1.1 s the first and third are reported, each with its own byte count;
// the second is not added to a later one.
void LinkReporter::LinkDropped(const std::string& sender_address, int32_t sender_port, std::size_t bytes) {
  constexpr auto kReportEvery = std::chrono::seconds(1);
  constexpr size_t kSendersKept = 256;  // a flood from ever new senders keeps the map small
  const std::string sender = sender_address + ":" + std::to_string(sender_port);
  const auto now = std::chrono::steady_clock::now();
  auto at = drops_reported_.find(sender);
  if (at != drops_reported_.end() && now - at->second < kReportEvery) return;
  // Clearing forgets every sender's last report, so one of them may be reported again within its
  // second. It also invalidates `at`, which must not be used below.
  if (drops_reported_.size() >= kSendersKept) drops_reported_.clear();
  drops_reported_[sender] = now;
  output_.Dropped(sender, bytes);
}

}  // namespace orbex
