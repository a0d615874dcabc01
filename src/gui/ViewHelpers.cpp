/*
 * Holds the stateless pieces that several views need, so that texts, buttons and dialogs behave
 * alike everywhere. Text crosses between std::string and QString in the system's 8-bit encoding,
 * for display and for saved files alike. The model-driven helpers copy the state once and
 * subscribe to nothing, so a view calls them again after a change.
 */
#include "gui/ViewHelpers.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QWidget>
#include <algorithm>

namespace orbex {

QString ToQt(const std::string& text) {
  // The explicit length keeps text after an embedded NUL, which a bare pointer would cut off.
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Characters the local encoding lacks are replaced, so a round trip through ToQt can lose them.
std::string FromQt(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString ToneStyle(StatusBarModel::Tone tone) {
  switch (tone) {
    case StatusBarModel::Tone::kSuccess:
      return QStringLiteral("color: #1b7a2e;");
    case StatusBarModel::Tone::kFailure:
      return QStringLiteral("color: #c0231c; font-weight: bold;");
    case StatusBarModel::Tone::kWarning:
      return QStringLiteral("color: #a35a00;");
    default:
      return {};
  }
}

QFont PixelFont(int pixels) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

void Place(QWidget* widget, int x, int y, int width, int height) {
  // The size hint depends on caption and font, so both should be set first. A width of 80 with a
  // hint of 96 gives 96; the height is never adjusted.
  widget->setGeometry(x, y, std::max(width, widget->sizeHint().width()), height);
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/orbex/icons/orbex-updater-%1.png").arg(size), QSize(size, size));
  return icon;
}

void FollowButton(QPushButton* button, const ButtonModel& model) {
  button->setText(ToQt(model.Caption()));
  button->setEnabled(model.Enabled());
  button->setVisible(model.Visible());
}

// Rows are rebuilt from nothing in the order of `devices`, which also drops the list's selection.
void FillSerialDeviceList(QListWidget* list, const std::vector<SerialDeviceEntry>& devices) {
  list->clear();
  for (const SerialDeviceEntry& device : devices) {
    QString row = ToQt(device.path);
    if (!device.com_names.empty()) row += QStringLiteral("   (%1)").arg(ToQt(JoinComNames(device.com_names)));
    list->addItem(row);
  }
}

// Only Cancel is connected here: the caller connects `ok` and adds the returned row to a layout,
// which then owns it.
QHBoxLayout* OkCancelButtons(QDialog* dialog, const QString& ok_text, QPushButton*& ok) {
  ok = new QPushButton(ok_text, dialog);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

void CentreOnParent(QWidget* dialog) {
  const QWidget* parent = dialog->parentWidget();
  // Without a visible parent there is nothing to centre on, and the dialog stays where it is.
  if (!parent || !parent->isVisible()) return;
  const QRect frame = dialog->frameGeometry();
  const QPoint offset = dialog->geometry().topLeft() - frame.topLeft();
  // Centres on the parent's top-level window, even if the parent is a child widget. A centre of
  // (500, 400) and a 300 by 200 frame give (350, 300) before the offset is added.
  dialog->move(parent->window()->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2) +
               offset);
}

QString WithMnemonic(const QString& caption, QChar letter) {
  // Any '&' counts as an existing mnemonic, even a doubled one that stands for a literal
  // ampersand.
  if (letter.isNull() || caption.contains(QLatin1Char('&'))) return caption;
  // The match is case-sensitive: 'S' turns "LAN/Setup" into "LAN/&Setup", while 's' leaves it
  // unchanged.
  const qsizetype at = caption.indexOf(letter);
  if (at < 0) return caption;
  QString text = caption;
  return text.insert(at, QLatin1Char('&'));
}

bool SaveTextFile(const QString& path, const QString& text, QString& error) {
  QSaveFile file(path);
  const QByteArray bytes = text.toLocal8Bit();
  // The steps stop at the first failure, so errorString tells of that one. The target is replaced
  // only by commit; leaving earlier discards the temporary file. The count compared is of encoded
  // bytes, not characters.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

void AskAndSaveText(QWidget* parent, const QString& title, const QString& suggested_name,
                    const QString& text) {
  const QString path = QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(suggested_name),
                                                    QStringLiteral("Text files (*.txt);;All files (*)"));
  // An empty path means the user cancelled, so no message appears.
  if (path.isEmpty()) return;
  QString error;
  if (!SaveTextFile(path, text, error))
    QMessageBox::warning(parent, title, QStringLiteral("%1 could not be saved: %2").arg(path, error));
}

}  // namespace orbex
