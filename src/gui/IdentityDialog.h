// The device's identity as the last run found it (device ID, boot checksum, versions, PSD and JTAG
// identities), whole and copyable: the status bar has room for only part of it. It opens by
// itself after a Read Id that found the device, without taking the focus from the form, and
// from the status bar's device (a click, or Ctrl+I).
#pragma once

#include <QDialog>

#include "models/ControlModels.h"

class QPlainTextEdit;
class QPushButton;

namespace orbex {

class IdentityDialog : public QDialog {
 public:
  IdentityDialog(TextModel& identity, QWidget* parent);
  ~IdentityDialog() override;
  IdentityDialog(const IdentityDialog&) = delete;
  IdentityDialog& operator=(const IdentityDialog&) = delete;

  QString Text() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Follow();

  TextModel& identity_;
  int listener_ = 0;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* copy_ = nullptr;
};

}  // namespace orbex
