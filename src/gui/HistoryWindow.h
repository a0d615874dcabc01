// The run history in a window: runs newest first, filtered by device ID and result, the selected
// run's details and components, and the shown runs exported as CSV.
#pragma once

#include <QDialog>

#include "models/HistoryBrowser.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace orbex {

class HistoryWindow : public QDialog {
 public:
  HistoryWindow(RunHistory& history, QWidget* parent);

  // Shows the window over its parent, the runs read afresh; `device` ("1231") fills the filter.
  void Open(const QString& device = {});
  // Reads the runs the filters select again.
  void Refresh();
  const HistoryBrowser& Browser() const { return browser_; }

 private:
  void BuildFilters(QVBoxLayout* layout);
  void BuildRuns(QSplitter* splitter);
  void BuildButtons(QVBoxLayout* layout);
  void FillTable();
  void ShowDetails();
  void ExportCsv();

  HistoryBrowser browser_;
  QLineEdit* device_ = nullptr;
  QComboBox* result_ = nullptr;
  QTableWidget* runs_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace orbex
