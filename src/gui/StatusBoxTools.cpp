/*
 * Adds copying, searching and saving to a plain text box that belongs to a window. Each command is
 * one QAction, shared by the context menu and, where it has keys, by the window's shortcuts. The
 * search dialog is created on the first request and then kept, so repeated searches reuse its text
 * even while it is hidden. Searching moves the box's own cursor, which both marks the hit and is
 * where the next search starts.
 */
#include "gui/StatusBoxTools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "gui/ViewHelpers.h"

namespace orbex {

StatusFindDialog::StatusFindDialog(QPlainTextEdit* box, QWidget* parent) : QDialog(parent), box_(box) {
  setObjectName(QStringLiteral("statusFindDialog"));
  setWindowTitle(QStringLiteral("Find in the status box"));
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("findEdit"));
  text_->setMinimumWidth(220);
  auto* next = new QPushButton(QStringLiteral("&Next"), this);
  next->setObjectName(QStringLiteral("nextButton"));
  // As the default button, Next also answers Enter in the text field.
  next->setDefault(true);
  auto* previous = new QPushButton(QStringLiteral("&Previous"), this);
  previous->setObjectName(QStringLiteral("previousButton"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("findResult"));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("&Find:"), this));
  row->addWidget(text_, 1);
  row->addWidget(next);
  row->addWidget(previous);
  row->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(result_);
  // The label was made inline, so it is fetched back from the row and must stay its first item. As
  // its buddy, the field takes the focus on Alt+F.
  qobject_cast<QLabel*>(row->itemAt(0)->widget())->setBuddy(text_);
  connect(next, &QPushButton::clicked, this, [this] { Find(false); });
  connect(previous, &QPushButton::clicked, this, [this] { Find(true); });
  // Hiding keeps the dialog and its text, which find next and find previous still read.
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

void StatusFindDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnParent(this);
  text_->setFocus();
  // With the old text selected, typing replaces it at once.
  text_->selectAll();
}

bool StatusFindDialog::Find(bool backward) {
  const QString text = text_->text();
  result_->clear();
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (box_->find(text, flags)) return true;
  // Round to the other end and on to where the search began.
  const QTextCursor before = box_->textCursor();
  box_->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
  if (box_->find(text, flags)) return true;
  // The jump to the end dropped the user's selection and position; a failed search puts both back.
  box_->setTextCursor(before);
  result_->setText(QStringLiteral("Not found"));
  return false;
}

StatusBoxTools::StatusBoxTools(QPlainTextEdit* box, QWidget* window)
    : QObject(window), box_(box), window_(window) {
  // Readable by keyboard too: Tab reaches the box, and the arrows and Shift select in it.
  box_->setFocusPolicy(Qt::StrongFocus);
  // Without the editable flag the user can select and copy but not change the text.
  box_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(box_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { ShowMenu(at); });
  // ShowMenu picks actions by index, so the order of these calls matters: 0 is copy, 1 copy all, 4
  // find previous. An empty key sequence leaves an action in the menu only.
  AddAction("copyStatusAction", QStringLiteral("&Copy"), {}, [this] { box_->copy(); });
  AddAction("copyAllStatusAction", QStringLiteral("Copy &all"), {},
            [this] { QApplication::clipboard()->setText(WholeText()); });
  AddAction("findStatusAction", QStringLiteral("&Find..."), QKeySequence::Find, [this] { OpenFind(); });
  AddAction("findNextStatusAction", QStringLiteral("Find &next"), QKeySequence::FindNext, [this] {
    // Does nothing until the find dialog has been opened once.
    if (find_) find_->Find(false);
  });
  AddAction("findPreviousStatusAction", QStringLiteral("Find &previous"), QKeySequence::FindPrevious, [this] {
    if (find_) find_->Find(true);
  });
  AddAction("saveStatusAction", QStringLiteral("&Save as..."), QKeySequence::Save, [this] {
    AskAndSaveText(window_, QStringLiteral("Save the status box"), QStringLiteral("orbex-status.txt"),
                   WholeText());
  });
}

QAction* StatusBoxTools::AddAction(const char* name, const QString& text, const QKeySequence& keys,
                                   std::function<void()> act) {
  auto* action = new QAction(text, window_);
  action->setObjectName(QString::fromLatin1(name));
  if (!keys.isEmpty()) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action is added to a widget; the menu alone, which exists
    // only while open, would not do.
    window_->addAction(action);
  }
  connect(action, &QAction::triggered, this, [act = std::move(act)] { act(); });
  actions_.push_back(action);
  return action;
}

QString StatusBoxTools::WholeText() const {
  QString text = box_->toPlainText();
  // toPlainText puts no line end after the last line, so one is added; an empty box stays empty.
  if (!text.isEmpty()) text += QLatin1Char('\n');
  return text;
}

void StatusBoxTools::ShowMenu(const QPoint& at) {
  QMenu menu(box_);
  menu.setObjectName(QStringLiteral("statusBoxMenu"));
  // Copy needs a selection, so its state is refreshed each time the menu opens.
  actions_[0]->setEnabled(box_->textCursor().hasSelection());
  for (QAction* action : actions_) {
    menu.addAction(action);
    if (action == actions_[1] || action == actions_[4]) menu.addSeparator();
  }
  // The position arrives in the viewport's coordinates, not the box's. exec returns once the menu
  // closes, and the actions outlive the menu because the window owns them.
  menu.exec(box_->viewport()->mapToGlobal(at));
}

void StatusBoxTools::OpenFind() {
  if (!find_) find_ = new StatusFindDialog(box_, window_);
  // The selected text, if any, is what is looked for.
  const QString selected = box_->textCursor().selectedText();
  // Qt marks line breaks in selectedText with U+2029. A selection across lines is therefore not
  // taken, and the field keeps its former text.
  if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
    find_->findChild<QLineEdit*>(QStringLiteral("findEdit"))->setText(selected);
  find_->show();
  find_->raise();
  find_->activateWindow();
}

}  // namespace orbex
