// What support asks of the status box: copy a line or the whole run, find a line (Ctrl+F, then
// next and previous) and save the whole text to a file. The box shows its lines as before; the
// tools live in its context menu and in shortcuts of the window.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QObject>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace orbex {

// The small find window beside the main window; it stays open while the user goes through the hits.
class StatusFindDialog : public QDialog {
 public:
  StatusFindDialog(QPlainTextEdit* box, QWidget* parent);
  // The next (or previous) place of the typed text, from the box's cursor round to it again;
  // false, and "Not found" shown, when the text is nowhere.
  bool Find(bool backward);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* box_;
  QLineEdit* text_ = nullptr;
  QLabel* result_ = nullptr;
};

class StatusBoxTools : public QObject {
 public:
  // `window` holds the shortcuts, so that they work wherever its focus is.
  StatusBoxTools(QPlainTextEdit* box, QWidget* window);

  StatusFindDialog* FindDialog() const { return find_; }
  // The whole text of the box: every line since it was last cleared, one a line.
  QString WholeText() const;

 private:
  QAction* AddAction(const char* name, const QString& text, const QKeySequence& keys,
                     std::function<void()> act);
  void ShowMenu(const QPoint& at);
  void OpenFind();

  QPlainTextEdit* box_;
  QWidget* window_;
  StatusFindDialog* find_ = nullptr;
  std::vector<QAction*> actions_;
};

}  // namespace orbex
