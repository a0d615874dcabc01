/*
 * Shows modal boxes over the modal dialog in front, or else over the host's window, whose guarded
 * pointer turns null once the window is destroyed.
 */
#include "platform/widgets/QtMessageBoxes.h"

#include <QApplication>

namespace orbex {

QString BoxText(const std::string& text) {
  QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return shown;
}

QWidget* QtMessageBoxes::BoxParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return parent_.data();
}

void QtMessageBoxes::ShowBox(QMessageBox::Icon icon, const char* title, const std::string& text) {
  QMessageBox box(icon, QString::fromLatin1(title), BoxText(text), QMessageBox::Ok, BoxParent());
  // Paths and device texts are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  // Runs a nested event loop until the box is closed, so timers and sockets keep notifying
  // meanwhile.
  box.exec();
}

bool QtMessageBoxes::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), BoxText(text),
                  QMessageBox::Yes | QMessageBox::No, BoxParent());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  // Escape or closing the box counts as No.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace orbex
