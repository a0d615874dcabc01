#include "gui/SerialDeviceDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/ViewHelpers.h"
#include "link/SerialPort.h"

namespace orbex {

namespace {
constexpr int kFontPixels = 11;
}

SerialDeviceDialog::SerialDeviceDialog(UpdaterModel& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("serialDeviceDialog"));
  setWindowTitle(QStringLiteral("Other serial device"));
  setFont(PixelFont(kFontPixels));

  prompt_ = new QLabel(this);
  prompt_->setObjectName(QStringLiteral("promptLabel"));
  devices_ = new QListWidget(this);
  devices_->setObjectName(QStringLiteral("deviceList"));
  devices_->setMinimumSize(300, 120);
  QHBoxLayout* buttons = OkCancelButtons(this, QStringLiteral("OK"), ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(devices_);
  layout->addLayout(buttons);

  connect(devices_, &QListWidget::currentRowChanged, this, [this](int row) { ok_->setEnabled(row >= 0); });
  connect(devices_, &QListWidget::itemDoubleClicked, ok_, &QPushButton::click);
  connect(ok_, &QPushButton::clicked, this, [this] {
    const int row = devices_->currentRow();
    if (row < 0) return;
    logic_.ChooseSerialDevice(logic_.SerialDeviceList().at(static_cast<size_t>(row)).path);
    accept();
  });
}

void SerialDeviceDialog::showEvent(QShowEvent* event) {
  Fill();
  QDialog::showEvent(event);
}

void SerialDeviceDialog::Fill() {
  FillSerialDeviceList(devices_, logic_.SerialDeviceList());
  const bool none = logic_.SerialDeviceList().empty();
  prompt_->setText(ToQt(logic_.SerialDevicePrompt()));
  devices_->setEnabled(!none);
  // The device the COM item leads to now, when the machine has it, is the one offered.
  const std::string current = SerialDevicePath(logic_.SelectedComPort(), logic_.ComDevices());
  const auto& list = logic_.SerialDeviceList();
  const auto found =
      std::find_if(list.begin(), list.end(), [&current](const auto& d) { return d.path == current; });
  devices_->setCurrentRow(found == list.end() ? -1 : static_cast<int>(found - list.begin()));
  ok_->setEnabled(devices_->currentRow() >= 0);
}

}  // namespace orbex
