#include "gui/UpdaterGui.h"

#include <QLabel>

namespace orbex {

namespace {

UpdaterModelSetup LogicSetup(const UpdaterGuiOptions& options, TransportFactory& transports,
                             UserInterface& ui) {
  UpdaterModelSetup setup;
  setup.transports = &transports;
  setup.ui = &ui;
  setup.base_dir = options.base_dir;
  setup.script_argument = options.script_argument;
  setup.run_log_path = options.run_log_path.value_or(RunLog::DefaultPath());
  return setup;
}

}  // namespace

void GuiUserInterface::SetDialogs(QDialog* lan_setup, QDialog* component_selection, QDialog* about,
                                  QDialog* serial_device) {
  lan_setup_ = lan_setup;
  component_selection_ = component_selection;
  about_ = about;
  serial_device_ = serial_device;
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
    case DialogKind::kSerialDevice:
      dialog = serial_device_;
      break;
  }
  if (dialog) dialog->exec();
}

void GuiUserInterface::ShowRunError(const RunErrorBox& box) {
  QMessageBox message(QMessageBox::Critical, QStringLiteral("Error"),
                      BoxText(box.text) + QStringLiteral("\nScript: ") + BoxText(box.script_path),
                      QMessageBox::Ok, BoxParent());
  // Paths and device texts are shown as they are, never read as markup.
  message.setTextFormat(Qt::PlainText);
  if (!box.hints.empty()) {
    QStringList hints;
    for (const std::string& hint : box.hints) hints << BoxText(hint);
    message.setInformativeText(hints.join(QStringLiteral("\n\n")));
    if (auto* label = message.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  message.exec();
}

UpdaterGui::UpdaterGui(const UpdaterGuiOptions& options)
    : program_(LogicSetup(options, transports_, user_interface_)),
      window_(std::make_unique<MainWindow>(program_)),
      about_(std::make_unique<AboutDialog>(program_.About(), window_.get())),
      lan_setup_(std::make_unique<LanSetupDialog>(program_.LanSetupLogic(), window_.get())),
      component_selection_(
          std::make_unique<ComponentSelectionDialog>(program_.Model().ComponentChoice(), window_.get())),
      serial_device_(std::make_unique<SerialDeviceDialog>(program_.Model(), window_.get())) {
  user_interface_.SetParentWidget(window_.get());
  user_interface_.SetDialogs(lan_setup_.get(), component_selection_.get(), about_.get(),
                             serial_device_.get());
}

// The dialogs, children of the window, go before it and leave it on their own.
UpdaterGui::~UpdaterGui() = default;

}  // namespace orbex
