// The main window's logic, continued: what a run tells the user while it waits for a silent device,
// and what it leaves in the status bar and the identity panel once it ends.
#include "models/StatusTexts.h"
#include "models/UpdaterModel.h"
#include "run/RunReport.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr std::string_view kSilenceAdvice = ": check the cable, the power and the port";

// "No answer from the device for 32 s", as the run words its warning, with the seconds counted on.
std::string SilenceText(uint32_t silent_ms) {
  return std::string(kMsgNoAnswer) + " for " + std::to_string(silent_ms / 1000) + " s" +
         std::string(kSilenceAdvice);
}

}  // namespace

void UpdaterModel::OnWarning(const std::string& text) {
  // The run goes on; the window adds what the user can check while it waits.
  const std::string shown = text.starts_with(kMsgNoAnswer) ? text + std::string(kSilenceAdvice) : text;
  status_bar.Show(shown, StatusBarModel::Tone::kWarning);
  run_log_.Note("warning", shown);
}

void UpdaterModel::OnSilenceWarning(const std::string& text) {
  OnWarning(text);
  silence_shown_ = true;
}

// Once the warning shows, its count of seconds follows the silence until the device answers.
void UpdaterModel::OnSilence(uint32_t silent_ms, uint32_t /*limit_ms*/) {
  // A shorter silence than the one counted: the device answered in between.
  if (silent_ms < silence_ms_) silence_shown_ = false;
  silence_ms_ = silent_ms;
  if (silence_shown_) status_bar.Show(SilenceText(silent_ms), StatusBarModel::Tone::kWarning);
}

void UpdaterModel::OnRunEnded(const RunOutcome& outcome) {
  silence_shown_ = false;
  silence_ms_ = 0;
  // What the run found of the seal, as it read the package.
  package_seal_text.SetText(outcome.seal.text);
  ShowOutcome(outcome);
  LogOutcome(outcome);
  ShowIdentity(outcome);
  // A stopped run opens no box: the status bar says whether the device holds part of the update.
  if (outcome.end == RunEnd::kError)
    user_interface_.ShowRunError({ErrorBoxText(outcome), ErrorBoxDetails(outcome, FrontEnd::kWindow)});
  if (on_run_end) on_run_end(outcome);
  if (run_settings_.read_id && outcome.identity.device_id != 0 && on_identity_read) on_identity_read();
}

void UpdaterModel::ShowOutcome(const RunOutcome& outcome) {
  const std::string elapsed = DurationText(NowMs() - run_started_ms_);
  switch (outcome.end) {
    case RunEnd::kCompleted:
      status_bar.Show("Completed in " + elapsed, StatusBarModel::Tone::kSuccess);
      break;
    case RunEnd::kError:
      status_bar.Show("Failed: " + FirstLine(outcome.error.text), StatusBarModel::Tone::kFailure);
      break;
    case RunEnd::kStopped:
      if (outcome.partly_programmed)
        status_bar.Show(std::string(kMsgPartlyProgrammed), StatusBarModel::Tone::kFailure);
      else
        status_bar.Show("Stopped after " + elapsed);
      break;
  }
  outcome_shown_ = true;
}

// A Read Id's identity stays while later runs meet the same device: it says more than an update
// reads. Any other device a run found replaces it.
void UpdaterModel::ShowIdentity(const RunOutcome& outcome) {
  const DeviceIdentity& found = outcome.identity;
  if (run_settings_.read_id && !found.Empty()) read_id_identity_ = found;
  const bool same_device = found.device_id != 0 && found.device_id == read_id_identity_.device_id;
  ShowIdentity(same_device ? read_id_identity_ : found);
}

void UpdaterModel::ShowIdentity(const DeviceIdentity& identity) {
  status_bar.SetDevice(IdentityText(identity));
  identity_text.SetText(IdentityPanelText(identity));
}

void UpdaterModel::LogOutcome(const RunOutcome& outcome) {
  run_log_.Seal(outcome.seal);
  const RunError& error = outcome.error;
  if (outcome.end == RunEnd::kError) {
    run_log_.Write("error", error.text + " (script " + error.script_path + ")");
    for (const PackageProblem& problem : error.problems) run_log_.Write("problem", ProblemText(problem));
    for (const std::string& hint : RunHintTexts(outcome, FrontEnd::kWindow)) run_log_.Write("hint", hint);
  }
  if (outcome.partly_programmed) run_log_.Write("warning", std::string(kMsgPartlyProgrammed));
  run_log_.End({RunResultName(outcome.end, error.code), outcome.device_id, outcome.partly_programmed,
                std::nullopt, NowMs() - run_started_ms_});
}

}  // namespace orbex
