// The main window's logic, continued: the package open, its parameter file and the idle line of
// the status bar that names it.
#include <filesystem>
#include <system_error>

#include "hex/TextLines.h"
#include "models/LanSetup.h"
#include "models/PathTexts.h"
#include "models/UpdaterModel.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr std::string_view kIdleSeparator = " | ";
constexpr std::string_view kMsgNoPackage = "No package: choose one with Package > Open package...";

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The package's name: its folder's own name, escaped.
std::string PackageName(const std::string& folder) {
  std::error_code error;
  std::string path = std::filesystem::absolute(folder, error).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = FileNameOf(path);
  return ShownPath(name.empty() ? path : name, "");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The package

void UpdaterModel::OnOpenPackage(const std::string& path) { OpenPackage(PackageChooser::ChoiceOf(path)); }

void UpdaterModel::OnRecentPackageClicked(size_t index) {
  if (const std::optional<PackageChoice> choice = packages.RecentChoice(index)) OpenPackage(*choice);
}

void UpdaterModel::OpenPackage(const PackageChoice& choice) {
  if (run_->State() != RunState::kIdle || choice.folder.empty()) return;
  // The package left keeps its settings, as closing the window would keep them.
  const SettingsSave left = SaveParameters();
  base_folder_ = choice.folder;
  script_argument_ = choice.script;
  run_->ForgetDevice();
  status_box.Clear();
  for (ProgressBarModel* bar : {&operation_bar, &card_script_bar, &main_script_bar}) bar->SetPosition(0);
  status_bar.SetDevice("");
  package_seal_text.SetText("");
  outcome_shown_ = false;
  ShowStartRole(StartRole::kStart);
  ShowPackage();
  if (HasPackage()) status_box.Append(std::string(kMsgClickStart));
  com_devices_.clear();
  LoadParameters();
  RefreshCaption();
  ShowSettingsSave(left);
}

void UpdaterModel::ShowPackage() {
  const bool read_id_there =
      HasPackage() && hex::FileExists(WithTrailingSlash(base_folder_) + std::string(kReadIdScriptName));
  read_id.SetVisible(read_id_there);
  quit.SetVisible(read_id_there);
  start.SetEnabled(HasPackage());
  package_seal_text.SetText(HasPackage() ? PackageSealText(MenuRunSettings(false)) : "");
  // A list that cannot be written loses only the convenience of the Package menu.
  if (IsFolder(base_folder_)) packages.Remember(base_folder_);
}

// ---------------------------------------------------------------------------------------------
// The parameter file

void UpdaterModel::LoadParameters() {
  SavedConnection saved = ReadSavedConnection(base_folder_);
  parameters_ = std::move(saved.lines);
  parameters_read_ = parameters_;
  if (saved.type == ConnectionType::kSerial) {
    for (int n = 1; n <= 9; ++n)
      if (saved.com_port == kComPortNames[static_cast<size_t>(n - 1)]) ComItem(n)->SetChecked(true);
  } else {
    lan_item.SetChecked(true);
  }
  lan_setup_->SetMode(saved.lan_mode);
  lan_setup_->SetRemoteAddress(saved.remote_address);
  lan_setup_->SetRemotePort(saved.remote_port);
  lan_setup_->SetLocalPort(saved.local_port);
  for (const auto& [name, path] : saved.com_devices) com_devices_[name] = path;
  RefreshPorts();
  RefreshStatusBar();
}

SettingsSave UpdaterModel::SaveParameters() {
  // Without a package the settings belong to no package: the next one brings its own.
  if (!HasPackage()) return {};
  const ConnectionType type = lan_item.Checked() ? lan_setup_->Mode() : ConnectionType::kSerial;
  StoreConnection(parameters_, type, SelectedComPort(), lan_setup_->RemoteAddress(), lan_setup_->RemotePort(),
                  lan_setup_->LocalPort());
  if (parameters_ == parameters_read_) return {};
  SettingsSave save = SaveParameterLines(base_folder_, parameters_);
  if (save.kept != SettingsKept::kNot) parameters_read_ = parameters_;
  ShowSettingsSave(save);
  return save;
}

void UpdaterModel::ShowSettingsSave(const SettingsSave& save) {
  if (save.kept == SettingsKept::kInPackage) return;
  // Settings kept for the user are saved all the same; a link left alone or a failure is a warning.
  const bool warning = save.kept != SettingsKept::kForUser;
  status_bar.Show(save.text, warning ? StatusBarModel::Tone::kWarning : StatusBarModel::Tone::kPlain);
  run_log_.Note(warning ? "warning" : "settings", save.text);
}

// ---------------------------------------------------------------------------------------------
// The status bar

void UpdaterModel::RefreshStatusBar() {
  if (outcome_shown_ || !run_ || run_->State() != RunState::kIdle) return;
  if (!HasPackage()) {
    status_bar.Show(std::string(kMsgNoPackage), StatusBarModel::Tone::kWarning);
    return;
  }
  std::string text = LinkText() + std::string(kIdleSeparator) + PackageName(base_folder_);
  if (!package_seal_text.Text().empty()) text += std::string(kIdleSeparator) + package_seal_text.Text();
  status_bar.Show(text + std::string(kIdleSeparator) + (manual_item.Checked() ? "Manual" : "Auto"));
}

std::string UpdaterModel::LinkText() const {
  const LinkSettings link = MenuRunSettings(false).link;
  return (link.type == ConnectionType::kSerial ? "" : "LAN ") + LinkLabel(link);
}

}  // namespace orbex
