// The modal message boxes of the user-interface service on Qt Widgets: an error box and a warning
// box, each with one OK button. The host completes the service with its dialogs (ShowDialog).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>

#include "models/UserInterface.h"

namespace orbex {

// A text of the core as the user sees it: 8-bit text in the system's encoding (paths are), with
// CR LF line breaks shown as plain line breaks.
QString BoxText(const std::string& text);

class QtMessageBoxes : public UserInterface {
 public:
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}

  // The window the boxes are centred on when no modal dialog is in front.
  void SetParentWidget(QWidget* parent) { parent_ = parent; }

  void ShowError(const std::string& text) override { ShowBox(QMessageBox::Critical, "Error", text); }
  void ShowWarning(const std::string& text) override { ShowBox(QMessageBox::Warning, "Warning", text); }
  bool AskYesNo(const std::string& text) override;

 protected:
  // The modal dialog in front (a warning of the LAN setup dialog belongs to it), else the window.
  QWidget* BoxParent() const;

 private:
  void ShowBox(QMessageBox::Icon icon, const char* title, const std::string& text);

  QPointer<QWidget> parent_;
};

}  // namespace orbex
