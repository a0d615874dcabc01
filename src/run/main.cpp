/*
 * Drives a device update from a script in short steps, as a state machine advanced by a timer and
 * by arriving text. A run reads the script, opens the serial or LAN link, queries the device,
 * synchronizes in raw mode and then offers the instruction lines to four engines. A card line
 * brings in a second script from that card's folder before the main one goes on. Engines and form
 * share one receive buffer and one busy flag through callbacks, and an engine error turns the
 * machine to its error states. Completion, failure and a stop are all reported through OnRunEnd.
 */
#include "run/main.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engines/gestionnaire.h"
#include "hex/hex.h"
#include "hex/textfile.h"
#include "link/ipconfig.h"
#include "run/Utils.h"
#include "run/constante.h"

namespace orbex {

namespace {

constexpr uint32_t kIdleInterval = 500;
// With a run under way the timer fires at this interval, so a wait of kDeviceWaitMs lasts about 50
// ticks (500 / 10).
constexpr uint32_t kRunInterval = 10;
constexpr uint32_t kDeviceWaitMs = 500;
// Repeats after the first query: with 3, up to four queries go out, expecting the device types at
// index 0, 1, 2 and 0 again.
constexpr uint16_t kMaxRepeatedQueries = 3;
constexpr int kDeviceCodeVariable = 2;
constexpr uint32_t kUpdaterFirst = 1;
constexpr uint32_t kUpdaterSecond = 254;
// The serial link opens at this rate for the device query; RUN_SYNCHRONIZE closes it and reopens
// it at kRawBaudRate for the engines.
constexpr uint32_t kVarBaudRate = 9600;
constexpr uint32_t kRawBaudRate = 57600;

bool StartsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

bool IsCommentOrEmpty(const std::string& trimmed) {
  return trimmed.empty() || StartsWith(trimmed, KeyComment);
}

// Lines of blanks count: only a line with no character at all is empty here.
int32_t CountNonEmpty(const std::vector<std::string>& lines) {
  return static_cast<int32_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); }));
}

// Turns every line whose trimmed text begins with the prefix into a comment.
void CommentLines(std::vector<std::string>& lines, const std::string& prefix) {
  // A matching line is overwritten, not erased, so the indexes FScriptLine and FCardLine and the
  // line numbers in syntax errors stay right even when an engine event calls this in the middle of
  // a run.
  for (std::string& line : lines)
    if (StartsWith(TrimText(line), prefix)) line = std::string(KeyComment);
}

// The lines of a component's programming ("P" digit) and version ("V" digit) instructions.
void CommentComponent(std::vector<std::string>& lines, int32_t component) {
  const char digit = hex::HexDigit(component);
  CommentLines(lines, std::string(KeyProgram) + digit);
  CommentLines(lines, std::string(KeyVersion) + digit);
}

std::string LowerCase(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 can have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <typename T>
T& Required(T* service) {
  // Runs in the constructor's initializer list, so a missing service throws before FormCreate
  // builds anything on it.
  if (!service) throw std::invalid_argument("TMainFich needs its transports and a user interface");
  return *service;
}

}  // namespace

TMainFich::TMainFich(const TMainFichSetup& setup)
    : FTransports(Required(setup.Transports)),
      FUserInterface(Required(setup.UI)),
      FBaseDir(setup.BaseDir),
      FScriptArgument(setup.ScriptArgument) {
  FormCreate();
}

// Closes the link when FormClose did not run. The parameters are not saved on this path.
TMainFich::~TMainFich() {
  if (!FClosed && FComDriver) FComDriver->WriteConType(CON_NONE);
}

void TMainFich::FormCreate() {
  MenuItemModel::MakeRadioGroup(
      {&Com11, &Com21, &Com31, &Com41, &Com51, &Com61, &Com71, &Com81, &Com91, &LAN1});
  MenuItemModel::MakeRadioGroup({&MAuto, &MManual});
  ReadId.SetVisible(false);
  Quit.SetVisible(false);

  FExeDir = GetExeDir(FBaseDir);
  Com11.SetChecked(true);

  FComDriver = std::make_unique<TComDriver>(FTransports, &FUserInterface);
  FComDriver->SetTag(1);
  // The driver must have this handler before a link opens, since RunStep sees received text only
  // through FRxBuffer, which the handler fills.
  FComDriver->OnRecString = [this](TComDriver* sender, int32_t nro) { ComDriverRecString(sender, nro); };
  FComDriver->WriteBaudRate(kRawBaudRate);
  FComDriver->WriteConMode(MODE_RAW);

  FRunState = RUN_IDLE;
  Timer1.SetInterval(kIdleInterval);
  Timer1.SetEnabled(true);

  MemoStatus.Clear();
  FDevID = 0;
  FAllowUpdate = false;
  FVersionText = std::string(DefaultVersionText);

  AboutUpdater.SetCaption(FormatText(MsgAbout, ProgramTitle));
  FCompSelDlg = std::make_unique<TCompSelDlg>();

  // The ReadId and Quit buttons appear only when the read-id script lies in the program folder.
  // Their visibility also decides whether Start reads "START" or "QUIT" after a run
  // (RestoreButtonsAfterRun).
  if (hex::FileExists(IncludeTrailingDelimiter(FExeDir) + std::string(ReadIdScriptName))) {
    ReadId.SetVisible(true);
    Quit.SetVisible(true);
  }

  FProgBoot = std::make_unique<TProgBoot>();
  WireEngine(*FProgBoot);
  FInstCrt = std::make_unique<TInstCrt>();
  WireEngine(*FInstCrt);
  FInstCrt->OnVersionSame = [this](TGestionnaire* s, int32_t component) { InstVersionSame(s, component); };
  FInstCrt->OnCardError = [this](TGestionnaire* s, int32_t card) { InstCardError(s, card); };
  FInstCrt->OnCardReady = [this](TGestionnaire* s, int32_t card) { InstCardReady(s, card); };
  FProgPsd = std::make_unique<TProgPsd>();
  WireEngine(*FProgPsd);
  FProgJtag = std::make_unique<TProgJtag>();
  WireEngine(*FProgJtag);

  MAuto.SetChecked(true);
  FParams.clear();
  FormPaint();
}

// Connects an engine to the form. Each engine gets the same handlers, so FRxBuffer, FEngineBusy
// and the first progress bar are shared, and FEngineBusy holds what the last engine to report a
// change said.
void TMainFich::WireEngine(TGestionnaire& engine) {
  engine.SetCurentDir(FCurentCardDir);
  engine.OnSend = [this](TGestionnaire* s) { EngineSend(s); };
  engine.OnReceive = [this](TGestionnaire* s) { EngineReceive(s); };
  engine.OnChangeBufIn = [this](TGestionnaire* s) { EngineChangeBufIn(s); };
  engine.OnChangeBusy = [this](TGestionnaire* s) { EngineChangeBusy(s); };
  engine.OnStepProgress = [this](TGestionnaire* s) { EngineStepProgress(s); };
  engine.OnChangeMaxProgress = [this](TGestionnaire* s) { EngineChangeMaxProgress(s); };
  engine.OnInfo = [this](TGestionnaire* s) { EngineInfo(s); };
  engine.OnError = [this](TGestionnaire* s) { EngineError(s); };
  engine.OnChangeDeviceID = [this](TGestionnaire* s) { EngineChangeDeviceID(s); };
}

std::array<TGestionnaire*, 4> TMainFich::Engines() const {
  return {FProgBoot.get(), FInstCrt.get(), FProgPsd.get(), FProgJtag.get()};
}

void TMainFich::WriteCurentCardDir(const std::string& dir) {
  FCurentCardDir = dir;
  // FormCreate makes the engines one after another, so an entry can still be null; WireEngine
  // hands an engine the directory current at its creation.
  for (TGestionnaire* engine : Engines())
    if (engine) engine->SetCurentDir(dir);
}

void TMainFich::SetComDevice(const std::string& name, const std::string& path) {
  FComDevices[name] = path;
  // The driver is given the whole table each time, so devices named earlier stay in it.
  FComDriver->SetSerialDevicePaths(FComDevices);
}

// ---------------------------------------------------------------------------------------------
// Entry points

void TMainFich::Timer1Timer() {
  // The timer is off during the step, so a long step, such as one that shows the error box, is not
  // entered again by a tick.
  Timer1.SetEnabled(false);
  // Counts down without passing below zero, as the value is unsigned: 500 becomes 490 after a 10
  // ms tick, and 10 becomes 0. Only ticks count, not the steps that received text sets off.
  FTimeout = Timer1.Interval() < FTimeout ? FTimeout - Timer1.Interval() : 0;
  RunStep();
  Timer1.SetEnabled(true);
}

void TMainFich::ComDriverRecString(TComDriver* /*sender*/, int32_t /*nro*/) {
  std::string received;
  FComDriver->TakeRaw(received);
  FRxBuffer += received;
  // Steps never overlap: text that arrives during one is looked at by the next.
  if (FInStep) return;
  Timer1.SetEnabled(false);
  // Text moves the run on at once instead of waiting for the next tick. The four states left out
  // are those whose steps open or close the link, which should not happen inside the driver's own
  // receive callback; they wait for the timer.
  if (FRunState != RUN_START && FRunState != RUN_SYNCHRONIZE && FRunState != RUN_ERROR &&
      FRunState != RUN_COMPLETED)
    RunStep();
  Timer1.SetEnabled(true);
}

void TMainFich::StartClick() {
  // The button does what its caption says: the QUIT role lasts as long as "QUIT" shows, and a
  // click on "STOP" never closes the window, even in the moment the run reaches RUN_COMPLETED.
  if (Start.Caption() == MsgQuit) {
    QuitClick();
    return;
  }
  switch (FRunState) {
    case RUN_IDLE:
      // A script argument is used as it stands; without one, the default script in the program
      // folder is played.
      FScriptFile = FScriptArgument ? *FScriptArgument
                                    : IncludeTrailingDelimiter(FExeDir) + std::string(DefaultScriptName);
      Quit.SetEnabled(false);
      FRunState = RUN_START;
      break;
    default:  // STOP
      // The link closes before the host is told. The engines, the device id and the card folder
      // are reset only by the next RUN_IDLE step, so LeaveRun still reports the id of the stopped
      // device.
      FComDriver->WriteConType(CON_NONE);
      FRunState = RUN_IDLE;
      Quit.SetEnabled(true);
      LeaveRun(TRunEnd::Stopped);
      break;
  }
}

void TMainFich::ReadIdClick() {
  // The button is enabled only while idle; hosts without it must not start a second run either.
  if (FRunState != RUN_IDLE) return;
  FScriptFile = IncludeTrailingDelimiter(FExeDir) + std::string(ReadIdScriptName);
  FRunState = RUN_START;
}

void TMainFich::QuitClick() {
  if (OnClose) OnClose();
}

bool TMainFich::FormClose() {
  // A second call does nothing and returns true, whatever the first save returned.
  if (FClosed) return true;
  const bool saved = SaveParameters();
  FComDriver->WriteConType(CON_NONE);
  FClosed = true;
  return saved;
}

void TMainFich::FormPaint() { Caption.SetText(std::string(CaptionPrefix) + DeviceIdText()); }

// ---------------------------------------------------------------------------------------------
// The state machine

void TMainFich::RunStep() {
  FInStep = true;
  switch (FRunState) {
    case RUN_IDLE:
      Port1.SetEnabled(true);
      Program1.SetEnabled(true);
      Start.SetCaption(std::string(MsgStart));
      Quit.SetEnabled(true);
      if (ReadId.Visible()) ReadId.SetEnabled(true);
      // This step repeats every 500 ms while idle, but AppendStatus drops a text equal to the last
      // line, so the hint does not pile up.
      ShowStatus(std::string(MsgClickStart));
      for (TGestionnaire* engine : Engines()) engine->Reset();
      FDevID = 0;
      FAllowUpdate = false;
      FVersionText = std::string(DefaultVersionText);
      FCurrentCard = -1;
      WriteCurentCardDir(IncludeTrailingDelimiter(FExeDir));
      Timer1.SetInterval(kIdleInterval);
      break;

    case RUN_START: {
      Timer1.SetInterval(kRunInterval);
      std::optional<std::vector<std::string>> lines = hex::ReadTextLines(FScriptFile);
      // The script is read before the link is opened, so a missing file ends the run without
      // touching the device.
      if (!lines) {
        ReportRunError(FScriptFile + std::string(MsgFileNotFound));
        break;
      }
      FScriptLines = std::move(*lines);
      FComDriver->WriteConMode(MODE_VAR);
      if (LAN1.Checked()) {
        FComDriver->WriteIpLocalPort(FIPConfigDlg->LocalPort());
        FComDriver->WriteIpRemotePort(FIPConfigDlg->RemotePort());
        FComDriver->WriteIpRemoteAddress(FIPConfigDlg->RemoteAddress());
      } else {
        FComDriver->WriteBaudRate(kVarBaudRate);
        // A port override, when set, wins over the menu's choice.
        FComDriver->WritePort(FSerialPortOverride.empty() ? SelectedComPort() : FSerialPortOverride);
      }
      Port1.SetEnabled(false);
      Program1.SetEnabled(false);
      Start.SetCaption(std::string(MsgStop));
      if (ReadId.Visible()) ReadId.SetEnabled(false);
      ProgressBar1.SetPosition(0);
      ProgressBar2.SetPosition(0);
      ProgressBar3.SetPosition(0);
      ProgressBar2.SetMax(1);
      // Ten non-empty lines give a maximum of 12. Synchronization takes one step, and
      // RUN_COMPLETED fills whatever is left.
      ProgressBar3.SetMax(2 + CountNonEmpty(FScriptLines));
      FDevIndex = 0;
      FDevQueries = 0;
      // Must be set before OpenLink: a failed opening puts RUN_ERROR in its place, and the reverse
      // order would lose that error.
      FRunState = RUN_QUERY_DEVICE;
      OpenLink();
      break;
    }

    case RUN_QUERY_DEVICE:
      FScriptLine = 0;
      FRxBuffer.clear();
      // Runs again with each repeated query, which is harmless: a line already turned into a
      // comment has nothing left to change.
      FilterScript();
      FComDriver->SendQuery(kDeviceCodeVariable);
      FTimeout = kDeviceWaitMs;
      FRunState = RUN_WAIT_DEVICE;
      break;

    case RUN_WAIT_DEVICE:
      if (FTimeout > 0) {
        // The driver's device type is compared with one expected type at a time. On a mismatch the
        // next step queries again at once with the next type; only when the repeats are used up
        // does the full wait run down.
        if (FComDriver->DEV() == DeviceTypes[FDevIndex]) {
          ShowStatus(std::string(MsgSynchronize));
          FComDriver->WriteUPDATER(kUpdaterFirst);
          FComDriver->WriteUPDATER(kUpdaterSecond);
          FRunState = RUN_SYNCHRONIZE;
        } else if (FDevQueries < kMaxRepeatedQueries) {
          ++FDevQueries;
          FDevIndex = FDevIndex >= 2 ? 0 : FDevIndex + 1;
          FRunState = RUN_QUERY_DEVICE;
        }
      } else {
        // No answer in time does not fail the run: it asks for the device to be switched on and
        // goes on to synchronize, without the two WriteUPDATER calls.
        ShowStatus(std::string(MsgSwitchOnDevice));
        FRunState = RUN_SYNCHRONIZE;
      }
      break;

    case RUN_SYNCHRONIZE:
      FComDriver->WriteConMode(MODE_RAW);
      // A serial link is closed and reopened to take the raw rate; a LAN link stays open and only
      // changes its mode.
      if (FComDriver->ConType() == CON_RS232) {
        FComDriver->WriteConType(CON_NONE);
        FComDriver->WriteBaudRate(kRawBaudRate);
        // The reopening at the raw rate fails like the first opening, through the run's error path.
        if (!FComDriver->WriteConType(CON_RS232)) {
          ReportRunError(std::string(MsgErrorOpening) + FComDriver->Port());
          break;
        }
      }
      FProgBoot->SetInstruction(std::string(InstrSync));
      FProgBoot->Step();
      // Step can report an error through EngineError, which sets RUN_ERROR. Without this check the
      // next assignment would overwrite it and the run would go on; the same check follows the
      // other engine steps.
      if (FRunState == RUN_ERROR) break;
      FRunState = RUN_SYNC_WAIT;
      break;

    case RUN_SYNC_WAIT:
      if (FProgBoot->Busy()) FProgBoot->Step();
      // The busy flag is read after the step, because the step itself may clear it through
      // EngineChangeBusy.
      if (FEngineBusy || FRunState == RUN_ERROR) break;
      FScriptLine = 0;
      ProgressBar1.ToMax();
      ProgressBar2.ToMax();
      ProgressBar3.StepIt();
      FRunState = RUN_NEXT_LINE;
      break;

    case RUN_ERROR:
      // The link is closed and the buttons are restored one step before the error box appears, so
      // the link is not held open while the box waits for the user.
      FRxBuffer.clear();
      RestoreButtonsAfterRun();
      FComDriver->WriteConType(CON_NONE);
      FRunState = RUN_SHOW_ERROR;
      break;

    case RUN_SHOW_ERROR:
      FUserInterface.ShowError(FRunError + std::string(ErrorBoxBreak) +
                               (FCurrentCard == -1 ? FScriptFile : FCardFile));
      // Idle is set before the host is called, so OnRunEnd finds the run already over. FDevID and
      // FCurrentCard still hold this run's values, as only the next RUN_IDLE step clears them.
      FRunState = RUN_IDLE;
      LeaveRun(TRunEnd::Error);
      break;

    case RUN_FINISH:
      FCurrentLine = std::string(InstrFinish);
      FInstCrt->SetInstruction(FCurrentLine);
      FInstCrt->Step();
      if (FRunState == RUN_ERROR) break;
      FRunState = RUN_FINISH_WAIT;
      break;

    case RUN_FINISH_WAIT:
      FInstCrt->Step();
      if (FEngineBusy || FRunState == RUN_ERROR) break;
      FRunState = RUN_COMPLETED;
      break;

    case RUN_COMPLETED:
      FRxBuffer.clear();
      ShowStatus(std::string(MsgProgramCompleted));
      RestoreButtonsAfterRun();
      FComDriver->WriteConType(CON_NONE);
      FRunState = RUN_IDLE;
      Port1.SetEnabled(true);
      Program1.SetEnabled(true);
      ProgressBar1.ToMax();
      ProgressBar2.ToMax();
      ProgressBar3.ToMax();
      LeaveRun(TRunEnd::Completed);
      break;

    case RUN_NEXT_LINE:
      if (FScriptLine < static_cast<int32_t>(FScriptLines.size()))
        TakeScriptLine();
      else if (ExtractFileName(FScriptFile) == DefaultScriptName)
        FRunState = RUN_BOOT_OPTION;
      else
        FRunState = RUN_FINISH;
      break;

    case RUN_LINE_WAIT:
      StepBusyEngines();
      if (FEngineBusy || FRunState == RUN_ERROR) break;
      ProgressBar1.ToMax();
      ProgressBar2.ToMax();
      ProgressBar3.StepIt();
      FRunState = RUN_NEXT_LINE;
      break;

    case RUN_NEXT_CARD_LINE:
      if (FCardLine < static_cast<int32_t>(FCardLines.size())) {
        TakeCardLine();
      } else {
        // The card's script is done: the engines go back to the program folder, and the whole card
        // counts as one step of the main script's bar.
        FCurrentCard = -1;
        WriteCurentCardDir(IncludeTrailingDelimiter(FExeDir));
        FCardLines.clear();
        ProgressBar1.ToMax();
        ProgressBar2.ToMax();
        ProgressBar3.StepIt();
        FRunState = RUN_NEXT_LINE;
      }
      break;

    case RUN_CARD_LINE_WAIT:
      StepBusyEngines();
      if (FEngineBusy || FRunState == RUN_ERROR) break;
      ProgressBar2.StepIt();
      FRunState = RUN_NEXT_CARD_LINE;
      break;

    case RUN_BOOT_OPTION:
      ProgressBar1.ToMin();
      // The three steps are the boot option sent, the boot option finished and the version
      // written.
      ProgressBar2.SetMax(3);
      ProgressBar2.ToMin();
      FCurrentLine = std::string(InstrBootOption);
      FProgBoot->SetInstruction(FCurrentLine);
      FProgBoot->Step();
      if (FRunState == RUN_ERROR) break;
      ProgressBar2.StepIt();
      FRunState = RUN_BOOT_OPTION_WAIT;
      break;

    case RUN_BOOT_OPTION_WAIT:
      FProgBoot->Step();
      if (FEngineBusy || FRunState == RUN_ERROR) break;
      ProgressBar1.StepIt();
      ProgressBar2.StepIt();
      // The version text comes from LookupVersion, so a device id read earlier in the run decides
      // what is written here.
      FCurrentLine = std::string(InstrWriteVersion) + FVersionText;
      FInstCrt->SetInstruction(FCurrentLine);
      FInstCrt->Step();
      if (FRunState == RUN_ERROR) break;
      FRunState = RUN_VERSION_WAIT;
      break;

    case RUN_VERSION_WAIT:
      FInstCrt->Step();
      if (FEngineBusy || FRunState == RUN_ERROR) break;
      ProgressBar2.StepIt();
      FRunState = RUN_FINISH;
      break;

    default:
      FRunState = RUN_IDLE;
      break;
  }
  FInStep = false;
}

bool TMainFich::OpenLink() {
  const tConnectionType type = LAN1.Checked() ? FIPConfigDlg->Mode() : CON_RS232;
  if (FComDriver->WriteConType(type)) return true;
  // The failure is passed on through the run state, so RUN_START need not look at the returned
  // value. Only the serial message names a port.
  ReportRunError(type == CON_RS232 ? std::string(MsgErrorOpening) + FComDriver->Port()
                                   : std::string(MsgErrorOpeningLan));
  return false;
}

void TMainFich::RestoreButtonsAfterRun() {
  Quit.SetEnabled(true);
  if (ReadId.Visible()) {
    ReadId.SetEnabled(true);
    Start.SetCaption(std::string(MsgStart));
  } else {
    Start.SetCaption(std::string(MsgQuit));
  }
}

void TMainFich::LeaveRun(TRunEnd end) {
  if (!OnRunEnd) return;
  TRunOutcome outcome;
  outcome.End = end;
  outcome.ScriptFile = FScriptFile;
  outcome.DeviceID = FDevID;
  if (end == TRunEnd::Error) {
    outcome.ErrorText = FRunError;
    // Uses the same rule as the error box: the main script while no card is current, otherwise
    // that card's script.
    outcome.ErrorPath = FCurrentCard == -1 ? FScriptFile : FCardFile;
  }
  OnRunEnd(outcome);
}

// Only records the error and changes the state; the link is closed and the box shown by the next
// steps. The text skips ShowStatus's filters, so a dropped phrase cannot hide an error.
void TMainFich::ReportRunError(const std::string& text) {
  FRunError = text;
  FRunState = RUN_ERROR;
  AppendStatus(text);
}

// A text is added only when it differs from the last line; an empty box counts as having an empty
// last line, and an empty text is never added.
void TMainFich::AppendStatus(const std::string& text) {
  if (!text.empty() && text != MemoStatus.LastLine()) MemoStatus.Append(text);
}

// Filters texts before they reach the status box: a text equal to an entry of the drop list is
// left out, as is one that contains StatusDropInside in any mix of upper and lower case.
void TMainFich::ShowStatus(const std::string& text) {
  if (std::find(StatusDropList.begin(), StatusDropList.end(), text) != StatusDropList.end()) return;
  if (LowerCase(text).find(LowerCase(std::string(StatusDropInside))) != std::string::npos) return;
  AppendStatus(text);
}

// ---------------------------------------------------------------------------------------------
// Script lines

void TMainFich::TakeScriptLine() {
  FCurrentLine = TrimText(FScriptLines[static_cast<size_t>(FScriptLine)]);
  ++FScriptLine;
  const std::string lineError = std::string(MsgSyntaxError) + std::to_string(FScriptLine);

  // Tested before the general card key, so a line that fits both keys is taken as the motherboard.
  if (StartsWith(FCurrentLine, KeyMotherboardCard)) {
    FCurrentCard = MotherboardCard.Number;
    WriteCurentCardDir(IncludeTrailingDelimiter(FExeDir) + std::string(MotherboardCard.Folder));
    LoadCardScript();
    return;
  }
  if (StartsWith(FCurrentLine, KeyCard)) {
    const std::string rest = TrimText(FCurrentLine.substr(KeyCard.size()));
    // A bare "C" names no card: a syntax error like the card digits that have no card.
    const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
    if (card < 0 || card >= static_cast<int32_t>(ExtensionCards.size())) {
      // With no current card, the error box and the run's outcome name the main script, where the
      // bad line stands.
      FCurrentCard = -1;
      WriteCurentCardDir(IncludeTrailingDelimiter(FExeDir));
      ReportRunError(lineError);
      return;
    }
    FCurrentCard = card;
    WriteCurentCardDir(IncludeTrailingDelimiter(FExeDir) +
                       std::string(ExtensionCards[static_cast<size_t>(card)].Folder));
    LoadCardScript();
    return;
  }

  ProgressBar1.ToMin();
  ProgressBar2.ToMin();
  if (IsCommentOrEmpty(FCurrentLine)) {
    ProgressBar1.ToMax();
    ProgressBar2.ToMax();
    ProgressBar3.StepIt();
    // The state stays RUN_NEXT_LINE, so the next step takes the following line.
    return;
  }
  OfferLine();
  if (FRunState == RUN_ERROR) return;
  // A line is accepted when an engine is busy after it was offered. If none is, nobody knows the
  // instruction and it is a syntax error.
  if (FEngineBusy)
    FRunState = RUN_LINE_WAIT;
  else
    ReportRunError(lineError);
}

void TMainFich::LoadCardScript() {
  // A card's script has the main script's file name, in the card's folder. Nothing is put between
  // the two parts, so the folder text must end with its delimiter.
  FCardFile = FCurentCardDir + ExtractFileName(FScriptFile);
  FCardLines.clear();
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(FCardFile);
  if (!lines) {
    ReportRunError(FCardFile + std::string(MsgFileNotFound));
    return;
  }
  FCardLines = std::move(*lines);
  FCardLine = 0;
  // Filtered before the first line is taken, so a deselected component's instructions never reach
  // an engine.
  FilterCardScript();
  ProgressBar2.SetMax(1 + CountNonEmpty(FCardLines));
  ProgressBar2.ToMin();
  FRunState = RUN_NEXT_CARD_LINE;
}

void TMainFich::TakeCardLine() {
  FCurrentLine = TrimText(FCardLines[static_cast<size_t>(FCardLine)]);
  ++FCardLine;
  ProgressBar1.ToMin();
  if (IsCommentOrEmpty(FCurrentLine)) {
    ProgressBar2.StepIt();
    return;
  }
  OfferLine();
  if (FRunState == RUN_ERROR) return;
  if (FEngineBusy)
    FRunState = RUN_CARD_LINE_WAIT;
  else
    ReportRunError(std::string(MsgSyntaxError) + std::to_string(FCardLine));
}

// Hands the line to all four engines in turn, as the form does not know which one it belongs to.
// The engines report back through their events, so callers must check for RUN_ERROR first and
// FEngineBusy next.
void TMainFich::OfferLine() {
  FProgBoot->SetInstruction(FCurrentLine);
  FProgBoot->Step();
  FInstCrt->SetInstruction(FCurrentLine);
  FInstCrt->Step();
  FProgPsd->SetInstruction(FCurrentLine);
  FProgPsd->Step();
  FProgJtag->SetInstruction(FCurrentLine);
  FProgJtag->Step();
}

void TMainFich::StepBusyEngines() {
  if (FProgBoot->Busy()) FProgBoot->Step();
  if (FInstCrt->Busy()) FInstCrt->Step();
  if (FProgPsd->Busy()) FProgPsd->Step();
  if (FProgJtag->Busy()) FProgJtag->Step();
}

// In manual mode with the motherboard deselected, its card line becomes a comment, so
// LoadCardScript is not reached for it. In automatic mode the script is left whole.
void TMainFich::FilterScript() {
  if (!MManual.Checked()) return;
  if (!FCompSelDlg->CBMB.Checked()) CommentLines(FScriptLines, std::string(KeyMotherboardCard));
}

void TMainFich::FilterCardScript() {
  // The component choice applies to the motherboard's script only; the scripts of extension cards
  // play in full in manual mode too.
  if (!MManual.Checked() || FCurrentCard != MotherboardCard.Number) return;
  for (int32_t component = 0; component <= 8; ++component) {
    const bool deselected =
        component <= 7 ? !FCompSelDlg->CBMBMCU.Checked() : !FCompSelDlg->CBMBPROM1.Checked();
    if (deselected) CommentComponent(FCardLines, component);
  }
}

// ---------------------------------------------------------------------------------------------
// Engine events and the device identity

void TMainFich::EngineSend(TGestionnaire* sender) { FComDriver->SendRaw(sender->SentText()); }
// The engine works on a copy of the shared buffer, and EngineChangeBufIn writes back what it
// leaves. Text it did not use so stays for a later step or another engine.
void TMainFich::EngineReceive(TGestionnaire* sender) { sender->SetInput(FRxBuffer); }
void TMainFich::EngineChangeBufIn(TGestionnaire* sender) { FRxBuffer = sender->Input(); }
void TMainFich::EngineChangeBusy(TGestionnaire* sender) { FEngineBusy = sender->Busy(); }
void TMainFich::EngineStepProgress(TGestionnaire* /*sender*/) { ProgressBar1.StepIt(); }
void TMainFich::EngineChangeMaxProgress(TGestionnaire* sender) { ProgressBar1.SetMax(sender->MaxProgress()); }
void TMainFich::EngineInfo(TGestionnaire* sender) { ShowStatus(sender->InfoText()); }
void TMainFich::EngineError(TGestionnaire* sender) { ReportRunError(sender->ErrorText()); }

void TMainFich::EngineChangeDeviceID(TGestionnaire* sender) {
  FDevID = sender->DeviceID();
  LookupVersion();
  // Each engine gets the permission, not only the one that read the id, and only after
  // LookupVersion has set it.
  for (TGestionnaire* engine : Engines()) engine->SetUpdateAllowed(FAllowUpdate);
  FormPaint();
}

void TMainFich::LookupVersion() {
  // The table chooses the version text, not the permission: a device without a row is updated too
  // and gets DefaultVersionText.
  FAllowUpdate = true;
  FVersionText = std::string(DefaultVersionText);
  for (const device_version_rec& row : DeviceVersions) {
    if (row.DeviceID == FDevID) {
      FVersionText = hex::WordToHex(row.Version);
      break;
    }
  }
}

void TMainFich::InstVersionSame(TGestionnaire* /*sender*/, int32_t component) {
  // In manual mode the user's selection stands, so a component whose version is already the same
  // is programmed again.
  if (!MAuto.Checked()) return;
  // The microcontroller's components 0 to 7 are programmed together, so they are skipped together.
  if (component >= 8) {
    CommentComponent(FCardLines, component);
  } else {
    for (int32_t c = 0; c <= 7; ++c) CommentComponent(FCardLines, c);
  }
}

void TMainFich::InstCardError(TGestionnaire* /*sender*/, int32_t card) {
  // Only this card's line in the main script is turned into a comment; the run goes on with the
  // other cards and does not fail.
  CommentLines(FScriptLines, std::string(KeyCard) + hex::HexDigit(card));
}

void TMainFich::InstCardReady(TGestionnaire* /*sender*/, int32_t /*card*/) {}

std::string TMainFich::DeviceIdText() const {
  if (FDevID == 0) return std::string(MsgDeviceIdUnknown);
  // Shows the low 16 bits only: an id of 0x1AAAC appears as the word AAAC. An id of 0 means none
  // was read yet.
  return FormatText(MsgDeviceID, hex::WordToHex(static_cast<uint16_t>(FDevID & 0xFFFF)));
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuItemModel* TMainFich::ComItem(int n) {
  // Dropping const is valid here because this overload runs only on a form that is not const
  // itself.
  return const_cast<MenuItemModel*>(static_cast<const TMainFich*>(this)->ComItem(n));
}

const MenuItemModel* TMainFich::ComItem(int n) const {
  const MenuItemModel* items[] = {&Com11, &Com21, &Com31, &Com41, &Com51, &Com61, &Com71, &Com81, &Com91};
  // Menu numbers start at 1, so item n is at index n - 1; a number outside 1 to 9 gives null,
  // which ComClick ignores.
  return n >= 1 && n <= 9 ? items[n - 1] : nullptr;
}

void TMainFich::ComClick(int n) {
  if (MenuItemModel* item = ComItem(n)) item->SetChecked(true);
}

std::string TMainFich::SelectedComPort() const {
  for (int n = 2; n <= 9; ++n)
    if (ComItem(n)->Checked()) return std::string(ComPortNames[static_cast<size_t>(n - 1)]);
  // The first port is the answer when none of 2 to 9 is checked, even if the LAN item is the one
  // selected.
  return std::string(ComPortNames[0]);
}

void TMainFich::LAN1Click() {
  FUserInterface.ShowDialog(TDialogKind::LanSetup);
  // LAN is selected only once its settings exist and were applied. RUN_START and OpenLink use
  // FIPConfigDlg without a null check whenever LAN1 is checked, so keep this condition.
  if (FIPConfigDlg && FIPConfigDlg->Applied()) LAN1.SetChecked(true);
}

void TMainFich::MAutoClick() { MAuto.SetChecked(true); }

void TMainFich::MManualClick() {
  MManual.SetChecked(true);
  FUserInterface.ShowDialog(TDialogKind::ComponentSelection);
}

void TMainFich::AboutUpdaterClick() { FUserInterface.ShowDialog(TDialogKind::About); }

}  // namespace orbex
