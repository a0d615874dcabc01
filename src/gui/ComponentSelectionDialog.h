// The component selection dialog of Manual mode: a view of ComponentSelection's check boxes.
#pragma once

#include <QDialog>
#include <vector>

#include "models/ComponentSelection.h"

class QCheckBox;

namespace orbex {

class ComponentSelectionDialog : public QDialog {
 public:
  ComponentSelectionDialog(ComponentSelection& logic, QWidget* parent = nullptr);
  ~ComponentSelectionDialog() override;
  ComponentSelectionDialog(const ComponentSelectionDialog&) = delete;
  ComponentSelectionDialog& operator=(const ComponentSelectionDialog&) = delete;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCheckBox* AddCheckBox(CheckBoxModel& model, QWidget* parent, const char* name, const char* caption, int x,
                         int y, int width);

  ComponentSelection& logic_;
  std::vector<std::pair<CheckBoxModel*, int>> watched_;  // with the listener id
};

}  // namespace orbex
