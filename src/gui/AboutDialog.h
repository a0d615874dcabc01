// The about box: a view of TAboutBox, with the program's icon.
#pragma once

#include <QDialog>

#include "run/About.h"

namespace orbex {

class AboutDialog : public QDialog {
 public:
  AboutDialog(const TAboutBox& logic, QWidget* parent = nullptr);
};

}  // namespace orbex
