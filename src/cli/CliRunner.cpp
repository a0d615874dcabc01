#include "cli/CliRunner.h"

#include <QCoreApplication>
#include <csignal>

#include "cli/SerialPorts.h"
#include "cli/StopSignals.h"
#include "link/SerialPort.h"
#include "link/LanSetup.h"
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
    : FOptions(options), FOutput(output), FWatch(std::chrono::seconds(options.TimeoutSeconds)) {}

CliRunner::~CliRunner() = default;

int CliRunner::Run() {
  UpdaterModelSetup setup;
  setup.Transports = &FTransports;
  setup.UI = this;
  setup.BaseDir = FOptions.BaseDir;
  if (!FOptions.ReadId) setup.ScriptArgument = FOptions.Script;
  FProgram = std::make_unique<UpdaterProgram>(setup);
  UpdaterModel& fich = FProgram->Model();
  ApplyOptions();

  if (FOptions.ReadId && !fich.ReadId.Visible()) {
    const std::string path = WithTrailingSlash(fich.BaseFolder()) + std::string(ReadIdScriptName);
    FOutput.RunError(path + std::string(MsgFileNotFound), path);
    FOutput.Done(CliResult::Error);
    return kExitRunError;
  }

  // The first idle tick prepares the run (engines reset, folders set). What it shows is not part
  // of the run.
  fich.Tick();
  FPrinted = fich.StatusBox.Lines().size();

  BindView();
  FTimerHost = std::make_unique<QtTimerHost>(fich.RunTimer, [&fich] { fich.Tick(); });
  FSignals = std::make_unique<StopSignals>([this](int signal) { Interrupt(signal); });
  FWatchTimer.setInterval(kWatchEvery);
  QObject::connect(&FWatchTimer, &QTimer::timeout, [this] { CheckAnswerWatch(); });
  if (FOptions.TimeoutSeconds > 0) FWatchTimer.start();

  FOutput.Note(CliVersionText() + ": " + (FOptions.ReadId ? "Read Id" : "update") + " over " +
               ConnectionText());
  if (FOptions.ReadId)
    fich.OnReadIdClicked();
  else
    fich.OnStartClicked();
  // No one is there to wait for: the run starts at once rather than at the next idle tick.
  fich.Tick();

  if (!FExitStatus) QCoreApplication::exec();
  FWatchTimer.stop();
  return FExitStatus.value_or(kExitRunError);
}

void CliRunner::ApplyOptions() {
  UpdaterModel& fich = FProgram->Model();
  LanSetup& lan = FProgram->LanSetupLogic();
  switch (FOptions.Link) {
    case CliLink::Saved:
      break;
    case CliLink::Serial:
      if (FOptions.Port.starts_with("COM")) {
        fich.OnComClicked(FOptions.Port[3] - '0');
      } else {
        fich.OnComClicked(1);  // leaves LAN
        fich.SetSerialPortOverride(FOptions.Port);
      }
      break;
    case CliLink::Tcp:
    case CliLink::Udp:
      lan.SetMode(FOptions.Link == CliLink::Tcp ? ConnectionType::kTcp : ConnectionType::kUdp);
      lan.SetRemoteAddress(FOptions.Host);
      lan.SetRemotePort(FOptions.RemotePort);
      if (FOptions.LocalPort) lan.SetLocalPort(*FOptions.LocalPort);
      fich.LanItem.SetChecked(true);
      break;
  }
  if (FOptions.Manual) {
    fich.ManualItem.SetChecked(true);
    ComponentSelection& components = fich.ComponentChoice();
    if (FOptions.NoMotherboard) {
      components.Motherboard.SetChecked(false);
      components.OnMotherboardToggled();
    }
    if (FOptions.NoMcu) components.Mcu.SetChecked(false);
    if (FOptions.NoProm1) components.Prom1.SetChecked(false);
  }
}

std::string CliRunner::ConnectionText() {
  UpdaterModel& fich = FProgram->Model();
  const LanSetup& lan = FProgram->LanSetupLogic();
  if (fich.LanItem.Checked())
    return std::string(lan.Mode() == ConnectionType::kUdp ? "UDP " : "TCP ") + lan.RemoteAddress() + ":" +
           std::to_string(lan.RemotePort()) +
           (lan.Mode() == ConnectionType::kUdp ? " from local port " + std::to_string(lan.LocalPort()) : "");
  const std::string name = FOptions.Link == CliLink::Serial && !FOptions.Port.starts_with("COM")
                               ? FOptions.Port
                               : fich.SelectedComPort();
  const std::string path = SerialDevicePath(name, fich.ComDevices());
  return "serial " + name + (path != name ? " (" + path + ")" : "");
}

void CliRunner::BindView() {
  UpdaterModel& fich = FProgram->Model();
  fich.StatusBox.OnChange = [this] { PrintNewStatusLines(); };
  ProgressBarModel* bars[] = {&fich.OperationBar, &fich.CardScriptBar, &fich.MainScriptBar};
  for (int n = 1; n <= 3; ++n) {
    ProgressBarModel* bar = bars[n - 1];
    bar->OnChange = [this, bar, n] { FOutput.Progress(n, bar->Position(), bar->Max()); };
    bar->OnChange();  // where each bar starts
  }
  fich.Caption.OnChange = [this, &fich] {
    if (fich.DeviceId() != 0 && fich.DeviceId() != FReportedDevice) FOutput.Device(fich.DeviceId());
    FReportedDevice = fich.DeviceId();
  };
  fich.OnRunEnd = [this](const RunOutcome& outcome) { RunEnded(outcome); };
}

void CliRunner::PrintNewStatusLines() {
  const std::vector<std::string>& lines = FProgram->Model().StatusBox.Lines();
  if (lines.size() < FPrinted) FPrinted = 0;  // the box was cleared
  for (; FPrinted < lines.size(); ++FPrinted) FOutput.Status(lines[FPrinted]);
}

bool CliRunner::RunActive() const {
  const RunState state = FProgram->Model().State();
  return state != RunState::kIdle && state != RunState::kError && state != RunState::kShowError && state != RunState::kCompleted;
}

void CliRunner::RunEnded(const RunOutcome& outcome) {
  if (FExitStatus) return;
  switch (outcome.End) {
    case RunEnd::Completed:
      FOutput.Done(CliResult::Completed);
      Finish(kExitCompleted);
      return;
    case RunEnd::Stopped:
      FOutput.Done(CliResult::Stopped);
      Finish(FSignal == 0 || FSignal == SIGINT ? kExitInterrupted : 128 + FSignal);
      return;
    case RunEnd::Error:
      break;
  }
  FOutput.RunError(outcome.ErrorText, outcome.ErrorPath);
  if (FTimedOut && outcome.ErrorText == MsgNoAnswer) {
    FOutput.Done(CliResult::Timeout);
    Finish(kExitTimeout);
    return;
  }
  DeviceLink& link = FProgram->Model().Link();
  if (!FSerialFailurePath.empty() && outcome.ErrorText == std::string(MsgErrorOpening) + link.Port()) {
    const std::vector<SerialDeviceEntry> devices = ListSerialDevices(FProgram->Model().ComDevices());
    for (const std::string& hint :
         SerialOpenHints(link.Port(), FSerialFailurePath, FSerialFailureMessage, devices))
      FOutput.Hint(hint);
  }
  FOutput.Done(CliResult::Error);
  Finish(kExitRunError);
}

void CliRunner::Finish(int status) {
  FExitStatus = status;
  QCoreApplication::exit(status);
}

void CliRunner::CheckAnswerWatch() {
  if (!RunActive()) {
    FWatch.Reset();
    return;
  }
  // A "wait" instruction pauses the run on purpose; the device owes nothing meanwhile.
  if (FProgram->Model().Instructions().CurrentState() == InstructionEngine::State::kWaiting) FWatch.Pausing();
  if (!FWatch.Expired()) return;
  FWatch.Reset();
  FTimedOut = true;
  // Ends the run the way any error does: the link is closed at the next tick.
  FProgram->Model().ReportRunError(std::string(MsgNoAnswer));
}

void CliRunner::Interrupt(int signal) {
  if (FExitStatus) return;  // the run has ended and reported; the loop is on its way out
  FSignal = signal;
  UpdaterModel& fich = FProgram->Model();
  // STOP: closes the link and returns to idle; the run's end reports it.
  if (fich.State() != RunState::kIdle) {
    fich.OnStartClicked();
    return;
  }
  FOutput.Done(CliResult::Stopped);
  Finish(signal == SIGINT ? kExitInterrupted : 128 + signal);
}

void CliRunner::LinkSent(std::string_view bytes) {
  FOutput.Sent(bytes);
  FWatch.Sent();
}

void CliRunner::LinkReceived(std::string_view bytes) {
  FOutput.Received(bytes);
  FWatch.Received();
}

void CliRunner::SerialOpenFailed(const std::string& path, const std::string& message) {
  FSerialFailurePath = path;
  FSerialFailureMessage = message;
}

void CliRunner::ShowError(const std::string& text) {
  // The run's own error box: reported with its script when the run ends.
  if (FProgram && FProgram->Model().State() == RunState::kShowError) return;
  FOutput.Alert(OneLine(text));
}

void CliRunner::ShowWarning(const std::string& text) { FOutput.Alert(OneLine(text)); }

void CliRunner::ShowDialog(DialogKind /*kind*/) {}

}  // namespace orbex
