/*
 * Runs the station window: handlers change the rows or start runs, and the runs report back
 * through the observer methods, which update the row, its log and the view. Row i of rows_ belongs
 * to run i of station_, so both lists are added to and removed from together. While a watch is on,
 * the station may be idle between two units, so checks for "busy" ask watch_ as well as station_.
 * Handlers that change what is allowed end in RefreshControls, which derives the state of the
 * buttons afresh from the rows, the selection, the station and the watch.
 */
#include "models/StationModel.h"

#include <algorithm>
#include <stdexcept>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "models/ParameterFile.h"
#include "models/RunLog.h"
#include "models/StationLinks.h"
#include "models/StatusTexts.h"
#include "run/BaseFolder.h"
#include "run/RunReport.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr std::string_view kMsgStopAllAndClose = "Updates are in progress. Stop them all and close?";

// Used in the constructor's initializer list, so a null pointer throws before a member is bound to
// it; lan_setup is initialized ahead of user_interface_, which dereferences the same pointer
// unchecked.
template <typename T>
T& Required(T* service) {
  if (!service) throw std::invalid_argument("StationModel needs its transports and a user interface");
  return *service;
}

// A failed run gets a fuller text in OnRunEnded, with the first line of its error. The empty
// return serves only a value outside the enum.
std::string ResultText(StationResult result) {
  switch (result) {
    case StationResult::kReady:
      return "Ready";
    case StationResult::kRunning:
      return "Running";
    case StationResult::kCompleted:
      return "Completed";
    case StationResult::kFailed:
      return "Failed";
    case StationResult::kStopped:
      return "Stopped";
  }
  return {};
}

}  // namespace

// The user interface, a given clock and the history are held by reference or pointer, so they must
// outlive the model.
StationModel::StationModel(const StationModelSetup& setup)
    : packages(setup.recent_packages_path),
      lan_setup(Required(setup.ui)),
      user_interface_(*setup.ui),
      clock_(setup.clock ? *setup.clock : SystemClock()),
      links_path_(setup.links_path),
      run_log_path_(setup.run_log_path),
      history_(setup.history),
      station_(Required(setup.transports), *this, {}, clock_),
      watch_(station_, Required(setup.transports), *this, clock_) {
  // The folder comes before the links, because the links' labels are made from the COM devices of
  // the package's Updater.prm.
  SetPackageFolder(
      ChoosePackage({setup.base_dir, setup.argument, ExecutableDir(), packages.RecentFolders()}).folder);
  LoadLinks();
  history.SetVisible(history_ != nullptr);
  RefreshControls();
}

StationModel::~StationModel() {
  on_row = nullptr;  // the view may be gone; the runs still report as they close
}

// ---------------------------------------------------------------------------------------------
// The link list

void StationModel::OnAddSerialClicked() {
  // Listed anew at each click, so that a device plugged in since the last one appears.
  serial_devices_ = ListSerialDevices(com_devices_);
  user_interface_.ShowDialog(DialogKind::kSerialDevice);
}

// The text is passed on as typed; AddLink has it checked and put into its kept form.
bool StationModel::AddSerialLink(const std::string& port) {
  LinkSettings link;
  link.type = ConnectionType::kSerial;
  link.serial_port = port;
  return AddLink(link);
}

void StationModel::OnAddLanClicked() {
  // A dialog closed by its window's button leaves Applied as the last Apply did.
  lan_setup.OnCancelClicked();
  user_interface_.ShowDialog(DialogKind::kLanSetup);
  // This relies on ShowDialog returning only once the dialog has closed. The result of AddLink is
  // not needed below, as AddLink shows its own refusal.
  if (!lan_setup.Applied()) return;
  LinkSettings link;
  link.type = lan_setup.Mode();
  link.remote_address = lan_setup.RemoteAddress();
  link.remote_port = lan_setup.RemotePort();
  link.local_port = lan_setup.LocalPort();
  AddLink(link);
}

// Adds a row and its run, or shows why not and changes nothing. Links are compared by their
// checked lines: "com3" is refused when COM3 is listed, while two UDP links that differ only in
// the local port are two devices.
bool StationModel::AddLink(const LinkSettings& wanted) {
  std::string problem;
  const std::optional<LinkSettings> link = CheckedStationLink(wanted, problem);
  if (link) {
    const std::string line = StationLinkLine(*link);
    for (const StationRow& row : rows_)
      if (StationLinkLine(row.link) == line) problem = row.link_text + " is in the list already";
  }
  // An empty problem also means that `link` holds a value, since each refusal sets a text; the
  // code below dereferences it on that ground.
  if (!problem.empty()) {
    status.Show(problem, StatusBarModel::Tone::kWarning);
    user_interface_.ShowWarning(problem);
    return false;
  }
  const size_t index = rows_.size();
  // The view is told before and after the row count changes; the index is the old count, as a new
  // row goes to the end.
  if (on_row) on_row(RowEvent::kInserting, index);
  StationRow row;
  row.link = *link;
  row.result_text = ResultText(row.result);
  // The row goes in before its run, so that a report from the run finds a row at its index.
  // RemoveRow takes them out the other way round.
  rows_.push_back(row);
  station_.Add(*link);
  RefreshLinkTexts();
  if (on_row) on_row(RowEvent::kInserted, index);
  // A failed save shows a warning but does not undo the addition: the link works for this session.
  SaveLinks();
  RefreshControls();
  return true;
}

void StationModel::Select(std::optional<size_t> index) {
  // An index past the end selects nothing, so code that finds selected_ set can use it on rows_.
  selected_ = index && *index < rows_.size() ? index : std::nullopt;
  RefreshControls();
}

void StationModel::OnRemoveClicked() {
  if (selected_) RemoveRow(*selected_);
}

// Refused without a message during a watch, and with one while the row's own run goes. Later rows
// move down by one in both lists.
bool StationModel::RemoveRow(size_t index) {
  if (index >= rows_.size() || watch_.Watching()) return false;
  if (station_.Running(index)) {
    status.Show(rows_[index].link_text + " is being updated: stop it before removing it",
                StatusBarModel::Tone::kWarning);
    return false;
  }
  if (on_row) on_row(RowEvent::kRemoving, index);
  station_.Remove(index);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  if (on_row) on_row(RowEvent::kRemoved, index);
  // The selection stays at its index: with rows 0 to 2, removing a selected row 1 selects the
  // former row 2, while removing a selected row 2 leaves none.
  if (selected_ && *selected_ >= rows_.size()) selected_.reset();
  SaveLinks();
  RefreshControls();
  return true;
}

// Called from the constructor, so no view is bound yet and no insert events are sent. Nothing is
// written back here: the file stays as the user left it until the list changes.
void StationModel::LoadLinks() {
  if (links_path_.empty()) return;
  const StationLinkFile file = LoadStationLinks(links_path_);
  unreadable_lines_ = file.unreadable;
  for (const LinkSettings& link : file.links) {
    rows_.push_back({});
    rows_.back().link = link;
    rows_.back().result_text = ResultText(StationResult::kReady);
    station_.Add(link);
  }
  RefreshLinkTexts();
  if (!file.problems.empty()) {
    std::string text = file.problems.front() + " (left out";
    if (file.problems.size() > 1)
      text += ", with " + std::to_string(file.problems.size() - 1) + " more lines";
    status.Show(text + ")", StatusBarModel::Tone::kWarning);
  }
}

// The unreadable lines go along with each save, since the file is replaced whole and they would be
// lost otherwise.
void StationModel::SaveLinks() {
  if (links_path_.empty()) return;
  std::vector<LinkSettings> links;
  for (const StationRow& row : rows_) links.push_back(row.link);
  std::string error;
  // False means that the list was not written; true with a text means that it was written but
  // there is a warning to show.
  if (!SaveStationLinks(links_path_, links, unreadable_lines_, error))
    status.Show("The link list is not kept: " + error, StatusBarModel::Tone::kWarning);
  else if (!error.empty())
    status.Show(error, StatusBarModel::Tone::kWarning);
}

// Run again when the COM devices may have changed; only rows whose label differs send an event.
void StationModel::RefreshLinkTexts() {
  for (size_t i = 0; i < rows_.size(); ++i) {
    const std::string text = StationLinkText(rows_[i].link, com_devices_);
    if (text == rows_[i].link_text) continue;
    rows_[i].link_text = text;
    RowChanged(i);
  }
}

// ---------------------------------------------------------------------------------------------
// Runs

void StationModel::OnStartAllClicked() {
  if (station_.Running() || watch_.Watching()) return;
  if (rows_.empty()) {
    status.Show("Add a device first: serial port or LAN", StatusBarModel::Tone::kWarning);
    return;
  }
  std::vector<size_t> all(rows_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  StartRows(all);
}

void StationModel::OnStopAllClicked() {
  // During a watch the click goes to the watch: the first lets the units under way finish, a
  // second stops them.
  if (watch_.Watching()) return watch_.Stop();
  station_.StopAll();
}

// Other rows may still be running: only failed rows are collected, and they start beside those.
void StationModel::OnRetryFailedClicked() {
  std::vector<size_t> failed;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].result == StationResult::kFailed) failed.push_back(i);
  if (!failed.empty()) StartRows(failed);
}

// Works in passes: clear the rows, open their run logs, start the runs, then mark the rows. Runs
// may report from within station_.Start, so clearing or opening a log later would wipe or miss
// what they said. Rows already running are left alone.
void StationModel::StartRows(const std::vector<size_t>& indexes) {
  const uint32_t now = NowMs();
  for (size_t index : indexes) {
    if (station_.Running(index)) continue;
    StationRow& row = rows_[index];
    row.device_id.clear();
    row.step.clear();
    row.component.clear();
    row.progress = {};
    row.started = true;
    row.started_ms = row.ended_ms = now;
    row.ended_at.clear();
    Log(index, "--- Update from " + package_folder.Text() + (manual_mode.Checked() ? " (Manual)" : ""));
  }
  // Read once, so that all rows of this start get the same folder and mode.
  const RunSettings settings = TopRunSettings();
  for (size_t index : indexes)
    if (!station_.Running(index)) BeginRunLog(index, settings);
  station_.Start(indexes, settings);
  for (size_t index : indexes) {
    // A run that ended in its first step has its result already.
    if (!station_.Running(index) && station_.Outcome(index)) continue;
    StationRow& row = rows_[index];
    // A row that neither runs nor has an outcome did not start and reads Ready.
    row.result = station_.Running(index) ? StationResult::kRunning : StationResult::kReady;
    row.result_text = ResultText(row.result);
    RowChanged(index);
  }
  // Counts all rows, not just the ones started now: retrying one while two others run shows
  // "Updating 3 devices...".
  const auto running = std::count_if(rows_.begin(), rows_.end(), [](const StationRow& row) {
    return row.result == StationResult::kRunning;
  });
  status.Show("Updating " + std::to_string(running) + (running == 1 ? " device..." : " devices..."));
  RefreshControls();
}

// On a No nothing is stopped and the window stays open. The question is left out when no device is
// being updated.
bool StationModel::MayClose() {
  // A watch's row that waits for a device updates nothing yet.
  bool updating = false;
  for (size_t i = 0; i < station_.Size(); ++i)
    updating = updating || (station_.Running(i) && !station_.Run(i).AwaitingDevice());
  if (updating && !user_interface_.AskYesNo(std::string(kMsgStopAllAndClose))) return false;
  // A watch ends at once: the units under way are stopped as by Stop all pressed twice.
  watch_.Stop();
  watch_.Stop();
  station_.StopAll();
  return true;
}

void StationModel::Close() {
  for (size_t i = 0; i < station_.Size(); ++i) station_.Run(i).CloseLink();
}

int64_t StationModel::ElapsedMs(size_t index) const {
  const StationRow& row = rows_[index];
  // With a start at 4294967000 and an end at 704 after the wrap, the difference is 296 + 704 =
  // 1000 ms.
  const uint32_t end = row.result == StationResult::kRunning ? NowMs() : row.ended_ms;
  // Unsigned difference: right also when the clock wraps.
  return static_cast<uint32_t>(end - row.started_ms);
}

// ---------------------------------------------------------------------------------------------
// What the runs report

void StationModel::OnStatus(size_t run, const std::string& text) {
  // The idle step's invitation speaks of the main window's START button.
  if (text == kMsgClickStart) return;
  rows_[run].step = text;
  Log(run, text);
  LogToFile(run, "status", text);
  RowChanged(run);
}

void StationModel::OnComponent(size_t run, const ComponentReport& report) {
  // An ended component clears the cell. Its result is written to the run log before the comparison
  // below, so it is recorded even when the cell was empty already.
  const std::string text = report.phase == ComponentPhase::kEnded ? std::string() : ComponentLabel(report);
  if (report.phase == ComponentPhase::kEnded) LogToFile(run, "component", ComponentStatusText(report));
  if (text == rows_[run].component) return;
  rows_[run].component = text;
  RowChanged(run);
}

void StationModel::OnDeviceIdentified(size_t run, int32_t id, const std::string& /*boot_checksum*/) {
  // Only the low 16 bits are shown, as four hex digits: an id of 0xAB reads "00AB".
  rows_[run].device_id = hex::WordToHex(static_cast<uint16_t>(id & 0xFFFF));
  RowChanged(run);
}

// Warnings go to the logs only, without a row event; a view can tell from the row's `logged` count
// that there is something new.
void StationModel::OnWarning(size_t run, const std::string& text) {
  Log(run, "Warning: " + text);
  LogToFile(run, "warning", text);
}

void StationModel::OnProgress(size_t run, ProgressLevel level, int32_t position, int32_t max) {
  DeviceProgress& progress = rows_[run].progress;
  // Taken before Follow updates it, so that reports which leave the shown value as it was do not
  // redraw the row.
  const int32_t before = progress.Value();
  if (progress.Follow(level, position, max) != before) RowChanged(run);
}

void StationModel::OnRunEnded(size_t run, const RunOutcome& outcome) {
  StationRow& row = rows_[run];
  // Set before ElapsedMs is asked: a run that ends within station_.Start is not marked Running
  // yet, and its time is then measured to ended_ms.
  row.ended_ms = NowMs();
  row.ended_at = TimeOfDayText();
  row.component.clear();
  const std::string elapsed = DurationText(ElapsedMs(run));
  switch (outcome.end) {
    case RunEnd::kCompleted:
      row.result = StationResult::kCompleted;
      row.result_text = ResultText(row.result);
      // Only a completed run fills the progress; a failed or stopped one keeps the point it
      // reached.
      row.progress.Complete();
      Log(run, "Completed in " + elapsed);
      break;
    case RunEnd::kError:
      row.result = StationResult::kFailed;
      // The table has room for one line; the script path, the problems and the hints go to the
      // row's log.
      row.result_text = "Failed: " + FirstLine(outcome.error.text);
      Log(run, "Error: " + FirstLine(outcome.error.text) + " (script " + outcome.error.script_path + ")");
      for (const PackageProblem& problem : outcome.error.problems)
        Log(run, "Problem: " + ProblemText(problem));
      for (const std::string& hint : RunHintTexts(outcome, FrontEnd::kWindow)) Log(run, "Hint: " + hint);
      break;
    case RunEnd::kStopped:
      row.result = StationResult::kStopped;
      row.result_text = ResultText(row.result);
      Log(run, "Stopped after " + elapsed);
      break;
  }
  // Logged whichever way the run ended, after the line that tells its end.
  if (outcome.partly_programmed) Log(run, "Warning: " + std::string(kMsgPartlyProgrammed));
  EndRunLog(run, outcome);
  RowChanged(run);
  RefreshControls();
  // Comes last, so that the row, its run log and the controls are already in their ended state
  // when the watch acts on it.
  watch_.RunEnded(run, outcome);
}

void StationModel::OnStationEnded() {
  if (watch_.Watching()) return;  // its runs rest between two units
  ShowSummary();
  RefreshControls();
}

// Sums up all rows, including results kept from earlier starts, so after a retry the devices
// completed before still count. Three completed and one failed give "3 completed, 1 failed" in the
// failure tone, which goes before the plain one for stopped rows.
void StationModel::ShowSummary() {
  // Indexed by the value of StationResult, so the size must grow with that enum.
  std::array<size_t, 5> counts{};
  for (const StationRow& row : rows_) ++counts[static_cast<size_t>(row.result)];
  const size_t completed = counts[static_cast<size_t>(StationResult::kCompleted)];
  const size_t failed = counts[static_cast<size_t>(StationResult::kFailed)];
  const size_t stopped = counts[static_cast<size_t>(StationResult::kStopped)];
  std::string text = std::to_string(completed) + " completed";
  if (failed > 0) text += ", " + std::to_string(failed) + " failed";
  if (stopped > 0) text += ", " + std::to_string(stopped) + " stopped";
  const StatusBarModel::Tone tone = failed > 0    ? StatusBarModel::Tone::kFailure
                                    : stopped > 0 ? StatusBarModel::Tone::kPlain
                                                  : StatusBarModel::Tone::kSuccess;
  status.Show(text, tone);
}

void StationModel::Log(size_t index, const std::string& line) {
  std::deque<std::string>& log = rows_[index].log;
  log.push_back(line);
  // Goes on counting when old lines drop out: at the 1001st line the log's size stays 1000, and
  // only this number shows that it moved.
  ++rows_[index].logged;
  if (log.size() > kStationLogLines) log.pop_front();
}

void StationModel::RowChanged(size_t index) {
  // No handler is set while the constructor runs, and the destructor clears it.
  if (on_row) on_row(RowEvent::kChanged, index);
}

void StationModel::RefreshControls() {
  const bool running = station_.Running() || watch_.Watching();
  const bool any_failed = std::any_of(
      rows_.begin(), rows_.end(), [](const StationRow& row) { return row.result == StationResult::kFailed; });
  choose_folder.SetEnabled(!running);
  packages.menu.SetEnabled(!running);
  manual_mode.SetEnabled(!running);
  components.SetEnabled(!running && manual_mode.Checked());
  start_all.SetEnabled(!running && !rows_.empty() && !package_folder.Text().empty());
  stop_all.SetEnabled(running);
  // Open while other rows still run, unlike Start all, but not during a watch.
  retry_failed.SetEnabled(any_failed && !watch_.Watching());
  // The test of selected_ comes first, as its value is read right after.
  remove.SetEnabled(selected_ && !station_.Running(*selected_) && !watch_.Watching());
  // Shows unchecked as soon as the watch is told to stop, though it is still on until its units
  // have finished.
  watch_mode.SetChecked(watch_.Watching() && !watch_.Stopping());
  // Stays enabled during a watch so that it can be switched off; otherwise it needs what Start all
  // needs: no run, a row and a package folder.
  watch_mode.SetEnabled(watch_.Watching() || (!running && !rows_.empty() && !package_folder.Text().empty()));
  reload_package.SetEnabled(watch_.Watching());
}

}  // namespace orbex
