#include "gui/UpdaterGui.h"

namespace orbex {

namespace {

UpdaterModelSetup LogicSetup(const UpdaterGuiOptions& options, TransportFactory& transports,
                             UserInterface& ui) {
  UpdaterModelSetup setup;
  setup.transports = &transports;
  setup.ui = &ui;
  setup.base_dir = options.base_dir;
  setup.script_argument = options.script_argument;
  return setup;
}

}  // namespace

void GuiUserInterface::SetDialogs(QDialog* lan_setup, QDialog* component_selection, QDialog* about) {
  lan_setup_ = lan_setup;
  component_selection_ = component_selection;
  about_ = about;
}

void GuiUserInterface::ShowDialog(DialogKind kind) {
  QDialog* dialog = nullptr;
  switch (kind) {
    case DialogKind::kLanSetup:
      dialog = lan_setup_;
      break;
    case DialogKind::kComponentSelection:
      dialog = component_selection_;
      break;
    case DialogKind::kAbout:
      dialog = about_;
      break;
  }
  if (dialog) dialog->exec();
}

UpdaterGui::UpdaterGui(const UpdaterGuiOptions& options)
    : program_(LogicSetup(options, transports_, user_interface_)),
      window_(std::make_unique<MainWindow>(program_)),
      about_(std::make_unique<AboutDialog>(program_.About(), window_.get())),
      lan_setup_(std::make_unique<LanSetupDialog>(program_.LanSetupLogic(), window_.get())),
      component_selection_(
          std::make_unique<ComponentSelectionDialog>(program_.Model().ComponentChoice(), window_.get())) {
  user_interface_.SetParentWidget(window_.get());
  user_interface_.SetDialogs(lan_setup_.get(), component_selection_.get(), about_.get());
}

// The dialogs, children of the window, go before it and leave it on their own.
UpdaterGui::~UpdaterGui() = default;

}  // namespace orbex
