#include "gui/ViewHelpers.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace orbex {

QString ToQt(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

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

void FillSerialDeviceList(QListWidget* list, const std::vector<SerialDeviceEntry>& devices) {
  list->clear();
  for (const SerialDeviceEntry& device : devices) {
    QString row = ToQt(device.path);
    if (!device.com_names.empty()) row += QStringLiteral("   (%1)").arg(ToQt(JoinComNames(device.com_names)));
    list->addItem(row);
  }
}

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

}  // namespace orbex
