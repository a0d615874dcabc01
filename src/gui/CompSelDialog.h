// The component selection dialog of Manual mode: a view of TCompSelDlg's check boxes.
#pragma once

#include <QDialog>
#include <vector>

#include "run/CompDlg.h"

class QCheckBox;

namespace orbex {

class CompSelDialog : public QDialog {
 public:
  CompSelDialog(TCompSelDlg& logic, QWidget* parent = nullptr);
  ~CompSelDialog() override;
  CompSelDialog(const CompSelDialog&) = delete;
  CompSelDialog& operator=(const CompSelDialog&) = delete;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCheckBox* AddCheckBox(CheckBoxModel& model, QWidget* parent, const char* name, const char* caption, int x,
                         int y, int width);

  TCompSelDlg& FLogic;
  std::vector<CheckBoxModel*> FWatched;
};

}  // namespace orbex
