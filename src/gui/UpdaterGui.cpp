#include "gui/UpdaterGui.h"

namespace orbex {

namespace {

TMainFichSetup LogicSetup(const UpdaterGuiOptions& options, TransportFactory& transports, UserInterface& ui) {
  TMainFichSetup setup;
  setup.Transports = &transports;
  setup.UI = &ui;
  setup.BaseDir = options.BaseDir;
  setup.ScriptArgument = options.ScriptArgument;
  return setup;
}

}  // namespace

void GuiUserInterface::SetDialogs(QDialog* lanSetup, QDialog* componentSelection, QDialog* about) {
  FLanSetup = lanSetup;
  FComponentSelection = componentSelection;
  FAbout = about;
}

void GuiUserInterface::ShowDialog(TDialogKind kind) {
  QDialog* dialog = nullptr;
  switch (kind) {
    case TDialogKind::LanSetup:
      dialog = FLanSetup;
      break;
    case TDialogKind::ComponentSelection:
      dialog = FComponentSelection;
      break;
    case TDialogKind::About:
      dialog = FAbout;
      break;
  }
  if (dialog) dialog->exec();
}

UpdaterGui::UpdaterGui(const UpdaterGuiOptions& options)
    : FProgram(LogicSetup(options, FTransports, FUserInterface)),
      FWindow(std::make_unique<MainWindow>(FProgram)),
      FAbout(std::make_unique<AboutDialog>(FProgram.AboutBox(), FWindow.get())),
      FLanSetup(std::make_unique<LanSetupDialog>(FProgram.IPConfigDlg(), FWindow.get())),
      FComponentSelection(std::make_unique<CompSelDialog>(FProgram.MainFich().CompSelDlg(), FWindow.get())) {
  FUserInterface.SetParentWidget(FWindow.get());
  FUserInterface.SetDialogs(FLanSetup.get(), FComponentSelection.get(), FAbout.get());
}

// The dialogs, children of the window, go before it and leave it on their own.
UpdaterGui::~UpdaterGui() = default;

}  // namespace orbex
