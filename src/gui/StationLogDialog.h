// A station row's status texts, warnings and errors; it follows the row while it is shown, and
// can be copied and saved whole.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "models/StationModel.h"

class QPlainTextEdit;

namespace orbex {

class StationLogDialog : public QDialog {
 public:
  explicit StationLogDialog(QWidget* parent);

  void Show(const StationRow& row);
  // The next Show fills the text afresh (another row, say).
  void Forget() { shown_.reset(); }
  // The row's log as shown, one line a line: what Copy all copies and Save as... writes.
  QString WholeText() const;

 private:
  QPlainTextEdit* text_ = nullptr;
  std::optional<uint64_t> shown_;  // the row's count of logged lines when last filled
};

}  // namespace orbex
