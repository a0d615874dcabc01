// Port > Other serial device...: the machine's serial devices in a list, one of which the selected
// COM item is to lead to. A view of the window logic's list and choice.
#pragma once

#include <QDialog>

#include "models/UpdaterModel.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace orbex {

class SerialDeviceDialog : public QDialog {
 public:
  SerialDeviceDialog(UpdaterModel& logic, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The list as the logic made it when the item was chosen.
  void Fill();

  UpdaterModel& logic_;
  QLabel* prompt_ = nullptr;
  QListWidget* devices_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace orbex
