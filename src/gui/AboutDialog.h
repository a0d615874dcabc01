// The about box: a view of AboutBox, with the program's icon.
#pragma once

#include <QDialog>

#include "models/AboutBox.h"

namespace orbex {

class AboutDialog : public QDialog {
 public:
  AboutDialog(const AboutBox& logic, QWidget* parent = nullptr);

  // The width the window's title needs in a title bar, with its icon and buttons beside it.
  static int TitleWidth(const QString& title);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace orbex
