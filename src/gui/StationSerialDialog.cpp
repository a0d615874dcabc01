/*
 * Asks for a serial port to add as a device link, chosen from a list or typed. Every showing
 * clears the typed path and refills the list from the model; Add then works out one port name and
 * passes it to the model. Pressing the button and double-clicking a device take the same way.
 */
#include "gui/StationSerialDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ViewHelpers.h"

namespace orbex {

StationSerialDialog::StationSerialDialog(StationModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("stationSerialDialog"));
  setWindowTitle(QStringLiteral("Add serial port"));
  devices_ = new QListWidget(this);
  devices_->setObjectName(QStringLiteral("deviceList"));
  devices_->setMinimumSize(320, 120);
  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("pathEdit"));
  path_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0 or COM1..COM9"));
  QPushButton* ok = nullptr;
  QHBoxLayout* buttons = OkCancelButtons(this, QStringLiteral("Add"), ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Serial devices of this machine:"), this));
  layout->addWidget(devices_);
  layout->addWidget(new QLabel(QStringLiteral("Or a device path:"), this));
  layout->addWidget(path_);
  layout->addLayout(buttons);

  connect(devices_, &QListWidget::itemDoubleClicked, ok, &QPushButton::click);
  connect(ok, &QPushButton::clicked, this, [this] { Add(); });
}

void StationSerialDialog::showEvent(QShowEvent* event) {
  path_->clear();
  FillSerialDeviceList(devices_, model_.SerialDeviceList());
  // This row stands for no device, so the list is disabled along with it.
  if (devices_->count() == 0) devices_->addItem(QStringLiteral("(none found)"));
  devices_->setEnabled(!model_.SerialDeviceList().empty());
  QDialog::showEvent(event);
  CentreOnParent(this);
}

// A typed path wins; a listed device is added by its COM name when it has one, as the Port menu
// names it. The dialog stays open when the model refuses, so that the user can correct it.
void StationSerialDialog::Add() {
  std::string port = FromQt(path_->text().trimmed());
  const int row = devices_->currentRow();
  const auto& devices = model_.SerialDeviceList();
  // The size check is against the model's list, not the widget's: with no devices the filler line
  // is row 0, and 0 < 0 fails, so port stays empty.
  if (port.empty() && row >= 0 && static_cast<size_t>(row) < devices.size()) {
    const SerialDeviceEntry& device = devices[static_cast<size_t>(row)];
    port = device.com_names.empty() ? device.path : device.com_names.front();
  }
  // Nothing typed and no device selected: the dialog stays open and the model is not asked.
  if (port.empty()) return;
  if (model_.AddSerialLink(port)) accept();
}

}  // namespace orbex
