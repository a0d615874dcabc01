/*
 * Lets the user pick a serial device from a list or type a path, and hands the choice to the logic
 * when OK is pressed. Each showing refills the widgets from the logic, so nothing typed or
 * selected earlier survives. OK follows both inputs through one small function, and a double-click
 * in the list goes through the OK button too. A device from the list closes the dialog at once,
 * while a typed path closes it only when the logic returns no problem text.
 */
#include "gui/SerialDeviceDialog.h"

#include <QCompleter>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("pathEdit"));
  path_->setPlaceholderText(QStringLiteral("/dev/serial/by-id/... or /dev/pts/3"));
  // Device files are system files to QDir: without System they would not be offered.
  auto* files = new QFileSystemModel(this);
  files->setFilter(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
  files->setRootPath(QStringLiteral("/dev"));
  auto* completer = new QCompleter(files, this);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  path_->setCompleter(completer);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("pathProblem"));
  problem_->setStyleSheet(ToneStyle(StatusBarModel::Tone::kFailure));
  problem_->setTextFormat(Qt::PlainText);
  QHBoxLayout* buttons = OkCancelButtons(this, QStringLiteral("OK"), ok_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(devices_);
  auto* path_label = new QLabel(QStringLiteral("Or a device &path:"), this);
  path_label->setBuddy(path_);
  layout->addWidget(path_label);
  layout->addWidget(path_);
  layout->addWidget(problem_);
  layout->addLayout(buttons);

  // Uses ok_, so the signals may be connected to it only after OkCancelButtons has set the button.
  const auto refresh = [this] { ok_->setEnabled(devices_->currentRow() >= 0 || !path_->text().isEmpty()); };
  connect(devices_, &QListWidget::currentRowChanged, this, refresh);
  connect(path_, &QLineEdit::textChanged, this, [this, refresh] {
    problem_->clear();
    refresh();
  });
  connect(devices_, &QListWidget::itemDoubleClicked, ok_, &QPushButton::click);
  connect(ok_, &QPushButton::clicked, this, [this] { Choose(); });
}

void SerialDeviceDialog::Choose() {
  const QString typed = path_->text().trimmed();
  if (!typed.isEmpty()) {
    const std::string problem = logic_.ChooseTypedSerialDevice(FromQt(typed));
    problem_->setText(ToQt(problem));
    if (problem.empty()) accept();
    return;
  }
  const int row = devices_->currentRow();
  // Reached when the edit holds only spaces and no row is selected: OK is enabled then, yet there
  // is nothing to choose.
  if (row < 0) return;
  // The row number serves as the index into the logic's list, so the widget must show the entries
  // in that order.
  logic_.ChooseSerialDevice(logic_.SerialDeviceList().at(static_cast<size_t>(row)).path);
  accept();
}

void SerialDeviceDialog::showEvent(QShowEvent* event) {
  Fill();
  QDialog::showEvent(event);
  CentreOnParent(this);
}

void SerialDeviceDialog::Fill() {
  FillSerialDeviceList(devices_, logic_.SerialDeviceList());
  const bool none = logic_.SerialDeviceList().empty();
  prompt_->setText(ToQt(logic_.SerialDevicePrompt()));
  path_->clear();
  problem_->clear();
  devices_->setEnabled(!none);
  // The device the COM item leads to now, when the machine has it, is the one offered.
  const std::string current = SerialDevicePath(logic_.SelectedComPort(), logic_.ComDevices());
  const auto& list = logic_.SerialDeviceList();
  const auto found =
      std::find_if(list.begin(), list.end(), [&current](const auto& d) { return d.path == current; });
  // A match at the third entry selects row 2; -1 leaves no row selected, so that OK waits for a
  // choice.
  devices_->setCurrentRow(found == list.end() ? -1 : static_cast<int>(found - list.begin()));
  // Set directly, since no signal comes when the row is the same as before; the path was just
  // cleared, so the row alone decides.
  ok_->setEnabled(devices_->currentRow() >= 0);
}

}  // namespace orbex
