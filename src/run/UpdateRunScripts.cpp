// The update run's walk through its scripts: main-script and card-script lines offered to the
// engines, the check of the package before a run, the closing boot option and version,
// Manual-mode filtering and the device identity.
#include <optional>

#include "engines/Engine.h"
#include "hex/IntelHex.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"
#include "run/ScriptLines.h"
#include "run/UpdateRun.h"

namespace orbex {

// Takes the package handed over in the settings or reads it from the base folder, gives it to the
// engines, and builds from it the two things the walk needs: a copy of the main script's lines and
// the planned work. False means the run error is already reported and no line may be taken.
bool UpdateRun::ReadPackageOnce() {
  PackageReport report =
      settings_.package ? *settings_.package
                        : ReadPackage(settings_.base_folder, script_file_, settings_.parts, settings_.seal);
  package_ = report.package;
  seal_ = report.seal;
  RecordPackage(report);
  // Engines get a plain pointer, so package_ has to go on holding the package for as long as they
  // may look files up in it.
  for (Engine* engine : Engines()) engine->SetFiles(package_.get());
  main_group_checked_ = false;
  const PackageFile* main = package_->Find(script_file_, LineRule::kText);
  // The main script is read first: when it is missing, its problem comes first.
  if (!main && !report.problems.empty() && report.problems.front().absent) {
    ReportRunError(RunErrorCode::kScriptNotFound, script_file_ + std::string(kMsgFileNotFound));
    return false;
  }
  // The refusal is a pointer got from the report, so its texts are read before the report's
  // problems are moved out.
  if (const PackageProblem* refusal = report.Refusal()) {
    ReportRunError(RunErrorCode::kPackageInvalid, refusal->run_text);
    run_error_.script_path = refusal->script;
    run_error_.problems = std::move(report.problems);
    return false;
  }
  // A copy, because later steps comment out lines in place while the package itself stays as it
  // was read.
  script_lines_.assign(main->lines.begin(), main->lines.end());
  // PlannedWork reads script_lines_ and package_, so it can only run once both are set. The -1
  // differs from a percentage of 0, which lets the first ReportWork reach the observer.
  work_.Reset(PlannedWork());
  reported_percent_ = -1;
  ReportWork();
  return true;
}

bool UpdateRun::NeededFilesPresent(const std::vector<std::string>& lines, size_t index, bool& group_checked) {
  const auto microcontroller = [](const NamedFile& file) {
    return file.component >= 0 && file.component <= 7;
  };
  bool taken = false;
  const std::optional<NamedFile> own = FileNamedBy(TrimText(lines[index]), taken);
  if (!own) return true;
  std::vector<NamedFile> needed{*own};
  if (microcontroller(*own) && !group_checked) {
    // Set on the first line of the group, so its later lines check just their own file and the
    // rest of the script is searched once.
    group_checked = true;
    for (size_t i = index + 1; i < lines.size(); ++i) {
      const std::optional<NamedFile> other = FileNamedBy(TrimText(lines[i]), taken);
      if (other && microcontroller(*other)) needed.push_back(*other);
    }
  }
  // The own file comes first and the others follow in script order, so the error names the
  // earliest missing one.
  for (const NamedFile& file : needed) {
    const LineRule rule = LineRuleOf(file);
    if (package_->Find(card_folder_ + file.name, rule)) continue;
    ReportRunError(RunErrorCode::kFileNotFound, card_folder_ + file.shown + std::string(kMsgFileNotFound));
    return false;
  }
  return true;
}

// Chooses the next state without waiting: a line that is left is taken, and a finished walk goes
// on to the boot option and version only when the main script has the default name. Any other
// script goes straight to the finish.
void UpdateRun::NextScriptLine() {
  if (script_line_ < static_cast<int32_t>(script_lines_.size()))
    TakeScriptLine();
  else if (FileNameOf(script_file_) == kDefaultScriptName)
    state_ = RunState::kBootOption;
  else
    state_ = RunState::kFinish;
}

// Runs once per step while an engine works on a main-script line. The tests come after the engines
// were stepped, because that step may be the one that ends the work or fails; after a failure the
// state is left alone.
void UpdateRun::AwaitScriptLine() {
  StepBusyEngines();
  if (Failing() || engine_busy_) return;
  ComponentDone();
  CompleteMainScriptStep();
  state_ = RunState::kNextLine;
}

void UpdateRun::NextCardLine() {
  if (card_line_ < static_cast<int32_t>(card_lines_.size())) {
    TakeCardLine();
    return;
  }
  // Back to the base folder before the next main-script line, or the files it names would be
  // looked up in the folder of the card just finished.
  current_card_ = -1;
  SetCardFolder(WithTrailingSlash(settings_.base_folder));
  card_lines_.clear();
  CompleteMainScriptStep();
  state_ = RunState::kNextLine;
}

void UpdateRun::AwaitCardLine() {
  StepBusyEngines();
  if (Failing() || engine_busy_) return;
  ComponentDone();
  Bar(ProgressLevel::kCardScript).StepIt();
  state_ = RunState::kNextCardLine;
}

void UpdateRun::WriteBootOption() {
  Bar(ProgressLevel::kOperation).ToMin();
  // The three steps are the boot option claimed, the boot option done and the version done; the
  // last is taken in AwaitVersion.
  Bar(ProgressLevel::kCardScript).SetMax(3);
  Bar(ProgressLevel::kCardScript).ToMin();
  current_line_ = std::string(kInstrBootOption);
  // Line number 0, since this instruction comes from no script and script lines count from 1.
  BeginComponent(0);
  // The instruction is checked as a list of one line with a flag of its own, which leaves the
  // group flags of the scripts untouched.
  bool alone = false;
  if (!NeededFilesPresent({current_line_}, 0, alone)) return;
  boot_loader_->Claim(current_line_);
  if (Failing()) return;
  Bar(ProgressLevel::kCardScript).StepIt();
  state_ = RunState::kBootOptionWait;
}

// Ends the boot option as a component before the version line becomes current_line_, so that each
// of the two is begun and ended under its own text.
void UpdateRun::AwaitBootOptionThenWriteVersion() {
  boot_loader_->Step();
  if (Failing() || engine_busy_) return;
  ComponentDone();
  Bar(ProgressLevel::kOperation).StepIt();
  Bar(ProgressLevel::kCardScript).StepIt();
  current_line_ = std::string(kInstrWriteVersion) + version_text_;
  BeginComponent(0);
  instructions_->Claim(current_line_);
  if (Failing()) return;
  state_ = RunState::kVersionWait;
}

void UpdateRun::AwaitVersion() {
  instructions_->Step();
  if (Failing() || engine_busy_) return;
  ComponentDone();
  Bar(ProgressLevel::kCardScript).StepIt();
  state_ = RunState::kFinish;
}

// Moves the main bar by one main-script line. A card's whole script counts as one such line, so
// this runs when the card's last line is through, not for each of its lines.
void UpdateRun::CompleteMainScriptStep() {
  Bar(ProgressLevel::kOperation).ToMax();
  Bar(ProgressLevel::kCardScript).ToMax();
  Bar(ProgressLevel::kMainScript).StepIt();
}

void UpdateRun::TakeScriptLine() {
  current_line_ = TrimText(script_lines_[static_cast<size_t>(script_line_)]);
  ++script_line_;
  const std::string line_error = std::string(kMsgSyntaxError) + std::to_string(script_line_);

  if (current_line_.starts_with(kKeyMotherboardCard)) {
    current_card_ = kMotherboardCard.number;
    SetCardFolder(WithTrailingSlash(settings_.base_folder) + std::string(kMotherboardCard.folder));
    LoadCardScript();
    return;
  }
  if (current_line_.starts_with(kKeyCard)) {
    const std::string rest = TrimText(current_line_.substr(kKeyCard.size()));
    // A bare "C" names no card: a syntax error like the card digits that have no card.
    const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
    // Just the first character after the key is looked at, as a hex digit, and it has to be an
    // index into kExtensionCards. With blanks trimmed, "C3" and "C 3" name the same entry.
    if (card < 0 || card >= static_cast<int32_t>(kExtensionCards.size())) {
      current_card_ = -1;
      SetCardFolder(WithTrailingSlash(settings_.base_folder));
      ReportRunError(RunErrorCode::kSyntaxError, line_error);
      return;
    }
    current_card_ = card;
    SetCardFolder(WithTrailingSlash(settings_.base_folder) +
                  std::string(kExtensionCards[static_cast<size_t>(card)].folder));
    LoadCardScript();
    return;
  }

  Bar(ProgressLevel::kOperation).ToMin();
  Bar(ProgressLevel::kCardScript).ToMin();
  // The state stays at kNextLine. The advanced script_line_ is what tells MayStepAgain that the
  // step did something, so the next line can follow without a wait.
  if (IsCommentOrEmpty(current_line_)) {
    CompleteMainScriptStep();
    return;
  }
  if (!NeededFilesPresent(script_lines_, static_cast<size_t>(script_line_ - 1), main_group_checked_)) return;
  OfferLine();
  // Unlike the boot option, a script line begins as a component only after it was offered, since
  // no engine may want it. A line that nobody took and that raised no error is a syntax error.
  if (engine_busy_) BeginComponent(script_line_);
  if (Failing()) return;
  if (engine_busy_)
    state_ = RunState::kLineWait;
  else
    ReportRunError(RunErrorCode::kSyntaxError, line_error);
}

// Looks in card_folder_ for a script with the main script's file name, so SetCardFolder must have
// been called first. The group flag starts afresh, because each card script has files of its own
// to check.
void UpdateRun::LoadCardScript() {
  card_file_ = card_folder_ + FileNameOf(script_file_);
  card_lines_.clear();
  const PackageFile* file = package_->Find(card_file_, LineRule::kText);
  if (!file) {
    ReportRunError(RunErrorCode::kScriptNotFound, card_file_ + std::string(kMsgFileNotFound));
    return;
  }
  card_lines_.assign(file->lines.begin(), file->lines.end());
  card_group_checked_ = false;
  card_line_ = 0;
  FilterCardScript();
  // Counted after filtering, so the bar fits the lines as they will be walked. The added 1 keeps
  // the maximum above zero for a script with no text in it.
  Bar(ProgressLevel::kCardScript).SetMax(1 + CountNonEmpty(card_lines_));
  Bar(ProgressLevel::kCardScript).ToMin();
  state_ = RunState::kNextCardLine;
}

void UpdateRun::TakeCardLine() {
  current_line_ = TrimText(card_lines_[static_cast<size_t>(card_line_)]);
  ++card_line_;
  Bar(ProgressLevel::kOperation).ToMin();
  // A comment moves the bar and leaves the state at kNextCardLine, so the following step takes the
  // next line.
  if (IsCommentOrEmpty(current_line_)) {
    Bar(ProgressLevel::kCardScript).StepIt();
    return;
  }
  if (!NeededFilesPresent(card_lines_, static_cast<size_t>(card_line_ - 1), card_group_checked_)) return;
  OfferLine();
  if (engine_busy_) BeginComponent(card_line_);
  if (Failing()) return;
  if (engine_busy_)
    state_ = RunState::kCardLineWait;
  else
    ReportRunError(RunErrorCode::kSyntaxError, std::string(kMsgSyntaxError) + std::to_string(card_line_));
}

// Every engine is offered the line, also after one has taken it.
void UpdateRun::OfferLine() {
  for (Engine* engine : Engines()) engine->Claim(current_line_);
}

void UpdateRun::StepBusyEngines() {
  for (Engine* engine : Engines())
    if (engine->Busy()) engine->Step();
}

void UpdateRun::FilterScript() { FilterMainScript(script_lines_, settings_.parts); }

void UpdateRun::FilterCardScript() {
  if (current_card_ == kMotherboardCard.number) FilterMotherboardScript(card_lines_, settings_.parts);
}

void UpdateRun::DeviceIdentified(int32_t id, std::string_view boot_checksum) {
  StepTaken();
  device_id_ = id;
  identity_.device_id = id;
  identity_.boot_checksum = boot_checksum;
  // Needs device_id_ set above, and has to run before the engines are told allow_update_, which it
  // sets.
  LookupVersion();
  for (Engine* engine : Engines()) engine->SetUpdateAllowed(allow_update_);
  observer_.OnDeviceIdentified(id, std::string(boot_checksum));
}

void UpdateRun::LookupVersion() {
  allow_update_ = true;
  version_text_ = std::string(kDefaultVersionText);
  for (const DeviceVersionEntry& row : kDeviceVersions) {
    if (row.device_id == device_id_) {
      version_text_ = hex::WordToHex(row.version);
      break;
    }
  }
}

// In Auto mode a version the device already has takes that component's lines out of the card
// script and out of the planned work. In Manual mode nothing is skipped.
void UpdateRun::VersionRead(int32_t component, std::string_view version, bool same) {
  StepTaken();
  const std::string device_has = "device has " + std::string(version);
  components_.Note(device_has);
  identity_.versions.emplace_back(std::string("T") + hex::HexDigit(component), version);
  observer_.OnVersionRead(component, std::string(version), same);
  if (!same || settings_.parts.manual) return;
  // The commenting works in place and does not report which lines it touched, so they are found by
  // comparing with this copy, index by index.
  const std::vector<std::string> before = card_lines_;
  // The microcontroller's components 0 to 7 are programmed together, so they are skipped together.
  if (component >= 8) {
    CommentComponent(card_lines_, component);
  } else {
    for (int32_t c = 0; c <= 7; ++c) CommentComponent(card_lines_, c);
  }
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == card_lines_[i]) continue;
    components_.Skip(CardName(), TrimText(before[i]), static_cast<int32_t>(i) + 1, device_has);
    // Weighed by the old text, because a commented line weighs 0. For the same reason a line that
    // was a comment before takes nothing off a second time.
    work_.Remove(LineWeight(before[i], card_folder_));
  }
  ReportWork();
}

void UpdateRun::VersionWritten(std::string_view command, std::string_view version) {
  StepTaken();
  components_.Note("written " + std::string(version));
  version_written_ = version;
  device_written_ = true;
  observer_.OnVersionWritten(std::string(command), std::string(version));
}

void UpdateRun::CardAnswered(int32_t card, bool ready) {
  StepTaken();
  components_.Note(ready ? "ready" : "not answering: its lines are skipped");
  if (ready) return;
  const std::string prefix = std::string(kKeyCard) + hex::HexDigit(card);
  // The card's lines still to come will not run.
  for (size_t i = static_cast<size_t>(script_line_); i < script_lines_.size(); ++i)
    if (TrimText(script_lines_[i]).starts_with(prefix))
      work_.Remove(CardWeight(kExtensionCards[static_cast<size_t>(card)]));
  CommentLines(script_lines_, prefix);
  ReportWork();
}

}  // namespace orbex
