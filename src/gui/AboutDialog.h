// The about box: a view of AboutBox, with the program's icon.
#pragma once

#include <QDialog>

#include "models/AboutBox.h"

namespace orbex {

class AboutDialog : public QDialog {
 public:
  AboutDialog(const AboutBox& logic, QWidget* parent = nullptr);
};

}  // namespace orbex
