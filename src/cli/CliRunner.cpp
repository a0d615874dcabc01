#include "cli/CliRunner.h"

#include <QCoreApplication>
#include <csignal>

#include "cli/SerialPorts.h"
#include "cli/StopSignals.h"
#include "link/LanSetup.h"
#include "link/SerialPort.h"
#include "platform/QtTimerHost.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

// How often the device's silence is looked at; a time-out is late by at most this much.
constexpr auto kWatchEvery = std::chrono::milliseconds(100);

// The error box puts a line break between the error and the script; one line is enough here.
std::string OneLine(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, " ");
  return text;
}

}  // namespace

CliRunner::CliRunner(const CliOptions& options, CliOutput& output)
    : options_(options), output_(output), watch_(std::chrono::seconds(options.timeout_seconds)) {}

CliRunner::~CliRunner() = default;

int CliRunner::Run() {
  UpdaterModelSetup setup;
  setup.transports = &transports_;
  setup.ui = this;
  setup.base_dir = options_.base_dir;
  if (!options_.read_id) setup.script_argument = options_.script;
  program_ = std::make_unique<UpdaterProgram>(setup);
  UpdaterModel& model = program_->Model();
  ApplyOptions();

  if (options_.read_id && !model.read_id.Visible()) {
    const std::string path = WithTrailingSlash(model.BaseFolder()) + std::string(kReadIdScriptName);
    output_.RunError(path + std::string(kMsgFileNotFound), path);
    output_.Done(CliResult::kError);
    return kExitRunError;
  }

  // The first idle tick prepares the run (engines reset, folders set). What it shows is not part
  // of the run.
  model.Tick();
  printed_ = model.status_box.Lines().size();

  BindView();
  timer_host_ = std::make_unique<QtTimerHost>(model.run_timer, [&model] { model.Tick(); });
  signals_ = std::make_unique<StopSignals>([this](int signal) { Interrupt(signal); });
  watch_timer_.setInterval(kWatchEvery);
  QObject::connect(&watch_timer_, &QTimer::timeout, [this] { CheckAnswerWatch(); });
  if (options_.timeout_seconds > 0) watch_timer_.start();

  output_.Note(CliVersionText() + ": " + (options_.read_id ? "Read Id" : "update") + " over " +
               ConnectionText());
  if (options_.read_id)
    model.OnReadIdClicked();
  else
    model.OnStartClicked();
  // No one is there to wait for: the run starts at once rather than at the next idle tick.
  model.Tick();

  if (!exit_status_) QCoreApplication::exec();
  watch_timer_.stop();
  return exit_status_.value_or(kExitRunError);
}

void CliRunner::ApplyOptions() {
  UpdaterModel& model = program_->Model();
  LanSetup& lan = program_->LanSetupLogic();
  switch (options_.link) {
    case CliLink::kSaved:
      break;
    case CliLink::kSerial:
      if (options_.port.starts_with("COM")) {
        model.OnComClicked(options_.port[3] - '0');
      } else {
        model.OnComClicked(1);  // leaves LAN
        model.SetSerialPortOverride(options_.port);
      }
      break;
    case CliLink::kTcp:
    case CliLink::kUdp:
      lan.SetMode(options_.link == CliLink::kTcp ? ConnectionType::kTcp : ConnectionType::kUdp);
      lan.SetRemoteAddress(options_.host);
      lan.SetRemotePort(options_.remote_port);
      if (options_.local_port) lan.SetLocalPort(*options_.local_port);
      model.lan_item.SetChecked(true);
      break;
  }
  if (options_.manual) {
    model.manual_item.SetChecked(true);
    ComponentSelection& components = model.ComponentChoice();
    if (options_.no_motherboard) {
      components.motherboard.SetChecked(false);
      components.OnMotherboardToggled();
    }
    if (options_.no_mcu) components.mcu.SetChecked(false);
    if (options_.no_prom1) components.prom1.SetChecked(false);
  }
}

std::string CliRunner::ConnectionText() {
  UpdaterModel& model = program_->Model();
  const LanSetup& lan = program_->LanSetupLogic();
  if (model.lan_item.Checked())
    return std::string(lan.Mode() == ConnectionType::kUdp ? "UDP " : "TCP ") + lan.RemoteAddress() + ":" +
           std::to_string(lan.RemotePort()) +
           (lan.Mode() == ConnectionType::kUdp ? " from local port " + std::to_string(lan.LocalPort()) : "");
  const std::string name = options_.link == CliLink::kSerial && !options_.port.starts_with("COM")
                               ? options_.port
                               : model.SelectedComPort();
  const std::string path = SerialDevicePath(name, model.ComDevices());
  return "serial " + name + (path != name ? " (" + path + ")" : "");
}

void CliRunner::BindView() {
  UpdaterModel& model = program_->Model();
  model.status_box.on_change = [this] { PrintNewStatusLines(); };
  ProgressBarModel* bars[] = {&model.operation_bar, &model.card_script_bar, &model.main_script_bar};
  for (int n = 1; n <= 3; ++n) {
    ProgressBarModel* bar = bars[n - 1];
    bar->on_change = [this, bar, n] { output_.Progress(n, bar->Position(), bar->Max()); };
    bar->on_change();  // where each bar starts
  }
  model.caption.on_change = [this, &model] {
    if (model.DeviceId() != 0 && model.DeviceId() != reported_device_) output_.Device(model.DeviceId());
    reported_device_ = model.DeviceId();
  };
  model.on_run_end = [this](const RunOutcome& outcome) { RunEnded(outcome); };
}

void CliRunner::PrintNewStatusLines() {
  const std::vector<std::string>& lines = program_->Model().status_box.Lines();
  if (lines.size() < printed_) printed_ = 0;  // the box was cleared
  for (; printed_ < lines.size(); ++printed_) output_.Status(lines[printed_]);
}

bool CliRunner::RunActive() const {
  const RunState state = program_->Model().State();
  return state != RunState::kIdle && state != RunState::kError && state != RunState::kShowError &&
         state != RunState::kCompleted;
}

void CliRunner::RunEnded(const RunOutcome& outcome) {
  if (exit_status_) return;
  switch (outcome.end) {
    case RunEnd::kCompleted:
      output_.Done(CliResult::kCompleted);
      Finish(kExitCompleted);
      return;
    case RunEnd::kStopped:
      output_.Done(CliResult::kStopped);
      Finish(signal_ == 0 || signal_ == SIGINT ? kExitInterrupted : 128 + signal_);
      return;
    case RunEnd::kError:
      break;
  }
  output_.RunError(outcome.error_text, outcome.error_path);
  if (timed_out_ && outcome.error_text == kMsgNoAnswer) {
    output_.Done(CliResult::kTimeout);
    Finish(kExitTimeout);
    return;
  }
  DeviceLink& link = program_->Model().Run().Link();
  if (!serial_failure_path_.empty() && outcome.error_text == std::string(kMsgErrorOpening) + link.Port()) {
    const std::vector<SerialDeviceEntry> devices = ListSerialDevices(program_->Model().ComDevices());
    for (const std::string& hint :
         SerialOpenHints(link.Port(), serial_failure_path_, serial_failure_message_, devices))
      output_.Hint(hint);
  }
  output_.Done(CliResult::kError);
  Finish(kExitRunError);
}

void CliRunner::Finish(int status) {
  exit_status_ = status;
  QCoreApplication::exit(status);
}

void CliRunner::CheckAnswerWatch() {
  if (!RunActive()) {
    watch_.Reset();
    return;
  }
  // A "wait" instruction pauses the run on purpose; the device owes nothing meanwhile.
  if (program_->Model().Run().Instructions().CurrentState() == InstructionEngine::State::kWaiting) watch_.Pausing();
  if (!watch_.Expired()) return;
  watch_.Reset();
  timed_out_ = true;
  // Ends the run the way any error does: the link is closed at the next tick.
  program_->Model().Run().ReportRunError(std::string(kMsgNoAnswer));
}

void CliRunner::Interrupt(int signal) {
  if (exit_status_) return;  // the run has ended and reported; the loop is on its way out
  signal_ = signal;
  UpdaterModel& model = program_->Model();
  // STOP: closes the link and returns to idle; the run's end reports it.
  if (model.State() != RunState::kIdle) {
    model.OnStartClicked();
    return;
  }
  output_.Done(CliResult::kStopped);
  Finish(signal == SIGINT ? kExitInterrupted : 128 + signal);
}

void CliRunner::LinkSent(std::string_view bytes) {
  output_.Sent(bytes);
  watch_.Sent();
}

void CliRunner::LinkReceived(std::string_view bytes) {
  output_.Received(bytes);
  watch_.Received();
}

void CliRunner::SerialOpenFailed(const std::string& path, const std::string& message) {
  serial_failure_path_ = path;
  serial_failure_message_ = message;
}

void CliRunner::ShowError(const std::string& text) {
  // The run's own error box: reported with its script when the run ends.
  if (program_ && program_->Model().State() == RunState::kShowError) return;
  output_.Alert(OneLine(text));
}

void CliRunner::ShowWarning(const std::string& text) { output_.Alert(OneLine(text)); }

void CliRunner::ShowDialog(DialogKind /*kind*/) {}

}  // namespace orbex
