// The update run's share of its known work done (RunWork): planned from the package it read,
// advanced as components end and move on, shrunk by what the device's answers skip.
#include <optional>

#include "engines/Engine.h"
#include "run/BaseFolder.h"
#include "run/ScriptLines.h"
#include "run/UpdateRun.h"

namespace orbex {

// A comment weighs 0, a line that names a packaged file weighs its bytes, and the rest weigh one
// command. The command weight is also the floor, so an empty file still moves the progress.
int64_t UpdateRun::LineWeight(const std::string& line, const std::string& dir) const {
  const std::string trimmed = TrimText(line);
  if (IsCommentOrEmpty(trimmed)) return 0;
  bool taken = false;
  const std::optional<NamedFile> named = FileNamedBy(trimmed, taken);
  if (!named || !package_) return RunWork::kCommandWeight;
  const LineRule rule = LineRuleOf(*named);
  const PackageFile* file = package_->Find(dir + named->name, rule);
  return file ? std::max<int64_t>(static_cast<int64_t>(file->bytes.size()), RunWork::kCommandWeight)
              : RunWork::kCommandWeight;
}

int64_t UpdateRun::CardWeight(const CardEntry& card) const {
  const std::string dir = WithTrailingSlash(settings_.base_folder) + std::string(card.folder);
  const PackageFile* file =
      package_ ? package_->Find(dir + FileNameOf(script_file_), LineRule::kText) : nullptr;
  if (!file) return RunWork::kCommandWeight;
  std::vector<std::string> lines(file->lines.begin(), file->lines.end());
  // The same filter as in FilterCardScript, so the motherboard lines that Manual mode leaves out
  // carry no weight.
  if (card.number == kMotherboardCard.number) FilterMotherboardScript(lines, settings_.parts);
  int64_t weight = 0;
  for (const std::string& line : lines) weight += LineWeight(line, dir);
  return weight;
}

int64_t UpdateRun::PlannedWork() const {
  // Filtering a copy leaves script_lines_ as read, and the plan can be made before the run filters
  // its own lines.
  std::vector<std::string> lines = script_lines_;
  FilterMainScript(lines, settings_.parts);
  const std::string base = WithTrailingSlash(settings_.base_folder);
  int64_t work = RunWork::kCommandWeight;  // the handshake with the boot loader
  for (const std::string& line : lines) {
    const std::string trimmed = TrimText(line);
    if (trimmed.starts_with(kKeyMotherboardCard)) {
      work += CardWeight(kMotherboardCard);
    } else if (trimmed.starts_with(kKeyCard)) {
      work += CardWeight(kExtensionCards[0]);
    } else {
      work += LineWeight(trimmed, base);
    }
  }
  // The same test as in NextScriptLine: only the default script is followed by the boot option and
  // the version.
  if (FileNameOf(script_file_) == kDefaultScriptName)
    work += LineWeight(std::string(kInstrBootOption), base) + RunWork::kCommandWeight;
  return work + RunWork::kCommandWeight;  // "FI"
}

// The weight is cleared once it is counted, so a further call cannot add the same component again.
void UpdateRun::ComponentDone() {
  components_.End(ComponentResult::kDone);
  work_.Done(line_weight_);
  line_weight_ = 0;
  ReportWork();
}

void UpdateRun::ReportWork() {
  // The observer hears of a percentage only when it changes, however many small components end
  // within it.
  if (work_.Percent() == reported_percent_) return;
  reported_percent_ = work_.Percent();
  observer_.OnOverallProgress(reported_percent_);
}

}  // namespace orbex
