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
  return trimmed.empty() || StartsWith(trimmed, kKeyComment);
}

// Lines of blanks count: only a line with no character at all is empty here.
int32_t CountNonEmpty(const std::vector<std::string>& lines) {
  return static_cast<int32_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); }));
}

// Turns every line whose trimmed text begins with the prefix into a comment.
void CommentLines(std::vector<std::string>& lines, const std::string& prefix) {
  for (std::string& line : lines)
    if (StartsWith(TrimText(line), prefix)) line = std::string(kKeyComment);
}

// The lines of a component's programming ("P" digit) and version ("V" digit) instructions.
void CommentComponent(std::vector<std::string>& lines, int32_t component) {
  const char digit = hex::HexDigit(component);
  CommentLines(lines, std::string(kKeyProgram) + digit);
  CommentLines(lines, std::string(kKeyVersion) + digit);
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <typename T>
T& Required(T* service) {
  if (!service) throw std::invalid_argument("UpdaterModel needs its transports and a user interface");
  return *service;
}

}  // namespace

UpdaterModel::UpdaterModel(const UpdaterModelSetup& setup)
    : transports_(Required(setup.transports)),
      user_interface_(Required(setup.ui)),
      base_dir_(setup.base_dir),
      script_argument_(setup.script_argument) {
  Build();
}

UpdaterModel::~UpdaterModel() {
  if (!closed_ && link_) link_->SetConnection(ConnectionType::kNone);
}

void UpdaterModel::Build() {
  MenuItemModel::MakeRadioGroup({&com1_item, &com2_item, &com3_item, &com4_item, &com5_item, &com6_item,
                                 &com7_item, &com8_item, &com9_item, &lan_item});
  MenuItemModel::MakeRadioGroup({&auto_item, &manual_item});
  read_id.SetVisible(false);
  quit.SetVisible(false);

  base_folder_ = ResolveBaseFolder(base_dir_);
  com1_item.SetChecked(true);

  link_ = std::make_unique<DeviceLink>(transports_, &user_interface_);
  link_->SetTag(1);
  link_->on_text_received = [this](DeviceLink* sender, int32_t nro) { OnTextReceived(sender, nro); };
  link_->SetBaudRate(kRawBaudRate);
  link_->SetMode(LinkMode::kRaw);

  run_state_ = RunState::kIdle;
  run_timer.SetInterval(kIdleInterval);
  run_timer.SetEnabled(true);

  status_box.Clear();
  device_id_ = 0;
  allow_update_ = false;
  version_text_ = std::string(kDefaultVersionText);

  about_item.SetCaption(FormatText(kMsgAbout, kProgramTitle));
  component_selection_ = std::make_unique<ComponentSelection>();

  if (hex::FileExists(WithTrailingSlash(base_folder_) + std::string(kReadIdScriptName))) {
    read_id.SetVisible(true);
    quit.SetVisible(true);
  }

  boot_loader_ = std::make_unique<BootLoaderEngine>();
  WireEngine(*boot_loader_);
  instructions_ = std::make_unique<InstructionEngine>();
  WireEngine(*instructions_);
  instructions_->on_version_same = [this](Engine* s, int32_t component) { OnVersionSame(s, component); };
  instructions_->on_card_error = [this](Engine* s, int32_t card) { OnCardError(s, card); };
  instructions_->on_card_ready = [this](Engine* s, int32_t card) { OnCardReady(s, card); };
  psd_ = std::make_unique<PsdEngine>();
  WireEngine(*psd_);
  jtag_ = std::make_unique<JtagEngine>();
  WireEngine(*jtag_);

  auto_item.SetChecked(true);
  parameters_.clear();
  RefreshCaption();
}

void UpdaterModel::WireEngine(Engine& engine) {
  engine.SetFolder(card_folder_);
  engine.on_send = [this](Engine* s) { EngineSend(s); };
  engine.on_receive = [this](Engine* s) { EngineReceive(s); };
  engine.on_input_changed = [this](Engine* s) { EngineInputChanged(s); };
  engine.on_busy_changed = [this](Engine* s) { EngineBusyChanged(s); };
  engine.on_step_progress = [this](Engine* s) { EngineStepProgress(s); };
  engine.on_max_progress_changed = [this](Engine* s) { EngineMaxProgressChanged(s); };
  engine.on_info = [this](Engine* s) { EngineInfo(s); };
  engine.on_error = [this](Engine* s) { EngineError(s); };
  engine.on_device_id_changed = [this](Engine* s) { EngineDeviceIdChanged(s); };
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
  com_devices_[name] = path;
  link_->SetSerialDevicePaths(com_devices_);
}

// ---------------------------------------------------------------------------------------------
// Entry points

void UpdaterModel::Tick() {
  run_timer.SetEnabled(false);
  timeout_ = run_timer.Interval() < timeout_ ? timeout_ - run_timer.Interval() : 0;
  RunStep();
  run_timer.SetEnabled(true);
}

void UpdaterModel::OnTextReceived(DeviceLink* /*sender*/, int32_t /*nro*/) {
  std::string received;
  link_->TakeRaw(received);
  rx_buffer_ += received;
  // Steps never overlap: text that arrives during one is looked at by the next.
  if (in_step_) return;
  run_timer.SetEnabled(false);
  if (run_state_ != RunState::kStart && run_state_ != RunState::kSynchronize &&
      run_state_ != RunState::kError && run_state_ != RunState::kCompleted)
    RunStep();
  run_timer.SetEnabled(true);
}

void UpdaterModel::OnStartClicked() {
  // The button does what its caption says: the QUIT role lasts as long as "QUIT" shows, and a
  // click on "STOP" never closes the window, even in the moment the run reaches RunState::kCompleted.
  if (start.Caption() == kMsgQuit) {
    OnQuitClicked();
    return;
  }
  switch (run_state_) {
    case RunState::kIdle:
      script_file_ = script_argument_ ? *script_argument_
                                      : WithTrailingSlash(base_folder_) + std::string(kDefaultScriptName);
      quit.SetEnabled(false);
      run_state_ = RunState::kStart;
      break;
    default:  // STOP
      link_->SetConnection(ConnectionType::kNone);
      run_state_ = RunState::kIdle;
      quit.SetEnabled(true);
      LeaveRun(RunEnd::kStopped);
      break;
  }
}

void UpdaterModel::OnReadIdClicked() {
  // The button is enabled only while idle; hosts without it must not start a second run either.
  if (run_state_ != RunState::kIdle) return;
  script_file_ = WithTrailingSlash(base_folder_) + std::string(kReadIdScriptName);
  run_state_ = RunState::kStart;
}

void UpdaterModel::OnQuitClicked() {
  if (on_close) on_close();
}

bool UpdaterModel::Close() {
  if (closed_) return true;
  const bool saved = SaveParameters();
  link_->SetConnection(ConnectionType::kNone);
  closed_ = true;
  return saved;
}

void UpdaterModel::RefreshCaption() { caption.SetText(std::string(kCaptionPrefix) + DeviceIdText()); }

// ---------------------------------------------------------------------------------------------
// The state machine

void UpdaterModel::RunStep() {
  in_step_ = true;
  switch (run_state_) {
    case RunState::kIdle:
      port_menu.SetEnabled(true);
      mode_menu.SetEnabled(true);
      start.SetCaption(std::string(kMsgStart));
      quit.SetEnabled(true);
      if (read_id.Visible()) read_id.SetEnabled(true);
      ShowStatus(std::string(kMsgClickStart));
      for (Engine* engine : Engines()) engine->Reset();
      device_id_ = 0;
      allow_update_ = false;
      version_text_ = std::string(kDefaultVersionText);
      current_card_ = -1;
      SetCardFolder(WithTrailingSlash(base_folder_));
      run_timer.SetInterval(kIdleInterval);
      break;

    case RunState::kStart: {
      run_timer.SetInterval(kRunInterval);
      std::optional<std::vector<std::string>> lines = hex::ReadTextLines(script_file_);
      if (!lines) {
        ReportRunError(script_file_ + std::string(kMsgFileNotFound));
        break;
      }
      script_lines_ = std::move(*lines);
      link_->SetMode(LinkMode::kVariables);
      if (lan_item.Checked()) {
        link_->SetIpLocalPort(lan_setup_->LocalPort());
        link_->SetIpRemotePort(lan_setup_->RemotePort());
        link_->SetIpRemoteAddress(lan_setup_->RemoteAddress());
      } else {
        link_->SetBaudRate(kVarBaudRate);
        link_->SetPort(serial_port_override_.empty() ? SelectedComPort() : serial_port_override_);
      }
      port_menu.SetEnabled(false);
      mode_menu.SetEnabled(false);
      start.SetCaption(std::string(kMsgStop));
      if (read_id.Visible()) read_id.SetEnabled(false);
      operation_bar.SetPosition(0);
      card_script_bar.SetPosition(0);
      main_script_bar.SetPosition(0);
      card_script_bar.SetMax(1);
      main_script_bar.SetMax(2 + CountNonEmpty(script_lines_));
      device_type_index_ = 0;
      device_queries_ = 0;
      run_state_ = RunState::kQueryDevice;
      OpenLink();
      break;
    }

    case RunState::kQueryDevice:
      script_line_ = 0;
      rx_buffer_.clear();
      FilterScript();
      link_->SendQuery(kDeviceCodeVariable);
      timeout_ = kDeviceWaitMs;
      run_state_ = RunState::kWaitDevice;
      break;

    case RunState::kWaitDevice:
      if (timeout_ > 0) {
        if (link_->DeviceCode() == kDeviceTypes[device_type_index_]) {
          ShowStatus(std::string(kMsgSynchronize));
          link_->SetUpdaterValue(kUpdaterFirst);
          link_->SetUpdaterValue(kUpdaterSecond);
          run_state_ = RunState::kSynchronize;
        } else if (device_queries_ < kMaxRepeatedQueries) {
          ++device_queries_;
          device_type_index_ = device_type_index_ >= 2 ? 0 : device_type_index_ + 1;
          run_state_ = RunState::kQueryDevice;
        }
      } else {
        ShowStatus(std::string(kMsgSwitchOnDevice));
        run_state_ = RunState::kSynchronize;
      }
      break;

    case RunState::kSynchronize:
      link_->SetMode(LinkMode::kRaw);
      if (link_->Connection() == ConnectionType::kSerial) {
        link_->SetConnection(ConnectionType::kNone);
        link_->SetBaudRate(kRawBaudRate);
        // The reopening at the raw rate fails like the first opening, through the run's error path.
        if (!link_->SetConnection(ConnectionType::kSerial)) {
          ReportRunError(std::string(kMsgErrorOpening) + link_->Port());
          break;
        }
      }
      boot_loader_->SetInstruction(std::string(kInstrSync));
      boot_loader_->Step();
      if (run_state_ == RunState::kError) break;
      run_state_ = RunState::kSyncWait;
      break;

    case RunState::kSyncWait:
      if (boot_loader_->Busy()) boot_loader_->Step();
      if (engine_busy_ || run_state_ == RunState::kError) break;
      script_line_ = 0;
      operation_bar.ToMax();
      card_script_bar.ToMax();
      main_script_bar.StepIt();
      run_state_ = RunState::kNextLine;
      break;

    case RunState::kError:
      rx_buffer_.clear();
      RestoreButtonsAfterRun();
      link_->SetConnection(ConnectionType::kNone);
      run_state_ = RunState::kShowError;
      break;

    case RunState::kShowError:
      user_interface_.ShowError(run_error_ + std::string(kErrorBoxBreak) +
                                (current_card_ == -1 ? script_file_ : card_file_));
      run_state_ = RunState::kIdle;
      LeaveRun(RunEnd::kError);
      break;

    case RunState::kFinish:
      current_line_ = std::string(kInstrFinish);
      instructions_->SetInstruction(current_line_);
      instructions_->Step();
      if (run_state_ == RunState::kError) break;
      run_state_ = RunState::kFinishWait;
      break;

    case RunState::kFinishWait:
      instructions_->Step();
      if (engine_busy_ || run_state_ == RunState::kError) break;
      run_state_ = RunState::kCompleted;
      break;

    case RunState::kCompleted:
      rx_buffer_.clear();
      ShowStatus(std::string(kMsgProgramCompleted));
      RestoreButtonsAfterRun();
      link_->SetConnection(ConnectionType::kNone);
      run_state_ = RunState::kIdle;
      port_menu.SetEnabled(true);
      mode_menu.SetEnabled(true);
      operation_bar.ToMax();
      card_script_bar.ToMax();
      main_script_bar.ToMax();
      LeaveRun(RunEnd::kCompleted);
      break;

    case RunState::kNextLine:
      if (script_line_ < static_cast<int32_t>(script_lines_.size()))
        TakeScriptLine();
      else if (FileNameOf(script_file_) == kDefaultScriptName)
        run_state_ = RunState::kBootOption;
      else
        run_state_ = RunState::kFinish;
      break;

    case RunState::kLineWait:
      StepBusyEngines();
      if (engine_busy_ || run_state_ == RunState::kError) break;
      operation_bar.ToMax();
      card_script_bar.ToMax();
      main_script_bar.StepIt();
      run_state_ = RunState::kNextLine;
      break;

    case RunState::kNextCardLine:
      if (card_line_ < static_cast<int32_t>(card_lines_.size())) {
        TakeCardLine();
      } else {
        current_card_ = -1;
        SetCardFolder(WithTrailingSlash(base_folder_));
        card_lines_.clear();
        operation_bar.ToMax();
        card_script_bar.ToMax();
        main_script_bar.StepIt();
        run_state_ = RunState::kNextLine;
      }
      break;

    case RunState::kCardLineWait:
      StepBusyEngines();
      if (engine_busy_ || run_state_ == RunState::kError) break;
      card_script_bar.StepIt();
      run_state_ = RunState::kNextCardLine;
      break;

    case RunState::kBootOption:
      operation_bar.ToMin();
      card_script_bar.SetMax(3);
      card_script_bar.ToMin();
      current_line_ = std::string(kInstrBootOption);
      boot_loader_->SetInstruction(current_line_);
      boot_loader_->Step();
      if (run_state_ == RunState::kError) break;
      card_script_bar.StepIt();
      run_state_ = RunState::kBootOptionWait;
      break;

    case RunState::kBootOptionWait:
      boot_loader_->Step();
      if (engine_busy_ || run_state_ == RunState::kError) break;
      operation_bar.StepIt();
      card_script_bar.StepIt();
      current_line_ = std::string(kInstrWriteVersion) + version_text_;
      instructions_->SetInstruction(current_line_);
      instructions_->Step();
      if (run_state_ == RunState::kError) break;
      run_state_ = RunState::kVersionWait;
      break;

    case RunState::kVersionWait:
      instructions_->Step();
      if (engine_busy_ || run_state_ == RunState::kError) break;
      card_script_bar.StepIt();
      run_state_ = RunState::kFinish;
      break;

    default:
      run_state_ = RunState::kIdle;
      break;
  }
  in_step_ = false;
}

bool UpdaterModel::OpenLink() {
  const ConnectionType type = lan_item.Checked() ? lan_setup_->Mode() : ConnectionType::kSerial;
  if (link_->SetConnection(type)) return true;
  ReportRunError(type == ConnectionType::kSerial ? std::string(kMsgErrorOpening) + link_->Port()
                                                 : std::string(kMsgErrorOpeningLan));
  return false;
}

void UpdaterModel::RestoreButtonsAfterRun() {
  quit.SetEnabled(true);
  if (read_id.Visible()) {
    read_id.SetEnabled(true);
    start.SetCaption(std::string(kMsgStart));
  } else {
    start.SetCaption(std::string(kMsgQuit));
  }
}

void UpdaterModel::LeaveRun(RunEnd end) {
  if (!on_run_end) return;
  RunOutcome outcome;
  outcome.end = end;
  outcome.script_file = script_file_;
  outcome.device_id = device_id_;
  if (end == RunEnd::kError) {
    outcome.error_text = run_error_;
    outcome.error_path = current_card_ == -1 ? script_file_ : card_file_;
  }
  on_run_end(outcome);
}

void UpdaterModel::ReportRunError(const std::string& text) {
  run_error_ = text;
  run_state_ = RunState::kError;
  AppendStatus(text);
}

// A text is added only when it differs from the last line; an empty box counts as having an empty
// last line, and an empty text is never added.
void UpdaterModel::AppendStatus(const std::string& text) {
  if (!text.empty() && text != status_box.LastLine()) status_box.Append(text);
}

void UpdaterModel::ShowStatus(const std::string& text) {
  if (std::find(kStatusDropList.begin(), kStatusDropList.end(), text) != kStatusDropList.end()) return;
  if (LowerCase(text).find(LowerCase(std::string(kStatusDropInside))) != std::string::npos) return;
  AppendStatus(text);
}

// ---------------------------------------------------------------------------------------------
// Script lines

void UpdaterModel::TakeScriptLine() {
  current_line_ = TrimText(script_lines_[static_cast<size_t>(script_line_)]);
  ++script_line_;
  const std::string line_error = std::string(kMsgSyntaxError) + std::to_string(script_line_);

  if (StartsWith(current_line_, kKeyMotherboardCard)) {
    current_card_ = kMotherboardCard.number;
    SetCardFolder(WithTrailingSlash(base_folder_) + std::string(kMotherboardCard.folder));
    LoadCardScript();
    return;
  }
  if (StartsWith(current_line_, kKeyCard)) {
    const std::string rest = TrimText(current_line_.substr(kKeyCard.size()));
    // A bare "C" names no card: a syntax error like the card digits that have no card.
    const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
    if (card < 0 || card >= static_cast<int32_t>(kExtensionCards.size())) {
      current_card_ = -1;
      SetCardFolder(WithTrailingSlash(base_folder_));
      ReportRunError(line_error);
      return;
    }
    current_card_ = card;
    SetCardFolder(WithTrailingSlash(base_folder_) +
                  std::string(kExtensionCards[static_cast<size_t>(card)].folder));
    LoadCardScript();
    return;
  }

  operation_bar.ToMin();
  card_script_bar.ToMin();
  if (IsCommentOrEmpty(current_line_)) {
    operation_bar.ToMax();
    card_script_bar.ToMax();
    main_script_bar.StepIt();
    return;
  }
  OfferLine();
  if (run_state_ == RunState::kError) return;
  if (engine_busy_)
    run_state_ = RunState::kLineWait;
  else
    ReportRunError(line_error);
}

void UpdaterModel::LoadCardScript() {
  card_file_ = card_folder_ + FileNameOf(script_file_);
  card_lines_.clear();
  std::optional<std::vector<std::string>> lines = hex::ReadTextLines(card_file_);
  if (!lines) {
    ReportRunError(card_file_ + std::string(kMsgFileNotFound));
    return;
  }
  card_lines_ = std::move(*lines);
  card_line_ = 0;
  FilterCardScript();
  card_script_bar.SetMax(1 + CountNonEmpty(card_lines_));
  card_script_bar.ToMin();
  run_state_ = RunState::kNextCardLine;
}

void UpdaterModel::TakeCardLine() {
  current_line_ = TrimText(card_lines_[static_cast<size_t>(card_line_)]);
  ++card_line_;
  operation_bar.ToMin();
  if (IsCommentOrEmpty(current_line_)) {
    card_script_bar.StepIt();
    return;
  }
  OfferLine();
  if (run_state_ == RunState::kError) return;
  if (engine_busy_)
    run_state_ = RunState::kCardLineWait;
  else
    ReportRunError(std::string(kMsgSyntaxError) + std::to_string(card_line_));
}

void UpdaterModel::OfferLine() {
  boot_loader_->SetInstruction(current_line_);
  boot_loader_->Step();
  instructions_->SetInstruction(current_line_);
  instructions_->Step();
  psd_->SetInstruction(current_line_);
  psd_->Step();
  jtag_->SetInstruction(current_line_);
  jtag_->Step();
}

void UpdaterModel::StepBusyEngines() {
  if (boot_loader_->Busy()) boot_loader_->Step();
  if (instructions_->Busy()) instructions_->Step();
  if (psd_->Busy()) psd_->Step();
  if (jtag_->Busy()) jtag_->Step();
}

void UpdaterModel::FilterScript() {
  if (!manual_item.Checked()) return;
  if (!component_selection_->motherboard.Checked())
    CommentLines(script_lines_, std::string(kKeyMotherboardCard));
}

void UpdaterModel::FilterCardScript() {
  if (!manual_item.Checked() || current_card_ != kMotherboardCard.number) return;
  for (int32_t component = 0; component <= 8; ++component) {
    const bool deselected =
        component <= 7 ? !component_selection_->mcu.Checked() : !component_selection_->prom1.Checked();
    if (deselected) CommentComponent(card_lines_, component);
  }
}

// ---------------------------------------------------------------------------------------------
// Engine events and the device identity

void UpdaterModel::EngineSend(Engine* sender) { link_->SendRaw(sender->SentText()); }
void UpdaterModel::EngineReceive(Engine* sender) { sender->SetInput(rx_buffer_); }
void UpdaterModel::EngineInputChanged(Engine* sender) { rx_buffer_ = sender->Input(); }
void UpdaterModel::EngineBusyChanged(Engine* sender) { engine_busy_ = sender->Busy(); }
void UpdaterModel::EngineStepProgress(Engine* /*sender*/) { operation_bar.StepIt(); }
void UpdaterModel::EngineMaxProgressChanged(Engine* sender) { operation_bar.SetMax(sender->MaxProgress()); }
void UpdaterModel::EngineInfo(Engine* sender) { ShowStatus(sender->InfoText()); }
void UpdaterModel::EngineError(Engine* sender) { ReportRunError(sender->ErrorText()); }

void UpdaterModel::EngineDeviceIdChanged(Engine* sender) {
  device_id_ = sender->DeviceId();
  LookupVersion();
  for (Engine* engine : Engines()) engine->SetUpdateAllowed(allow_update_);
  RefreshCaption();
}

void UpdaterModel::LookupVersion() {
  allow_update_ = true;
  version_text_ = std::string(kDefaultVersionText);
  for (const DeviceVersionEntry& row : kDeviceVersions) {
    if (row.device_id == device_id_) {
      version_text_ = hex::WordToHex(row.version);
      break;
    }
  }
}

void UpdaterModel::OnVersionSame(Engine* /*sender*/, int32_t component) {
  if (!auto_item.Checked()) return;
  // The microcontroller's components 0 to 7 are programmed together, so they are skipped together.
  if (component >= 8) {
    CommentComponent(card_lines_, component);
  } else {
    for (int32_t c = 0; c <= 7; ++c) CommentComponent(card_lines_, c);
  }
}

void UpdaterModel::OnCardError(Engine* /*sender*/, int32_t card) {
  CommentLines(script_lines_, std::string(kKeyCard) + hex::HexDigit(card));
}

void UpdaterModel::OnCardReady(Engine* /*sender*/, int32_t /*card*/) {}

std::string UpdaterModel::DeviceIdText() const {
  if (device_id_ == 0) return std::string(kMsgDeviceIdUnknown);
  return FormatText(kMsgDeviceId, hex::WordToHex(static_cast<uint16_t>(device_id_ & 0xFFFF)));
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuItemModel* UpdaterModel::ComItem(int n) {
  return const_cast<MenuItemModel*>(static_cast<const UpdaterModel*>(this)->ComItem(n));
}

const MenuItemModel* UpdaterModel::ComItem(int n) const {
  const MenuItemModel* items[] = {&com1_item, &com2_item, &com3_item, &com4_item, &com5_item,
                                  &com6_item, &com7_item, &com8_item, &com9_item};
  return n >= 1 && n <= 9 ? items[n - 1] : nullptr;
}

void UpdaterModel::OnComClicked(int n) {
  if (MenuItemModel* item = ComItem(n)) item->SetChecked(true);
}

std::string UpdaterModel::SelectedComPort() const {
  for (int n = 2; n <= 9; ++n)
    if (ComItem(n)->Checked()) return std::string(kComPortNames[static_cast<size_t>(n - 1)]);
  return std::string(kComPortNames[0]);
}

void UpdaterModel::OnLanSetupClicked() {
  user_interface_.ShowDialog(DialogKind::kLanSetup);
  if (lan_setup_ && lan_setup_->Applied()) lan_item.SetChecked(true);
}

void UpdaterModel::OnAutoClicked() { auto_item.SetChecked(true); }

void UpdaterModel::OnManualClicked() {
  manual_item.SetChecked(true);
  user_interface_.ShowDialog(DialogKind::kComponentSelection);
}

void UpdaterModel::OnAboutClicked() { user_interface_.ShowDialog(DialogKind::kAbout); }

}  // namespace orbex
