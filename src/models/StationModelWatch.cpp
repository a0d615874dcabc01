// The station window's logic, continued: watch mode. Each row waits for a device, updates it and
// waits for it to be removed; a row shows its unit as any run, its link's counters beside, and a
// failed unit stays red until that device is removed.
#include "models/StationModel.h"

namespace orbex {

void StationModel::SetWatch(bool on) {
  if (!on) {
    watch_.Stop();
    RefreshControls();
    return;
  }
  if (watch_.Watching() || station_.Running()) return;
  if (rows_.empty() || package_folder.Text().empty()) {
    status.Show("Add a device and choose a package first", StatusBarModel::Tone::kWarning);
    RefreshControls();
    return;
  }
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].started = false;
    rows_[i].units.clear();
    Log(i, "--- Watch from " + package_folder.Text() + (manual_mode.Checked() ? " (Manual)" : ""));
  }
  status.Show("Watching: each device on a link is updated, then removed", StatusBarModel::Tone::kPlain);
  RunSettings settings = TopRunSettings();
  settings.front_end = std::string(kFrontEndWatch);
  watch_.Start(settings);
  ShowWatchTotals();
  RefreshControls();
}

void StationModel::OnReloadPackageClicked() {
  std::string problem;
  if (watch_.ReloadPackage(problem)) {
    status.Show("Package reloaded: the next units get it", StatusBarModel::Tone::kSuccess);
  } else {
    status.Show("The package was not reloaded: " + problem, StatusBarModel::Tone::kFailure);
  }
}

void StationModel::OnPhase(size_t link, WatchPhase phase) {
  if (link >= rows_.size()) return;
  StationRow& row = rows_[link];
  switch (phase) {
    case WatchPhase::kAwaitingDevice:
      // The device before has gone: the next one starts afresh.
      row.result = StationResult::kReady;
      row.result_text = "Waiting for a device";
      row.device_id.clear();
      row.step.clear();
      row.component.clear();
      row.progress = {};
      row.started = false;
      row.ended_at.clear();
      break;
    case WatchPhase::kUpdating:
      row.result = StationResult::kRunning;
      row.result_text = "Running";
      row.started = true;
      row.started_ms = row.ended_ms = NowMs();
      row.ended_at.clear();
      Log(link, "--- Unit " + std::to_string(watch_.Counters(link).Units() + 1));
      BeginRunLog(link, TopRunSettings());
      break;
    case WatchPhase::kAwaitingDeparture:
      row.result_text += "; remove the device";
      break;
    case WatchPhase::kOff:
    case WatchPhase::kFinished:
      break;
  }
  RowChanged(link);
  RefreshControls();
}

void StationModel::OnUnit(const UnitReport& unit) {
  if (unit.link >= rows_.size()) return;
  // The row says what its link did; the rates are the header's.
  rows_[unit.link].units = WatchCountersText(watch_.Counters(unit.link), watch_.ElapsedMs(), false);
  Log(unit.link, "Unit " + std::to_string(unit.number) + " " + std::string(UnitResultName(unit.result)));
  ShowWatchTotals();
  RowChanged(unit.link);
}

void StationModel::OnPackageChanged(const std::string& text) {
  status.Show(text, StatusBarModel::Tone::kWarning);
}

void StationModel::OnWatchEnded() {
  ShowWatchTotals();
  status.Show("Watch ended: " + watch_totals.Text(), StatusBarModel::Tone::kPlain);
  RefreshControls();
}

void StationModel::ShowWatchTotals() {
  watch_totals.SetText("Units: " + WatchCountersText(watch_.Totals(), watch_.ElapsedMs()));
}

}  // namespace orbex
