#include "cli/CliRunner.h"

#include <QCoreApplication>
#include <csignal>

#include "link/SerialPorts.h"
#include "cli/StopSignals.h"
#include "hex/TextLines.h"
#include "link/SerialPort.h"
#include "platform/QtTimerHost.h"
#include "run/BaseFolder.h"
#include "models/ParameterFile.h"
#include "run/RunReport.h"
#include "run/RunTexts.h"

namespace orbex {

CliRunner::CliRunner(const CliOptions& options, CliOutput& output)
    : options_(options), output_(output) {}

CliRunner::~CliRunner() = default;

int CliRunner::Run() {
  if (const std::optional<int> status = Start()) return *status;
  if (!exit_status_) QCoreApplication::exec();
  return exit_status_.value_or(kExitRunError);
}

std::optional<int> CliRunner::Start() {
  run_ = std::make_unique<UpdateRun>(transports_, static_cast<UpdateRunObserver&>(*this));
  settings_ = MakeRunSettings();
  const RunSettings& settings = settings_;

  output_.BeginRun(MakeHeader(settings));
  const std::string read_id_script = WithTrailingSlash(settings.base_folder) + std::string(kReadIdScriptName);
  if (options_.read_id && !hex::FileExists(read_id_script)) {
    output_.RunError(read_id_script + std::string(kMsgFileNotFound), read_id_script);
    output_.Done(CliResult::kError, kExitRunError);
    exit_status_ = kExitRunError;
    return kExitRunError;
  }

  // The first idle tick prepares the run (engines reset, folders set). What it shows is not part
  // of the run.
  run_->Tick();
  for (ProgressLevel level :
       {ProgressLevel::kOperation, ProgressLevel::kCardScript, ProgressLevel::kMainScript})
    OnProgress(level, run_->Progress(level).Position(),
               run_->Progress(level).Max());  // where each bar starts

  UpdateRun& run = *run_;
  timer_host_ = std::make_unique<QtTimerHost>(run.Timer(), [&run] { run.Tick(); });
  if (handles_signals) signals_ = std::make_unique<StopSignals>([this](int signal) { Interrupt(signal); });

  started_ = true;
  run.Start(settings);
  // No one is there to wait for: the run starts at once rather than at the next idle tick.
  run.Tick();
  return exit_status_;
}

RunSettings CliRunner::MakeRunSettings() {
  RunSettings settings;
  settings.base_folder = ResolveBaseFolder(options_.base_dir);
  settings.read_id = options_.read_id;
  // No one is there to press STOP: the device's silence ends the run.
  settings.answer_limit_ms = static_cast<uint32_t>(options_.timeout_seconds) * 1000;
  settings.silence_ends_run = true;
  if (!options_.read_id && options_.script) settings.script_file = *options_.script;
  // Without a link option, the connection saved by the window; the command line never writes it.
  const SavedConnection saved = ReadSavedConnection(settings.base_folder);
  com_devices_ = saved.com_devices;
  LinkSettings& link = settings.link;
  link.com_devices = com_devices_;
  link.remote_address = saved.remote_address;
  link.remote_port = saved.remote_port;
  link.local_port = saved.local_port;
  switch (options_.link) {
    case CliLink::kSaved:
      link.type = saved.type;
      link.serial_port = saved.com_port;
      break;
    case CliLink::kSerial:
      link.type = ConnectionType::kSerial;
      link.serial_port = options_.port;
      break;
    case CliLink::kTcp:
    case CliLink::kUdp:
      link.type = options_.link == CliLink::kTcp ? ConnectionType::kTcp : ConnectionType::kUdp;
      link.remote_address = options_.host;
      link.remote_port = options_.remote_port;
      if (options_.local_port) link.local_port = *options_.local_port;
      break;
  }
  if (options_.manual) {
    // Without the motherboard, its parts go too, as the component boxes follow it in the window.
    settings.parts = {true, !options_.no_motherboard, !options_.no_motherboard && !options_.no_mcu,
                      !options_.no_motherboard && !options_.no_prom1};
  }
  return settings;
}

std::string CliRunner::ConnectionText(const RunSettings& settings) const {
  const LinkSettings& link = settings.link;
  if (link.type == ConnectionType::kUdp || link.type == ConnectionType::kTcp)
    return std::string(link.type == ConnectionType::kUdp ? "UDP " : "TCP ") + link.remote_address + ":" +
           std::to_string(link.remote_port) +
           (link.type == ConnectionType::kUdp ? " from local port " + std::to_string(link.local_port) : "");
  const std::string path = SerialDevicePath(link.serial_port, com_devices_);
  return "serial " + link.serial_port + (path != link.serial_port ? " (" + path + ")" : "");
}

RunHeader CliRunner::MakeHeader(const RunSettings& settings) const {
  RunHeader header;
  header.version = CliVersionText();
  header.package = settings.base_folder;
  const std::string base = WithTrailingSlash(settings.base_folder);
  header.read_id = settings.read_id;
  if (settings.read_id) {
    header.script = base + std::string(kReadIdScriptName);
    header.mode = "Read Id";
  } else {
    header.script =
        settings.script_file.empty() ? base + std::string(kDefaultScriptName) : settings.script_file;
    header.mode = "update";
    if (options_.manual) {
      std::string left_out;
      if (options_.no_motherboard) left_out += ", no motherboard";
      if (options_.no_mcu) left_out += ", no MCU";
      if (options_.no_prom1) left_out += ", no PROM 1";
      header.mode += " (Manual" + (left_out.empty() ? "" : ":" + left_out.substr(1)) + ")";
    }
  }
  header.link = ConnectionText(settings);
  return header;
}

void CliRunner::OnStatus(const std::string& text) {
  if (started_) output_.Status(text);
}

void CliRunner::OnProgress(ProgressLevel level, int32_t position, int32_t max) {
  output_.Progress(static_cast<int>(level) + 1, position, max);
}

void CliRunner::OnComponent(const ComponentReport& report) { output_.Component(report); }

void CliRunner::OnWarning(const std::string& text) { output_.Hint(text); }

void CliRunner::OnDeviceIdentified(int32_t id, const std::string& /*boot_checksum*/) {
  if (id != 0 && id != reported_device_) output_.Device(id);
  reported_device_ = id;
}

void CliRunner::OnRunEnded(const RunOutcome& outcome) {
  if (exit_status_) return;
  outcome_ = outcome;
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
  if (options_.read_id && (outcome.end == RunEnd::kCompleted || !outcome.identity.Empty()))
    output_.Identity(outcome.identity);
  switch (outcome.end) {
    case RunEnd::kCompleted:
      End(CliResult::kCompleted, kExitCompleted);
      return;
    case RunEnd::kStopped:
      End(CliResult::kStopped, signal_ == 0 || signal_ == SIGINT ? kExitInterrupted : 128 + signal_);
      return;
    case RunEnd::kError:
      break;
  }
  if (error.code == RunErrorCode::kNoAnswer) {
    End(CliResult::kTimeout, kExitTimeout);
  } else if (error.code == RunErrorCode::kLinkLost || error.code == RunErrorCode::kUnexpectedAnswer) {
    // The device went away or answered nonsense: the same class of failure as its silence.
    End(CliResult::kError, kExitTimeout);
  } else {
    End(CliResult::kError, error.code == RunErrorCode::kPackageInvalid ? kExitCheckProblems : kExitRunError);
  }
}

void CliRunner::End(CliResult result, int status) {
  output_.Done(result, status);
  exit_status_ = status;
  if (on_end) {
    on_end(status);
  } else {
    QCoreApplication::exit(status);
  }
}

void CliRunner::Interrupt(int signal) {
  if (exit_status_) return;  // the run has ended and reported; the loop is on its way out
  signal_ = signal;
  // STOP: closes the link and returns to idle; the run's end reports it.
  if (run_->State() != RunState::kIdle) {
    run_->Stop();
    return;
  }
  End(CliResult::kStopped, signal == SIGINT ? kExitInterrupted : 128 + signal);
}

void CliRunner::LinkSent(std::string_view bytes) { output_.Sent(bytes); }

void CliRunner::LinkReceived(std::string_view bytes) { output_.Received(bytes); }

void CliRunner::LinkDropped(const std::string& sender_address, int32_t sender_port, std::size_t bytes) {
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

void CliRunner::SerialOpenFailed(const std::string& /*path*/, const std::string& /*message*/) {}

}  // namespace orbex
