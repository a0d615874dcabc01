#include "cli/CliStation.h"

#include <signal.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>

#include "cli/CliSettings.h"
#include "cli/LinkReporter.h"
#include "cli/ProgressBlock.h"
#include "cli/StationOutput.h"
#include "cli/StopSignals.h"
#include "cli/WatchOutput.h"
#include "hex/TextLines.h"
#include "platform/HistoryConfig.h"
#include "platform/QtTimerHost.h"
#include "platform/QtTransportFactory.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"
#include "run/Station.h"
#include "run/Watch.h"

namespace orbex {

namespace {

// Names a station's links, as shown (a device path's bytes escaped); two of one name are told
// apart by their place.
std::vector<std::string> StationNames(const std::vector<CliLinkChoice>& links) {
  std::vector<std::string> names;
  for (const CliLinkChoice& link : links) {
    std::string name = EscapeControls(StationLinkName(link));
    for (const std::string& other : names)
      if (other == name) name += "#" + std::to_string(names.size() + 1);
    names.push_back(name);
  }
  return names;
}

// What a write error stops the run as: a closed pipe as SIGPIPE would, anything else as Ctrl-C.
int StopSignalOf(int write_error) { return write_error == EPIPE ? SIGPIPE : SIGINT; }

class CliStation : private StationObserver, private WatchObserver {
 public:
  CliStation(const CliOptions& options, const CliOutputSettings& settings, CliOutput& output)
      : options_(options), settings_(settings), single_output_(output) {}
  // The single run's output outlives the station: its write errors no longer stop anything.
  ~CliStation() override { single_output_.OnWriteError(nullptr); }
  CliStation(const CliStation&) = delete;
  CliStation& operator=(const CliStation&) = delete;

  int Run(const std::vector<std::string>& arguments);

 private:
  // A station's own console views; false when the log cannot be written.
  bool MakeTaggedOutputs();
  // One run per link, its traffic through its reporter, its timer on the event loop.
  void AddRuns();
  // Starts every run and waits in the event loop for their end.
  void RunAll();
  // STOP, for the signal (its exit status) to every run still going.
  void StopBy(int signal);
  CliOutput& OutputOf(size_t run) { return tagged_.empty() ? single_output_ : tagged_[run]->Output(); }
  // A run that completed although its output could not be written does not exit with 0.
  int StatusOf(size_t run);
  // Whether any run's output has failed to be written.
  bool WriteFailed();
  int Finish(const std::vector<std::string>& arguments, int64_t elapsed_ms);
  // The run history every run leaves its record in; its warnings on stderr.
  void OpenHistory();
  // Each run's exit status into its record; with --verbose, what waits for the server.
  void CloseHistory();

  // StationObserver
  void OnStatus(size_t run, const std::string& text) override { reporters_[run]->OnStatus(text); }
  void OnComponent(size_t run, const ComponentReport& report) override {
    reporters_[run]->OnComponent(report);
  }
  void OnDeviceIdentified(size_t run, int32_t id, const std::string& boot_checksum) override {
    reporters_[run]->OnDeviceIdentified(id, boot_checksum);
  }
  void OnWarning(size_t run, const std::string& text) override { reporters_[run]->OnWarning(text); }
  void OnSilenceWarning(size_t run, const std::string& text) override {
    reporters_[run]->OnSilenceWarning(text);
  }
  void OnSilence(size_t run, uint32_t silent_ms, uint32_t limit_ms) override {
    reporters_[run]->OnSilence(silent_ms, limit_ms);
  }
  void OnOverallProgress(size_t run, int32_t percent) override {
    reporters_[run]->OnOverallProgress(percent);
  }
  void OnRunEnded(size_t run, const RunOutcome& outcome) override {
    reporters_[run]->OnRunEnded(outcome);
    if (watch_) watch_->RunEnded(run, outcome);
  }
  // A watch's runs all rest between two units: it ends by itself.
  void OnStationEnded() override {
    if (!watch_) QCoreApplication::exit(0);
  }

  // WatchObserver
  void OnUnit(const UnitReport& unit) override {
    reporters_[unit.link]->Unit(MakeUnitEnding(unit, watch_->Counters(unit.link), watch_->ElapsedMs()));
  }
  void OnPhase(size_t link, WatchPhase phase) override {
    const char* note = phase == WatchPhase::kAwaitingDevice      ? "waiting for a device"
                       : phase == WatchPhase::kAwaitingDeparture ? "remove the device"
                                                                 : "";
    OutputOf(link).WatchNote(note);
  }
  void OnPackageChanged(const std::string& text) override {
    for (size_t i = 0; i < reporters_.size(); ++i) OutputOf(i).Warning("package_changed", text);
  }
  void OnWatchEnded() override { QCoreApplication::exit(0); }
  // Watch mode: the watch over the station's links, its timer on the event loop.
  void Watch();

  const CliOptions& options_;
  CliOutputSettings settings_;
  // Declared before the runs: it outlives every record they write.
  std::unique_ptr<SqlRunHistory> history_;
  CliOutput& single_output_;
  RunSettings run_settings_;
  std::vector<CliLinkChoice> links_;
  std::vector<std::string> names_;
  bool interrupted_ = false;
  bool started_ = false;
  // Declared first: the runs' outputs draw on it until they are destroyed.
  std::unique_ptr<ProgressBlock> block_;
  std::vector<std::unique_ptr<TaggedOutput>> tagged_;
  QtTransportFactory qt_transports_;
  std::vector<std::unique_ptr<LinkReporter>> reporters_;
  // After what its runs report to and their transports: closing a link may still report.
  std::unique_ptr<Station> station_;
  std::vector<std::unique_ptr<QtTimerHost>> timer_hosts_;
  std::unique_ptr<orbex::Watch> watch_;
  std::unique_ptr<QtTimerHost> watch_timer_;
};

int CliStation::Run(const std::vector<std::string>& arguments) {
  const auto started = std::chrono::steady_clock::now();
  const SavedConnection saved = ReadSavedConnection(options_.base_dir);
  run_settings_ = MakeRunSettings(options_, saved);
  links_ = LinksToRun(options_, saved);
  names_ = StationNames(links_);
  OpenHistory();
  if (options_.links.empty() && !saved.file_found && !options_.quiet) {
    LinkSettings link = links_.front().link;
    link.com_devices = run_settings_.link.com_devices;
    std::cerr << "No link given: using " << EscapeControls(LinkLabel(link))
              << ", the default; see --list-ports\n";
  }
  if (links_.size() > 1 && !MakeTaggedOutputs()) return kExitBadOptions;
  AddRuns();
  // Read before the headers, which say what its seal is; every run plays this reading.
  run_settings_.package = std::make_shared<const PackageReport>(ReadPackage(
      run_settings_.base_folder, MainScriptPath(run_settings_), run_settings_.parts, run_settings_.seal));

  const std::string read_id_script =
      WithTrailingSlash(run_settings_.base_folder) + std::string(kReadIdScriptName);
  const bool refused = options_.read_id && !hex::FileExists(read_id_script);
  std::vector<StartLink> start_links;
  for (size_t i = 0; i < links_.size(); ++i) {
    const RunHeader header = MakeRunHeader(options_, run_settings_, links_[i].link);
    start_links.push_back({names_[i], header.link});
    reporters_[i]->Begin(header, started);
  }
  single_output_.Start(MakeRunHeader(options_, run_settings_, links_.front().link), start_links);
  // Nothing starts when the log's header or the first lines could not be written.
  if (WriteFailed()) {
    for (size_t i = 0; i < reporters_.size(); ++i) OutputOf(i).EndUnstarted(kExitBadOptions);
    return kExitBadOptions;
  }
  for (size_t i = 0; i < reporters_.size() && refused; ++i)
    reporters_[i]->Refuse(read_id_script + std::string(kMsgFileNotFound), read_id_script);
  if (!refused) RunAll();
  const int64_t elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  const int status = Finish(arguments, elapsed_ms);
  CloseHistory();
  return status;
}

void CliStation::OpenHistory() {
  OpenedHistory opened = OpenRunHistory(options_.history_db);
  if (!options_.quiet)
    for (const std::string& warning : opened.warnings)
      std::cerr << kCliName << ": warning: " << EscapeControls(warning) << '\n';
  history_ = std::move(opened.history);
  run_settings_.history = history_.get();
  run_settings_.front_end = options_.watch      ? kFrontEndWatch
                            : links_.size() > 1 ? kFrontEndCommandLineStation
                                                : kFrontEndCommandLine;
}

void CliStation::CloseHistory() {
  if (!history_) return;
  // A watch's units have no exit status of their own: the watch's says how all of them went.
  for (size_t i = 0; i < reporters_.size() && !options_.watch; ++i)
    if (const std::string& id = station_->Run(i).RecordId(); !id.empty())
      history_->SetExitStatus(id, StatusOf(i));
  history_->Flush();
  if (const std::string error = history_->LastError(); !error.empty() && !options_.quiet)
    std::cerr << kCliName << ": warning: " << EscapeControls(error) << '\n';
  if (!history_->HasServer()) return;
  // The server gets the records now when it answers; they wait in the local file when it does not.
  history_->Forward(std::chrono::seconds(5));
  if (!options_.verbose) return;
  const int64_t waiting = history_->WaitingToForward();
  std::cerr << "History: " << waiting << (waiting == 1 ? " record waits" : " records wait")
            << " to be forwarded to "
            << EscapeControls(options_.history_db.empty() ? ConfiguredHistoryServer() : options_.history_db)
            << '\n';
}

bool CliStation::MakeTaggedOutputs() {
  // On a terminal, plain output gets a line per device at its foot, redrawn in place.
  if (settings_.progress_width && !settings_.json && !settings_.quiet)
    block_ =
        std::make_unique<ProgressBlock>(std::cerr, names_, settings_.progress_width, settings_.terminal_rows);
  for (size_t i = 0; i < names_.size(); ++i) {
    tagged_.push_back(std::make_unique<TaggedOutput>(names_[i], settings_, block_.get(), i));
    std::string error;
    if (!options_.log_file.empty() && !tagged_.back()->Output().OpenLog(options_.log_file, error)) {
      std::cerr << kCliName << ": " << EscapeControls(error) << '\n';
      return false;
    }
  }
  return true;
}

void CliStation::AddRuns() {
  station_ = std::make_unique<Station>(qt_transports_, static_cast<StationObserver&>(*this));
  for (size_t i = 0; i < links_.size(); ++i) {
    CliOutput& output = OutputOf(i);
    output.OnWriteError([this](int error) {
      // Not from within the run's own report: the stop waits for the event loop.
      if (started_)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, error] { StopBy(StopSignalOf(error)); },
            Qt::QueuedConnection);
    });
    reporters_.push_back(std::make_unique<LinkReporter>(output, qt_transports_, options_.read_id));
    if (options_.watch) reporters_.back()->Watch();
    station_->Add(links_[i].link, &reporters_.back()->Transports());
    UpdateRun& run = station_->Run(i);
    timer_hosts_.push_back(std::make_unique<QtTimerHost>(run.Timer(), [&run] { run.Tick(); }));
  }
}

void CliStation::RunAll() {
  StopSignals stop_signals([this](int signal) { StopBy(signal); });
  started_ = true;
  if (options_.watch) {
    Watch();
    return;
  }
  station_->StartAll(run_settings_);
  // A run may end at its first step: the loop is only entered while one is going.
  if (station_->Running()) QCoreApplication::exec();
}

void CliStation::Watch() {
  watch_ = std::make_unique<orbex::Watch>(*station_, qt_transports_, static_cast<WatchObserver&>(*this));
  watch_timer_ = std::make_unique<QtTimerHost>(watch_->Timer(), [this] { watch_->Tick(); });
  watch_->Start(run_settings_, options_.units);
  if (watch_->Watching()) QCoreApplication::exec();
  for (size_t i = 0; i < reporters_.size(); ++i)
    reporters_[i]->EndWatch(watch_->Counters(i), watch_->ElapsedMs());
}

void CliStation::StopBy(int signal) {
  interrupted_ = true;
  for (auto& reporter : reporters_)
    if (!reporter->ExitStatus()) reporter->StopBy(signal);
  if (watch_) {
    // Ctrl-C lets the units under way finish, a second stops them; output that cannot be written
    // stops them at once.
    watch_->Stop();
    if (signal == SIGPIPE) watch_->Stop();
    return;
  }
  // STOP: closes each link and returns to idle; each run's end reports it.
  station_->StopAll();
}

bool CliStation::WriteFailed() {
  if (single_output_.WriteError() != 0) return true;
  for (size_t i = 0; i < reporters_.size(); ++i)
    if (OutputOf(i).WriteError() != 0) return true;
  return false;
}

int CliStation::StatusOf(size_t run) {
  const int status = reporters_[run]->ExitStatus().value_or(kExitRunError);
  const int error = OutputOf(run).WriteError();
  if (status != kExitCompleted || error == 0) return status;
  const int signal = StopSignalOf(error);
  return signal == SIGINT ? kExitInterrupted : 128 + signal;
}

int CliStation::Finish(const std::vector<std::string>& arguments, int64_t elapsed_ms) {
  if (tagged_.empty()) return StatusOf(0);
  if (block_) block_->Close();
  std::vector<StationRow> rows;
  for (size_t i = 0; i < links_.size(); ++i) {
    const LinkReporter& reporter = *reporters_[i];
    LinkSettings link = links_[i].link;
    link.com_devices = run_settings_.link.com_devices;
    rows.push_back({names_[i], links_[i], StationLinkText(link), StatusOf(i), station_->Outcome(i),
                    reporter.ElapsedMs()});
  }
  if (!watch_) return PrintStationEnd(rows, single_output_, interrupted_, elapsed_ms, arguments);
  const WatchCounters totals = watch_->Totals();
  const StationTotals watch_totals{WatchCounterFields(totals, watch_->ElapsedMs()),
                                   WatchCountersText(totals, watch_->ElapsedMs())};
  return PrintStationEnd(rows, single_output_, interrupted_, elapsed_ms, arguments, &watch_totals);
}

}  // namespace

int RunUpdate(const CliOptions& options, const CliOutputSettings& settings, CliOutput& output,
              const std::vector<std::string>& arguments) {
  CliStation station(options, settings, output);
  return station.Run(arguments);
}

}  // namespace orbex
