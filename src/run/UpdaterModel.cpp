#include "run/UpdaterModel.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engines/Engine.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "link/LanSetup.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr uint32_t kIdleInterval = 500;
constexpr uint32_t kRunInterval = 10;
constexpr uint32_t kDeviceWaitMs = 500;
constexpr uint16_t kMaxRepeatedQueries = 3;
constexpr int kDeviceCodeVariable = 2;
constexpr uint32_t kUpdaterFirst = 1;
constexpr uint32_t kUpdaterSecond = 254;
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
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <typename T>
T& Required(T* service) {
  if (!service) throw std::invalid_argument("TMainFich needs its transports and a user interface");
  return *service;
}

}  // namespace

UpdaterModel::UpdaterModel(const UpdaterModelSetup& setup)
    : FTransports(Required(setup.Transports)),
      FUserInterface(Required(setup.UI)),
      FBaseDir(setup.BaseDir),
      FScriptArgument(setup.ScriptArgument) {
  Build();
}

UpdaterModel::~UpdaterModel() {
  if (!FClosed && link_) link_->SetConnection(ConnectionType::kNone);
}

void UpdaterModel::Build() {
  MenuItemModel::MakeRadioGroup(
      {&Com1Item, &Com2Item, &Com3Item, &Com4Item, &Com5Item, &Com6Item, &Com7Item, &Com8Item, &Com9Item, &LanItem});
  MenuItemModel::MakeRadioGroup({&AutoItem, &ManualItem});
  ReadId.SetVisible(false);
  Quit.SetVisible(false);

  base_folder_ = ResolveBaseFolder(FBaseDir);
  Com1Item.SetChecked(true);

  link_ = std::make_unique<DeviceLink>(FTransports, &FUserInterface);
  link_->SetTag(1);
  link_->OnTextReceived = [this](DeviceLink* sender, int32_t nro) { OnTextReceived(sender, nro); };
  link_->SetBaudRate(kRawBaudRate);
  link_->SetMode(LinkMode::kRaw);

  FRunState = RunState::kIdle;
  RunTimer.SetInterval(kIdleInterval);
  RunTimer.SetEnabled(true);

  StatusBox.Clear();
  device_id_ = 0;
  FAllowUpdate = false;
  FVersionText = std::string(DefaultVersionText);

  AboutItem.SetCaption(FormatText(MsgAbout, ProgramTitle));
  component_selection_ = std::make_unique<ComponentSelection>();

  if (hex::FileExists(WithTrailingSlash(base_folder_) + std::string(ReadIdScriptName))) {
    ReadId.SetVisible(true);
    Quit.SetVisible(true);
  }

  boot_loader_ = std::make_unique<BootLoaderEngine>();
  WireEngine(*boot_loader_);
  instructions_ = std::make_unique<InstructionEngine>();
  WireEngine(*instructions_);
  instructions_->OnVersionSame = [this](Engine* s, int32_t component) { OnVersionSame(s, component); };
  instructions_->OnCardError = [this](Engine* s, int32_t card) { OnCardError(s, card); };
  instructions_->OnCardReady = [this](Engine* s, int32_t card) { OnCardReady(s, card); };
  psd_ = std::make_unique<PsdEngine>();
  WireEngine(*psd_);
  jtag_ = std::make_unique<JtagEngine>();
  WireEngine(*jtag_);

  AutoItem.SetChecked(true);
  parameters_.clear();
  RefreshCaption();
}

void UpdaterModel::WireEngine(Engine& engine) {
  engine.SetFolder(card_folder_);
  engine.OnSend = [this](Engine* s) { EngineSend(s); };
  engine.OnReceive = [this](Engine* s) { EngineReceive(s); };
  engine.OnInputChanged = [this](Engine* s) { EngineInputChanged(s); };
  engine.OnBusyChanged = [this](Engine* s) { EngineBusyChanged(s); };
  engine.OnStepProgress = [this](Engine* s) { EngineStepProgress(s); };
  engine.OnMaxProgressChanged = [this](Engine* s) { EngineMaxProgressChanged(s); };
  engine.OnInfo = [this](Engine* s) { EngineInfo(s); };
  engine.OnError = [this](Engine* s) { EngineError(s); };
  engine.OnDeviceIdChanged = [this](Engine* s) { EngineDeviceIdChanged(s); };
}

std::array<Engine*, 4> UpdaterModel::Engines() const {
  return {boot_loader_.get(), instructions_.get(), psd_.get(), jtag_.get()};
}

void UpdaterModel::SetCardFolder(const std::string& dir) {
  card_folder_ = dir;
  for (Engine* engine : Engines())
    if (engine) engine->SetFolder(dir);
}

void UpdaterModel::SetComDevice(const std::string& name, const std::string& path) {
  FComDevices[name] = path;
  link_->SetSerialDevicePaths(FComDevices);
}

// ---------------------------------------------------------------------------------------------
// Entry points

void UpdaterModel::Tick() {
  RunTimer.SetEnabled(false);
  FTimeout = RunTimer.Interval() < FTimeout ? FTimeout - RunTimer.Interval() : 0;
  RunStep();
  RunTimer.SetEnabled(true);
}

void UpdaterModel::OnTextReceived(DeviceLink* /*sender*/, int32_t /*nro*/) {
  std::string received;
  link_->TakeRaw(received);
  FRxBuffer += received;
  // Steps never overlap: text that arrives during one is looked at by the next.
  if (FInStep) return;
  RunTimer.SetEnabled(false);
  if (FRunState != RunState::kStart && FRunState != RunState::kSynchronize && FRunState != RunState::kError &&
      FRunState != RunState::kCompleted)
    RunStep();
  RunTimer.SetEnabled(true);
}

void UpdaterModel::OnStartClicked() {
  // The button does what its caption says: the QUIT role lasts as long as "QUIT" shows, and a
  // click on "STOP" never closes the window, even in the moment the run reaches RunState::kCompleted.
  if (Start.Caption() == MsgQuit) {
    OnQuitClicked();
    return;
  }
  switch (FRunState) {
    case RunState::kIdle:
      FScriptFile = FScriptArgument ? *FScriptArgument
                                    : WithTrailingSlash(base_folder_) + std::string(DefaultScriptName);
      Quit.SetEnabled(false);
      FRunState = RunState::kStart;
      break;
    default:  // STOP
      link_->SetConnection(ConnectionType::kNone);
      FRunState = RunState::kIdle;
      Quit.SetEnabled(true);
      LeaveRun(RunEnd::Stopped);
      break;
  }
}

void UpdaterModel::OnReadIdClicked() {
  // The button is enabled only while idle; hosts without it must not start a second run either.
  if (FRunState != RunState::kIdle) return;
  FScriptFile = WithTrailingSlash(base_folder_) + std::string(ReadIdScriptName);
  FRunState = RunState::kStart;
}

void UpdaterModel::OnQuitClicked() {
  if (OnClose) OnClose();
}

bool UpdaterModel::Close() {
  if (FClosed) return true;
  const bool saved = SaveParameters();
  link_->SetConnection(ConnectionType::kNone);
  FClosed = true;
  return saved;
}

void UpdaterModel::RefreshCaption() { Caption.SetText(std::string(CaptionPrefix) + DeviceIdText()); }

// ---------------------------------------------------------------------------------------------
// The state machine

void UpdaterModel::RunStep() {
  FInStep = true;
  switch (FRunState) {
    case RunState::kIdle:
      PortMenu.SetEnabled(true);
      ModeMenu.SetEnabled(true);
      Start.SetCaption(std::string(MsgStart));
      Quit.SetEnabled(true);
      if (ReadId.Visible()) ReadId.SetEnabled(true);
      ShowStatus(std::string(MsgClickStart));
      for (Engine* engine : Engines()) engine->Reset();
      device_id_ = 0;
      FAllowUpdate = false;
      FVersionText = std::string(DefaultVersionText);
      FCurrentCard = -1;
      SetCardFolder(WithTrailingSlash(base_folder_));
      RunTimer.SetInterval(kIdleInterval);
      break;

    case RunState::kStart: {
      RunTimer.SetInterval(kRunInterval);
      std::optional<std::vector<std::string>> lines = hex::ReadTextLines(FScriptFile);
      if (!lines) {
        ReportRunError(FScriptFile + std::string(MsgFileNotFound));
        break;
      }
      FScriptLines = std::move(*lines);
      link_->SetMode(LinkMode::kVariables);
      if (LanItem.Checked()) {
        link_->SetIpLocalPort(lan_setup_->LocalPort());
        link_->SetIpRemotePort(lan_setup_->RemotePort());
        link_->SetIpRemoteAddress(lan_setup_->RemoteAddress());
      } else {
        link_->SetBaudRate(kVarBaudRate);
        link_->SetPort(FSerialPortOverride.empty() ? SelectedComPort() : FSerialPortOverride);
      }
      PortMenu.SetEnabled(false);
      ModeMenu.SetEnabled(false);
      Start.SetCaption(std::string(MsgStop));
      if (ReadId.Visible()) ReadId.SetEnabled(false);
      OperationBar.SetPosition(0);
      CardScriptBar.SetPosition(0);
      MainScriptBar.SetPosition(0);
      CardScriptBar.SetMax(1);
      MainScriptBar.SetMax(2 + CountNonEmpty(FScriptLines));
      device_type_index_ = 0;
      device_queries_ = 0;
      FRunState = RunState::kQueryDevice;
      OpenLink();
      break;
    }

    case RunState::kQueryDevice:
      FScriptLine = 0;
      FRxBuffer.clear();
      FilterScript();
      link_->SendQuery(kDeviceCodeVariable);
      FTimeout = kDeviceWaitMs;
      FRunState = RunState::kWaitDevice;
      break;

    case RunState::kWaitDevice:
      if (FTimeout > 0) {
        if (link_->DeviceCode() == DeviceTypes[device_type_index_]) {
          ShowStatus(std::string(MsgSynchronize));
          link_->SetUpdaterValue(kUpdaterFirst);
          link_->SetUpdaterValue(kUpdaterSecond);
          FRunState = RunState::kSynchronize;
        } else if (device_queries_ < kMaxRepeatedQueries) {
          ++device_queries_;
          device_type_index_ = device_type_index_ >= 2 ? 0 : device_type_index_ + 1;
          FRunState = RunState::kQueryDevice;
        }
      } else {
        ShowStatus(std::string(MsgSwitchOnDevice));
        FRunState = RunState::kSynchronize;
      }
      break;

    case RunState::kSynchronize:
      link_->SetMode(LinkMode::kRaw);
      if (link_->Connection() == ConnectionType::kSerial) {
        link_->SetConnection(ConnectionType::kNone);
        link_->SetBaudRate(kRawBaudRate);
        // The reopening at the raw rate fails like the first opening, through the run's error path.
        if (!link_->SetConnection(ConnectionType::kSerial)) {
          ReportRunError(std::string(MsgErrorOpening) + link_->Port());
          break;
        }
      }
      boot_loader_->SetInstruction(std::string(InstrSync));
      boot_loader_->Step();
      if (FRunState == RunState::kError) break;
      FRunState = RunState::kSyncWait;
      break;

    case RunState::kSyncWait:
      if (boot_loader_->Busy()) boot_loader_->Step();
      if (FEngineBusy || FRunState == RunState::kError) break;
      FScriptLine = 0;
      OperationBar.ToMax();
      CardScriptBar.ToMax();
      MainScriptBar.StepIt();
      FRunState = RunState::kNextLine;
      break;

    case RunState::kError:
      FRxBuffer.clear();
      RestoreButtonsAfterRun();
      link_->SetConnection(ConnectionType::kNone);
      FRunState = RunState::kShowError;
      break;

    case RunState::kShowError:
      FUserInterface.ShowError(FRunError + std::string(ErrorBoxBreak) +
                               (FCurrentCard == -1 ? FScriptFile : FCardFile));
      FRunState = RunState::kIdle;
      LeaveRun(RunEnd::Error);
      break;

    case RunState::kFinish:
      FCurrentLine = std::string(InstrFinish);
      instructions_->SetInstruction(FCurrentLine);
      instructions_->Step();
      if (FRunState == RunState::kError) break;
      FRunState = RunState::kFinishWait;
      break;

    case RunState::kFinishWait:
      instructions_->Step();
      if (FEngineBusy || FRunState == RunState::kError) break;
      FRunState = RunState::kCompleted;
      break;

    case RunState::kCompleted:
      FRxBuffer.clear();
      ShowStatus(std::string(MsgProgramCompleted));
      RestoreButtonsAfterRun();
      link_->SetConnection(ConnectionType::kNone);
      FRunState = RunState::kIdle;
      PortMenu.SetEnabled(true);
      ModeMenu.SetEnabled(true);
      OperationBar.ToMax();
      CardScriptBar.ToMax();
      MainScriptBar.ToMax();
      LeaveRun(RunEnd::Completed);
      break;

    case RunState::kNextLine:
      if (FScriptLine < static_cast<int32_t>(FScriptLines.size()))
        TakeScriptLine();
      else if (FileNameOf(FScriptFile) == DefaultScriptName)
        FRunState = RunState::kBootOption;
      else
        FRunState = RunState::kFinish;
      break;

    case RunState::kLineWait:
      StepBusyEngines();
      if (FEngineBusy || FRunState == RunState::kError) break;
      OperationBar.ToMax();
      CardScriptBar.ToMax();
      MainScriptBar.StepIt();
      FRunState = RunState::kNextLine;
      break;

    case RunState::kNextCardLine:
      if (FCardLine < static_cast<int32_t>(FCardLines.size())) {
        TakeCardLine();
      } else {
        FCurrentCard = -1;
        SetCardFolder(WithTrailingSlash(base_folder_));
        FCardLines.clear();
        OperationBar.ToMax();
        CardScriptBar.ToMax();
        MainScriptBar.StepIt();
        FRunState = RunState::kNextLine;
      }
      break;

    case RunState::kCardLineWait:
      StepBusyEngines();
      if (FEngineBusy || FRunState == RunState::kError) break;
      CardScriptBar.StepIt();
      FRunState = RunState::kNextCardLine;
      break;

    case RunState::kBootOption:
      OperationBar.ToMin();
      CardScriptBar.SetMax(3);
      CardScriptBar.ToMin();
      FCurrentLine = std::string(InstrBootOption);
      boot_loader_->SetInstruction(FCurrentLine);
      boot_loader_->Step();
      if (FRunState == RunState::kError) break;
      CardScriptBar.StepIt();
      FRunState = RunState::kBootOptionWait;
      break;

    case RunState::kBootOptionWait:
      boot_loader_->Step();
      if (FEngineBusy || FRunState == RunState::kError) break;
      OperationBar.StepIt();
      CardScriptBar.StepIt();
      FCurrentLine = std::string(InstrWriteVersion) + FVersionText;
      instructions_->SetInstruction(FCurrentLine);
      instructions_->Step();
      if (FRunState == RunState::kError) break;
      FRunState = RunState::kVersionWait;
      break;

    case RunState::kVersionWait:
      instructions_->Step();
      if (FEngineBusy || FRunState == RunState::kError) break;
      CardScriptBar.StepIt();
      FRunState = RunState::kFinish;
      break;

    default:
      FRunState = RunState::kIdle;
      break;
  }
  FInStep = false;
}

bool UpdaterModel::OpenLink() {
  const ConnectionType type = LanItem.Checked() ? lan_setup_->Mode() : ConnectionType::kSerial;
  if (link_->SetConnection(type)) return true;
  ReportRunError(type == ConnectionType::kSerial ? std::string(MsgErrorOpening) + link_->Port()
                                   : std::string(MsgErrorOpeningLan));
  return false;
}

void UpdaterModel::RestoreButtonsAfterRun() {
  Quit.SetEnabled(true);
  if (ReadId.Visible()) {
    ReadId.SetEnabled(true);
    Start.SetCaption(std::string(MsgStart));
  } else {
    Start.SetCaption(std::string(MsgQuit));
  }
}

void UpdaterModel::LeaveRun(RunEnd end) {
  if (!OnRunEnd) return;
  RunOutcome outcome;
  outcome.End = end;
  outcome.ScriptFile = FScriptFile;
  outcome.DeviceId = device_id_;
  if (end == RunEnd::Error) {
    outcome.ErrorText = FRunError;
    outcome.ErrorPath = FCurrentCard == -1 ? FScriptFile : FCardFile;
  }
  OnRunEnd(outcome);
}

void UpdaterModel::ReportRunError(const std::string& text) {
  FRunError = text;
  FRunState = RunState::kError;
  AppendStatus(text);
}

// A text is added only when it differs from the last line; an empty box counts as having an empty
// last line, and an empty text is never added.
void UpdaterModel::AppendStatus(const std::string& text) {
  if (!text.empty() && text != StatusBox.LastLine()) StatusBox.Append(text);
}

void UpdaterModel::ShowStatus(const std::string& text) {
  if (std::find(StatusDropList.begin(), StatusDropList.end(), text) != StatusDropList.end()) return;
  if (LowerCase(text).find(LowerCase(std::string(StatusDropInside))) != std::string::npos) return;
  AppendStatus(text);
}

// ---------------------------------------------------------------------------------------------
// Script lines

void UpdaterModel::TakeScriptLine() {
  FCurrentLine = TrimText(FScriptLines[static_cast<size_t>(FScriptLine)]);
  ++FScriptLine;
  const std::string lineError = std::string(MsgSyntaxError) + std::to_string(FScriptLine);

  if (StartsWith(FCurrentLine, KeyMotherboardCard)) {
    FCurrentCard = MotherboardCard.Number;
    SetCardFolder(WithTrailingSlash(base_folder_) + std::string(MotherboardCard.Folder));
    LoadCardScript();
    return;
  }
  if (StartsWith(FCurrentLine, KeyCard)) {
    const std::string rest = TrimText(FCurrentLine.substr(KeyCard.size()));
    // A bare "C" names no card: a syntax error like the card digits that have no card.
    const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
    if (card < 0 || card >= static_cast<int32_t>(ExtensionCards.size())) {
      FCurrentCard = -1;
      SetCardFolder(WithTrailingSlash(base_folder_));
      ReportRunError(lineError);
      return;
    }
    FCurrentCard = card;
    SetCardFolder(WithTrailingSlash(base_folder_) +
                       std::string(ExtensionCards[static_cast<size_t>(card)].Folder));
    LoadCardScript();
    return;
  }

  OperationBar.ToMin();
  CardScriptBar.ToMin();
  if (IsCommentOrEmpty(FCurrentLine)) {
    OperationBar.ToMax();
    CardScriptBar.ToMax();
    MainScriptBar.StepIt();
    return;
  }
  OfferLine();
  if (FRunState == RunState::kError) return;
  if (FEngineBusy)
    FRunState = RunState::kLineWait;
  else
    ReportRunError(lineError);
}

void UpdaterModel::LoadCardScript() {
  FCardFile = card_folder_ + FileNameOf(FScriptFile);
  FCardLines.clear();
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(FCardFile);
  if (!lines) {
    ReportRunError(FCardFile + std::string(MsgFileNotFound));
    return;
  }
  FCardLines = std::move(*lines);
  FCardLine = 0;
  FilterCardScript();
  CardScriptBar.SetMax(1 + CountNonEmpty(FCardLines));
  CardScriptBar.ToMin();
  FRunState = RunState::kNextCardLine;
}

void UpdaterModel::TakeCardLine() {
  FCurrentLine = TrimText(FCardLines[static_cast<size_t>(FCardLine)]);
  ++FCardLine;
  OperationBar.ToMin();
  if (IsCommentOrEmpty(FCurrentLine)) {
    CardScriptBar.StepIt();
    return;
  }
  OfferLine();
  if (FRunState == RunState::kError) return;
  if (FEngineBusy)
    FRunState = RunState::kCardLineWait;
  else
    ReportRunError(std::string(MsgSyntaxError) + std::to_string(FCardLine));
}

void UpdaterModel::OfferLine() {
  boot_loader_->SetInstruction(FCurrentLine);
  boot_loader_->Step();
  instructions_->SetInstruction(FCurrentLine);
  instructions_->Step();
  psd_->SetInstruction(FCurrentLine);
  psd_->Step();
  jtag_->SetInstruction(FCurrentLine);
  jtag_->Step();
}

void UpdaterModel::StepBusyEngines() {
  if (boot_loader_->Busy()) boot_loader_->Step();
  if (instructions_->Busy()) instructions_->Step();
  if (psd_->Busy()) psd_->Step();
  if (jtag_->Busy()) jtag_->Step();
}

void UpdaterModel::FilterScript() {
  if (!ManualItem.Checked()) return;
  if (!component_selection_->Motherboard.Checked()) CommentLines(FScriptLines, std::string(KeyMotherboardCard));
}

void UpdaterModel::FilterCardScript() {
  if (!ManualItem.Checked() || FCurrentCard != MotherboardCard.Number) return;
  for (int32_t component = 0; component <= 8; ++component) {
    const bool deselected =
        component <= 7 ? !component_selection_->Mcu.Checked() : !component_selection_->Prom1.Checked();
    if (deselected) CommentComponent(FCardLines, component);
  }
}

// ---------------------------------------------------------------------------------------------
// Engine events and the device identity

void UpdaterModel::EngineSend(Engine* sender) { link_->SendRaw(sender->SentText()); }
void UpdaterModel::EngineReceive(Engine* sender) { sender->SetInput(FRxBuffer); }
void UpdaterModel::EngineInputChanged(Engine* sender) { FRxBuffer = sender->Input(); }
void UpdaterModel::EngineBusyChanged(Engine* sender) { FEngineBusy = sender->Busy(); }
void UpdaterModel::EngineStepProgress(Engine* /*sender*/) { OperationBar.StepIt(); }
void UpdaterModel::EngineMaxProgressChanged(Engine* sender) { OperationBar.SetMax(sender->MaxProgress()); }
void UpdaterModel::EngineInfo(Engine* sender) { ShowStatus(sender->InfoText()); }
void UpdaterModel::EngineError(Engine* sender) { ReportRunError(sender->ErrorText()); }

void UpdaterModel::EngineDeviceIdChanged(Engine* sender) {
  device_id_ = sender->DeviceId();
  LookupVersion();
  for (Engine* engine : Engines()) engine->SetUpdateAllowed(FAllowUpdate);
  RefreshCaption();
}

void UpdaterModel::LookupVersion() {
  FAllowUpdate = true;
  FVersionText = std::string(DefaultVersionText);
  for (const DeviceVersionEntry& row : DeviceVersions) {
    if (row.DeviceId == device_id_) {
      FVersionText = hex::WordToHex(row.Version);
      break;
    }
  }
}

void UpdaterModel::OnVersionSame(Engine* /*sender*/, int32_t component) {
  if (!AutoItem.Checked()) return;
  // The microcontroller's components 0 to 7 are programmed together, so they are skipped together.
  if (component >= 8) {
    CommentComponent(FCardLines, component);
  } else {
    for (int32_t c = 0; c <= 7; ++c) CommentComponent(FCardLines, c);
  }
}

void UpdaterModel::OnCardError(Engine* /*sender*/, int32_t card) {
  CommentLines(FScriptLines, std::string(KeyCard) + hex::HexDigit(card));
}

void UpdaterModel::OnCardReady(Engine* /*sender*/, int32_t /*card*/) {}

std::string UpdaterModel::DeviceIdText() const {
  if (device_id_ == 0) return std::string(MsgDeviceIdUnknown);
  return FormatText(MsgDeviceID, hex::WordToHex(static_cast<uint16_t>(device_id_ & 0xFFFF)));
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuItemModel* UpdaterModel::ComItem(int n) {
  return const_cast<MenuItemModel*>(static_cast<const UpdaterModel*>(this)->ComItem(n));
}

const MenuItemModel* UpdaterModel::ComItem(int n) const {
  const MenuItemModel* items[] = {&Com1Item, &Com2Item, &Com3Item, &Com4Item, &Com5Item, &Com6Item, &Com7Item, &Com8Item, &Com9Item};
  return n >= 1 && n <= 9 ? items[n - 1] : nullptr;
}

void UpdaterModel::OnComClicked(int n) {
  if (MenuItemModel* item = ComItem(n)) item->SetChecked(true);
}

std::string UpdaterModel::SelectedComPort() const {
  for (int n = 2; n <= 9; ++n)
    if (ComItem(n)->Checked()) return std::string(ComPortNames[static_cast<size_t>(n - 1)]);
  return std::string(ComPortNames[0]);
}

void UpdaterModel::OnLanSetupClicked() {
  FUserInterface.ShowDialog(DialogKind::LanSetup);
  if (lan_setup_ && lan_setup_->Applied()) LanItem.SetChecked(true);
}

void UpdaterModel::OnAutoClicked() { AutoItem.SetChecked(true); }

void UpdaterModel::OnManualClicked() {
  ManualItem.SetChecked(true);
  FUserInterface.ShowDialog(DialogKind::ComponentSelection);
}

void UpdaterModel::OnAboutClicked() { FUserInterface.ShowDialog(DialogKind::About); }

}  // namespace orbex
