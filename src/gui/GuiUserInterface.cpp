#include "gui/GuiUserInterface.h"

#include <QLabel>
#include <QMessageBox>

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
  // The text as the run gives it, its CR LF kept: the error, then the script on the next line.
  QMessageBox message(QMessageBox::Critical, QStringLiteral("Error"),
                      QString::fromLocal8Bit(box.text.data(), static_cast<qsizetype>(box.text.size())),
                      QMessageBox::Ok, BoxParent());
  // Paths and device texts are shown as they are, never read as markup.
  message.setTextFormat(Qt::PlainText);
  if (!box.details.empty()) {
    message.setInformativeText(BoxText(box.details));
    if (auto* label = message.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  message.exec();
}

}  // namespace orbex
