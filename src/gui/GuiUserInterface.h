// The window program's user-interface service: Qt message boxes, and the program's dialogs.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/widgets/QtMessageBoxes.h"

namespace orbex {

// The message boxes, and the dialogs shown modally over the main window.
class GuiUserInterface : public QtMessageBoxes {
 public:
  void SetDialogs(QDialog* lan_setup, QDialog* component_selection, QDialog* about, QDialog* serial_device);
  void ShowDialog(DialogKind kind) override;
  // The box's text is the error, CR LF and the script's path, exactly; the details (problems, the
  // partly programmed line, hints) are its informative text, under it after a gap.
  void ShowRunError(const RunErrorBox& box) override;

 private:
  QPointer<QDialog> lan_setup_;
  QPointer<QDialog> component_selection_;
  QPointer<QDialog> about_;
  QPointer<QDialog> serial_device_;
};

}  // namespace orbex
