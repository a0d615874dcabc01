// The station window's logic, continued: the top of the window, where the package and the mode
// that every run starts with are chosen.
#include "hex/TextLines.h"
#include "models/ParameterFile.h"
#include "models/StationModel.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

// A station runs unattended: a device silent this long ends its run, so that the row can be
// retried, as the command line's default --timeout does.
constexpr uint32_t kAnswerLimitMs = 30000;

constexpr std::string_view kMsgNoStationPackage = "No package: choose one with Choose...";

}  // namespace

void StationModel::SetPackageFolder(const std::string& folder) {
  if (station_.Running()) {
    status.Show("The package folder cannot change while devices are being updated",
                StatusBarModel::Tone::kWarning);
    return;
  }
  package_folder.SetText(folder);
  package_seal.SetText(folder.empty() ? "" : PackageSealText(TopRunSettings()));
  if (folder.empty())
    status.Show(std::string(kMsgNoStationPackage), StatusBarModel::Tone::kWarning);
  else if (!hex::FileExists(WithTrailingSlash(folder) + std::string(kDefaultScriptName)))
    status.Show(folder + " holds no " + std::string(kDefaultScriptName) + ": choose an update package folder",
                StatusBarModel::Tone::kWarning);
  else
    packages.Remember(folder);
  // COM names lead to the devices this package's parameter file names, as in the main window.
  com_devices_ = ReadSavedConnection(folder).com_devices;
  RefreshLinkTexts();
  RefreshControls();
}

void StationModel::OnOpenPackage(const std::string& path) {
  SetPackageFolder(PackageChooser::ChoiceOf(path).folder);
}

void StationModel::OnRecentPackageClicked(size_t index) {
  if (const std::optional<PackageChoice> choice = packages.RecentChoice(index))
    SetPackageFolder(choice->folder);
}

void StationModel::SetManual(bool manual) {
  manual_mode.SetChecked(manual);
  if (manual) OnComponentsClicked();
  RefreshControls();
}

void StationModel::OnComponentsClicked() { user_interface_.ShowDialog(DialogKind::kComponentSelection); }

RunSettings StationModel::TopRunSettings() const {
  LinkSettings link;  // each row brings its own; the package's port map is for all of them
  link.com_devices = com_devices_;
  RunSettings settings =
      MakeRunSettings(package_folder.Text(), "", false, link,
                      {manual_mode.Checked(), component_selection.motherboard.Checked(),
                       component_selection.mcu.Checked(), component_selection.prom1.Checked()},
                      Attendance::kUnattended, kAnswerLimitMs);
  settings.history = history_;
  settings.front_end = std::string(kFrontEndStationWindow);
  return settings;
}

}  // namespace orbex
