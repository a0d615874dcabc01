#include "gui/GuiUserInterface.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>

namespace orbex {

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

}  // namespace orbex
