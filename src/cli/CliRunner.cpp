#include "cli/CliRunner.h"

#include <QCoreApplication>
#include <csignal>

#include "cli/SerialPorts.h"
#include "cli/StopSignals.h"
#include "link/ComPort.h"
#include "link/ipconfig.h"
#include "platform/QtTimerHost.h"
#include "run/Utils.h"
#include "run/constante.h"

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
  TMainFichSetup setup;
  setup.Transports = &FTransports;
  setup.UI = this;
  setup.BaseDir = FOptions.BaseDir;
  if (!FOptions.ReadId) setup.ScriptArgument = FOptions.Script;
  FProgram = std::make_unique<TUpdaterProgram>(setup);
  TMainFich& fich = FProgram->MainFich();
  ApplyOptions();

  if (FOptions.ReadId && !fich.ReadId.Visible()) {
    const std::string path = IncludeTrailingDelimiter(fich.ExeDir()) + std::string(ReadIdScriptName);
    FOutput.RunError(path + std::string(MsgFileNotFound), path);
    FOutput.Done(CliResult::Error);
    return kExitRunError;
  }

  // The first idle tick prepares the run (engines reset, folders set). What it shows is not part
  // of the run.
  fich.Timer1Timer();
  FPrinted = fich.MemoStatus.Lines().size();

  BindView();
  FTimerHost = std::make_unique<QtTimerHost>(fich.Timer1, [&fich] { fich.Timer1Timer(); });
  FSignals = std::make_unique<StopSignals>([this](int signal) { Interrupt(signal); });
  FWatchTimer.setInterval(kWatchEvery);
  QObject::connect(&FWatchTimer, &QTimer::timeout, [this] { CheckAnswerWatch(); });
  if (FOptions.TimeoutSeconds > 0) FWatchTimer.start();

  FOutput.Note(CliVersionText() + ": " + (FOptions.ReadId ? "Read Id" : "update") + " over " +
               ConnectionText());
  if (FOptions.ReadId)
    fich.ReadIdClick();
  else
    fich.StartClick();
  // No one is there to wait for: the run starts at once rather than at the next idle tick.
  fich.Timer1Timer();

  if (!FExitStatus) QCoreApplication::exec();
  FWatchTimer.stop();
  return FExitStatus.value_or(kExitRunError);
}

void CliRunner::ApplyOptions() {
  TMainFich& fich = FProgram->MainFich();
  TIPConfigDlg& lan = FProgram->IPConfigDlg();
  switch (FOptions.Link) {
    case CliLink::Saved:
      break;
    case CliLink::Serial:
      if (FOptions.Port.starts_with("COM")) {
        fich.ComClick(FOptions.Port[3] - '0');
      } else {
        fich.Com11Click();  // leaves LAN
        fich.SetSerialPortOverride(FOptions.Port);
      }
      break;
    case CliLink::Tcp:
    case CliLink::Udp:
      lan.SetMode(FOptions.Link == CliLink::Tcp ? CON_TCP : CON_UDP);
      lan.SetRemoteAddress(FOptions.Host);
      lan.SetRemotePort(FOptions.RemotePort);
      if (FOptions.LocalPort) lan.SetLocalPort(*FOptions.LocalPort);
      fich.LAN1.SetChecked(true);
      break;
  }
  if (FOptions.Manual) {
    fich.MManual.SetChecked(true);
    TCompSelDlg& components = fich.CompSelDlg();
    if (FOptions.NoMotherboard) {
      components.CBMB.SetChecked(false);
      components.CBMBClick();
    }
    if (FOptions.NoMcu) components.CBMBMCU.SetChecked(false);
    if (FOptions.NoProm1) components.CBMBPROM1.SetChecked(false);
  }
}

std::string CliRunner::ConnectionText() {
  TMainFich& fich = FProgram->MainFich();
  const TIPConfigDlg& lan = FProgram->IPConfigDlg();
  if (fich.LAN1.Checked())
    return std::string(lan.Mode() == CON_UDP ? "UDP " : "TCP ") + lan.RemoteAddress() + ":" +
           std::to_string(lan.RemotePort()) +
           (lan.Mode() == CON_UDP ? " from local port " + std::to_string(lan.LocalPort()) : "");
  const std::string name = FOptions.Link == CliLink::Serial && !FOptions.Port.starts_with("COM")
                               ? FOptions.Port
                               : fich.SelectedComPort();
  const std::string path = SerialDevicePath(name, fich.ComDevices());
  return "serial " + name + (path != name ? " (" + path + ")" : "");
}

void CliRunner::BindView() {
  TMainFich& fich = FProgram->MainFich();
  fich.MemoStatus.OnChange = [this] { PrintNewStatusLines(); };
  ProgressBarModel* bars[] = {&fich.ProgressBar1, &fich.ProgressBar2, &fich.ProgressBar3};
  for (int n = 1; n <= 3; ++n) {
    ProgressBarModel* bar = bars[n - 1];
    bar->OnChange = [this, bar, n] { FOutput.Progress(n, bar->Position(), bar->Max()); };
    bar->OnChange();  // where each bar starts
  }
  fich.Caption.OnChange = [this, &fich] {
    if (fich.DeviceID() != 0 && fich.DeviceID() != FReportedDevice) FOutput.Device(fich.DeviceID());
    FReportedDevice = fich.DeviceID();
  };
  fich.OnRunEnd = [this](const TRunOutcome& outcome) { RunEnded(outcome); };
}

void CliRunner::PrintNewStatusLines() {
  const std::vector<std::string>& lines = FProgram->MainFich().MemoStatus.Lines();
  if (lines.size() < FPrinted) FPrinted = 0;  // the box was cleared
  for (; FPrinted < lines.size(); ++FPrinted) FOutput.Status(lines[FPrinted]);
}

bool CliRunner::RunActive() const {
  const tRunState state = FProgram->MainFich().RunState();
  return state != RUN_IDLE && state != RUN_ERROR && state != RUN_SHOW_ERROR && state != RUN_COMPLETED;
}

void CliRunner::RunEnded(const TRunOutcome& outcome) {
  if (FExitStatus) return;
  switch (outcome.End) {
    case TRunEnd::Completed:
      FOutput.Done(CliResult::Completed);
      Finish(kExitCompleted);
      return;
    case TRunEnd::Stopped:
      FOutput.Done(CliResult::Stopped);
      Finish(FSignal == 0 || FSignal == SIGINT ? kExitInterrupted : 128 + FSignal);
      return;
    case TRunEnd::Error:
      break;
  }
  FOutput.RunError(outcome.ErrorText, outcome.ErrorPath);
  if (FTimedOut && outcome.ErrorText == MsgNoAnswer) {
    FOutput.Done(CliResult::Timeout);
    Finish(kExitTimeout);
    return;
  }
  TComDriver& link = FProgram->MainFich().ComDriver();
  if (!FSerialFailurePath.empty() && outcome.ErrorText == std::string(MsgErrorOpening) + link.Port()) {
    const std::vector<SerialDeviceEntry> devices = ListSerialDevices(FProgram->MainFich().ComDevices());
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
  if (FProgram->MainFich().InstCrt().State() == TInstCrt::INST_WAITING) FWatch.Pausing();
  if (!FWatch.Expired()) return;
  FWatch.Reset();
  FTimedOut = true;
  // Ends the run the way any error does: the link is closed at the next tick.
  FProgram->MainFich().ReportRunError(std::string(MsgNoAnswer));
}

void CliRunner::Interrupt(int signal) {
  if (FExitStatus) return;  // the run has ended and reported; the loop is on its way out
  FSignal = signal;
  TMainFich& fich = FProgram->MainFich();
  // STOP: closes the link and returns to idle; the run's end reports it.
  if (fich.RunState() != RUN_IDLE) {
    fich.StartClick();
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
  if (FProgram && FProgram->MainFich().RunState() == RUN_SHOW_ERROR) return;
  FOutput.Alert(OneLine(text));
}

void CliRunner::ShowWarning(const std::string& text) { FOutput.Alert(OneLine(text)); }

void CliRunner::ShowDialog(TDialogKind /*kind*/) {}

}  // namespace orbex
