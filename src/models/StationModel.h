// The station window's logic: a list of device links (rows), each updated by its own run of a
// Station, all from one package folder and mode chosen at the top. Per row it keeps what the table
// shows (link, device ID, step, component, progress, elapsed time, result) and a bounded log of the
// row's status texts, warnings and errors. The link list is kept between sessions in the user's
// configuration folder, rewritten on every change. The Qt window binds to the control models and
// the row events, and calls the handlers; it hosts each run's timer.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/SerialPorts.h"
#include "link/Transports.h"
#include "models/ComponentSelection.h"
#include "models/ControlModels.h"
#include "models/DeviceProgress.h"
#include "models/LanSetup.h"
#include "models/PackageChooser.h"
#include "models/RunLog.h"
#include "models/UpdaterModel.h"
#include "models/UserInterface.h"
#include "run/Station.h"
#include "run/Watch.h"

namespace orbex {

enum class StationResult { kReady, kRunning, kCompleted, kFailed, kStopped };

inline constexpr size_t kStationLogLines = 1000;

// A row of the table: one device link and how its last run went.
struct StationRow {
  LinkSettings link;
  std::string link_text;    // "COM3 (/dev/ttyUSB0)", "10.0.0.5:10500 (TCP)"
  std::string device_id;    // "00AB" once identified
  std::string step;         // the run's last status text
  std::string component;    // the component under way: "MB  PSD bank 0  PSD_BANK0.HEX"
  DeviceProgress progress;  // the whole device
  StationResult result = StationResult::kReady;
  std::string result_text;      // "Ready", "Running", "Completed", "Failed: TEXT", "Stopped"
  std::deque<std::string> log;  // the last kStationLogLines status texts, warnings and errors
  uint64_t logged = 0;          // lines logged in all: a view sees whether the log moved on
  bool started = false;         // a run has been started for it in this session
  uint32_t started_ms = 0;      // of the station's clock
  uint32_t ended_ms = 0;
  std::string ended_at;             // the time of day the last run ended, "14:03:22"; empty while one runs
  std::shared_ptr<RunLog> run_log;  // the run log as this row's runs write it, tagged with its link
  std::string record_id;            // the last run's record in the run history; empty: none
  std::string units;                // watch mode: the link's counters and last device ID
};

struct StationModelSetup {
  TransportFactory* transports = nullptr;  // the runs' serial ports and sockets
  UserInterface* ui = nullptr;             // the window's boxes and dialogs (not the runs')
  std::string base_dir;                    // --base-dir; empty: chosen as ChoosePackage says
  std::optional<std::string> argument;     // a script or a folder named on the command line
  std::string links_path;                  // the kept link list; empty: no list is kept
  std::string recent_packages_path;        // the user's recent packages; empty: none kept
  std::string run_log_path;                // the run log the rows' runs go to; empty: none kept
  RunHistory* history = nullptr;           // where each run leaves its record; null: nowhere
  const Clock* clock = nullptr;            // the runs' and the rows' clock; null: SystemClock()
};

class StationModel : private StationObserver, private WatchObserver {
 public:
  explicit StationModel(const StationModelSetup& setup);
  ~StationModel() override;
  StationModel(const StationModel&) = delete;
  StationModel& operator=(const StationModel&) = delete;

  // The top of the window: the package folder and the mode (checked: Manual).
  TextModel package_folder;
  TextModel package_seal;  // the package's seal state, as a run would read it
  ButtonModel choose_folder{"Choose..."};
  // What Choose... offers: the main window's Package menu, its recent list shared.
  PackageChooser packages;
  CheckBoxModel manual_mode;
  ButtonModel components{"Components..."};
  ComponentSelection component_selection;
  // The buttons under the table.
  ButtonModel add_serial{"Add serial port..."};
  ButtonModel add_lan{"Add LAN device..."};
  ButtonModel remove{"Remove"};
  ButtonModel start_all{"Start all"};
  ButtonModel stop_all{"Stop all"};
  ButtonModel retry_failed{"Retry failed"};
  ButtonModel history{"History..."};  // hidden when no history is kept
  // The line under the table: the station's summary, a refused action, problems of the link list.
  StatusBarModel status;
  // The "Add LAN device..." dialog's logic (the LAN setup dialog's checks).
  LanSetup lan_setup;
  // Watch mode (StationModelWatch.cpp): the switch, the package reloaded for the next units, and
  // the totals over every row for the header.
  CheckBoxModel watch_mode;
  ButtonModel reload_package{"Reload package"};
  TextModel watch_totals;

  enum class RowEvent { kInserting, kInserted, kRemoving, kRemoved, kChanged };
  // A row is about to be added or removed at the index, has been, or shows something new.
  std::function<void(RowEvent event, size_t index)> on_row;

  size_t RowCount() const { return rows_.size(); }
  const StationRow& Row(size_t index) const { return rows_[index]; }
  // While it runs, since its start; after, how long the run took; 0 before its first run.
  int64_t ElapsedMs(size_t index) const;
  bool Running() const { return station_.Running(); }
  bool Running(size_t index) const { return station_.Running(index); }
  // The run of a row, whose timer the host drives.
  UpdateRun& Run(size_t index) { return station_.Run(index); }
  void Tick(size_t index) { station_.Run(index).Tick(); }
  const std::string& LinksPath() const { return links_path_; }

  // Handlers.
  // The station updates with script.ini of the folder; the folder goes first in the recent list.
  void SetPackageFolder(const std::string& folder);  // refused while runs go
  // Choose... > Open package... or Open script...: the folder or script file the dialog chose.
  void OnOpenPackage(const std::string& path);
  void OnRecentPackageClicked(size_t index);
  void SetManual(bool manual);  // Manual opens the component selection
  void OnComponentsClicked();
  // Lists the machine's serial devices and shows the dialog that adds one of them (or a path).
  void OnAddSerialClicked();
  const std::vector<SerialDeviceEntry>& SerialDeviceList() const { return serial_devices_; }
  // COM1..COM9 or a device path; false (and a warning box) when it cannot be added.
  bool AddSerialLink(const std::string& port);
  // Shows the LAN dialog and adds what it applied.
  void OnAddLanClicked();
  bool AddLink(const LinkSettings& link);
  // The row the table has selected, if any: Remove acts on it.
  void Select(std::optional<size_t> index);
  // The device ID of the selected row's last run ("1231"); empty when none (History... shows all).
  std::string SelectedDeviceId() const;
  void OnRemoveClicked();
  bool RemoveRow(size_t index);  // refused while the row runs
  void OnStartAllClicked();
  void OnStopAllClicked();  // STOP on every run still going
  // Starts again the rows whose last run failed; the others keep their results.
  void OnRetryFailedClicked();
  // Whether the window may close now: while runs go the user is asked first, and a Yes stops them.
  bool MayClose();
  // Closes every link for good.
  void Close();
  // Watch on: every row updates each device it is handed, unattended; off: the units under way
  // finish (Stop all, pressed then, stops them).
  void SetWatch(bool on);
  void OnReloadPackageClicked();
  bool Watching() const { return watch_.Watching(); }
  // The watch, whose timer the host drives.
  Watch& StationWatch() { return watch_; }

 private:
  // StationObserver: the rows follow their runs.
  void OnStatus(size_t run, const std::string& text) override;
  void OnStarted(size_t run) override;
  void OnComponent(size_t run, const ComponentReport& report) override;
  void OnDeviceIdentified(size_t run, int32_t id, const std::string& boot_checksum) override;
  void OnWarning(size_t run, const std::string& text) override;
  void OnProgress(size_t run, ProgressLevel level, int32_t position, int32_t max) override;
  void OnRunEnded(size_t run, const RunOutcome& outcome) override;
  void OnStationEnded() override;
  // WatchObserver: the rows follow their links' units.
  void OnPhase(size_t link, WatchPhase phase) override;
  void OnUnit(const UnitReport& unit) override;
  void OnPackageChanged(const std::string& text) override;
  void OnWatchEnded() override;
  void ShowWatchTotals();

  void LoadLinks();
  void SaveLinks();
  // What the top of the window says a run is to do.
  RunSettings TopRunSettings() const;
  // Starts the rows (not running) and marks those that started.
  void StartRows(const std::vector<size_t>& indexes);
  void Log(size_t index, const std::string& line);
  // The run log of the rows' runs (StationModelLog.cpp): a header as each starts, its lines, its
  // seal once it has read the package, its record in the history and a footer as it ends.
  void BeginRunLog(size_t index, const RunSettings& settings);
  void LogToFile(size_t index, std::string_view kind, const std::string& text);
  void EndRunLog(size_t index, const RunOutcome& outcome);
  void RowChanged(size_t index);
  void RefreshControls();
  void RefreshLinkTexts();
  void ShowSummary();
  uint32_t NowMs() const { return clock_.NowMs(); }

  UserInterface& user_interface_;
  const Clock& clock_;
  std::string links_path_;
  std::string run_log_path_;
  RunHistory* history_ = nullptr;
  std::vector<std::string> unreadable_lines_;  // of the link list, kept in it as comments
  SerialDevicePaths com_devices_;              // of the package folder's Updater.prm
  std::vector<SerialDeviceEntry> serial_devices_;
  std::optional<size_t> selected_;
  std::vector<StationRow> rows_;
  Station station_;  // after the rows: its runs may report while they close
  Watch watch_;
};

}  // namespace orbex
