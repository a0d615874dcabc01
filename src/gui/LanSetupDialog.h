// The LAN setup dialog: a view of LanSetup. What the user types goes into the logic's boxes;
// the radio buttons, Apply and Cancel call its handlers; the logic decides when the dialog closes.
#pragma once

#include <QDialog>

#include "models/LanSetup.h"

class QLineEdit;
class QRadioButton;

namespace orbex {

class LanSetupDialog : public QDialog {
 public:
  LanSetupDialog(LanSetup& logic, QWidget* parent = nullptr);
  ~LanSetupDialog() override;
  LanSetupDialog(const LanSetupDialog&) = delete;
  LanSetupDialog& operator=(const LanSetupDialog&) = delete;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AddModeGroup();
  // The captions and edit boxes of the ports and the address; the edit boxes' left edge.
  int AddAddressFields();
  void AddButtons();
  QLineEdit* AddEdit(EditBox& box, const char* name, int x, int y);
  void Follow();

  LanSetup& logic_;
  QRadioButton* tcp_ = nullptr;
  QRadioButton* udp_ = nullptr;
  QLineEdit* local_port_ = nullptr;
  QLineEdit* remote_addr_ = nullptr;
  QLineEdit* remote_port_ = nullptr;
};

}  // namespace orbex
