// How a run ends: its errors (the run's own and the engines') and the outcome.
#include "run/RunTexts.h"
#include "run/UpdateRun.h"

namespace orbex {

void UpdateRun::CloseAfterError() {
  rx_buffer_.clear();
  observer_.OnFinished(RunEnd::kError);
  run_error_.link_error = run_error_.code == RunErrorCode::kLinkOpenFailed ? link_->LastOpenError() : "";
  link_->Close();
  // A refused package names the script that led to its first problem.
  if (run_error_.script_path.empty())
    run_error_.script_path = current_card_ == -1 ? script_file_ : card_file_;
  run_error_.other_udp_port = other_udp_port_;
  state_ = RunState::kIdle;
  LeaveRun(RunEnd::kError);
}

void UpdateRun::LeaveRun(RunEnd end) {
  RunOutcome outcome;
  outcome.end = end;
  outcome.script_file = script_file_;
  outcome.link = settings_.link;
  outcome.device_id = device_id_;
  outcome.partly_programmed = end != RunEnd::kCompleted && device_written_;
  outcome.identity = identity_;
  outcome.seal = seal_;
  if (end == RunEnd::kError) outcome.error = run_error_;
  if (end == RunEnd::kStopped) outcome.error = {RunErrorCode::kStopped, "", script_file_, {}, "", 0};
  CompleteRecord(outcome);
  observer_.OnRunEnded(outcome);
}

void UpdateRun::ReportRunError(RunErrorCode code, const std::string& text) {
  components_.End(ComponentResult::kFailed, text);
  run_error_ = {code, text, "", {}, "", 0};
  state_ = RunState::kError;
  AppendStatus(text);
}

// An engine's failure is shown at once and ends the run when the engine's step has returned.
void UpdateRun::Failed(std::string_view text) {
  engine_failure_ = text;
  AppendStatus(engine_failure_);
}

bool UpdateRun::Failing() {
  if (!engine_failure_.empty()) {
    components_.End(ComponentResult::kFailed, engine_failure_);
    run_error_ = {RunErrorCode::kEngineFailed, engine_failure_, "", {}, "", 0};
    engine_failure_.clear();
    state_ = RunState::kError;
  }
  return state_ == RunState::kError;
}

}  // namespace orbex
