// The station window's "Add serial port...": the machine's serial devices, or a device path typed
// in.
#pragma once

#include <QDialog>

#include "models/StationModel.h"

class QLineEdit;
class QListWidget;

namespace orbex {

class StationSerialDialog : public QDialog {
 public:
  StationSerialDialog(StationModel& model, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Add();

  StationModel& model_;
  QListWidget* devices_ = nullptr;
  QLineEdit* path_ = nullptr;
};

}  // namespace orbex
