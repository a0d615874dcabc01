// Port > Other serial device...: the machine's serial devices in a list, one of which the selected
// COM item is to lead to, or a device path typed in (completed from /dev). A view of the window
// logic's list and choice.
#pragma once

#include <QDialog>

#include "models/UpdaterModel.h"

class QLabel;
class QLineEdit;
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
  // A typed path wins over the list; the dialog stays open while the path is refused.
  void Choose();

  UpdaterModel& logic_;
  QLabel* prompt_ = nullptr;
  QListWidget* devices_ = nullptr;
  QLineEdit* path_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace orbex
