#include "gui/UpdaterGui.h"

namespace orbex {

namespace {

UpdaterModelSetup LogicSetup(const UpdaterGuiOptions& options, TransportFactory& transports, UserInterface& ui) {
  UpdaterModelSetup setup;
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

void GuiUserInterface::ShowDialog(DialogKind kind) {
  QDialog* dialog = nullptr;
  switch (kind) {
    case DialogKind::LanSetup:
      dialog = FLanSetup;
      break;
    case DialogKind::ComponentSelection:
      dialog = FComponentSelection;
      break;
    case DialogKind::About:
      dialog = FAbout;
      break;
  }
  if (dialog) dialog->exec();
}

UpdaterGui::UpdaterGui(const UpdaterGuiOptions& options)
    : FProgram(LogicSetup(options, FTransports, FUserInterface)),
      FWindow(std::make_unique<MainWindow>(FProgram)),
      FAbout(std::make_unique<AboutDialog>(FProgram.About(), FWindow.get())),
      FLanSetup(std::make_unique<LanSetupDialog>(FProgram.LanSetupLogic(), FWindow.get())),
      FComponentSelection(std::make_unique<ComponentSelectionDialog>(FProgram.Model().ComponentChoice(), FWindow.get())) {
  FUserInterface.SetParentWidget(FWindow.get());
  FUserInterface.SetDialogs(FLanSetup.get(), FComponentSelection.get(), FAbout.get());
}

// The dialogs, children of the window, go before it and leave it on their own.
UpdaterGui::~UpdaterGui() = default;

}  // namespace orbex
