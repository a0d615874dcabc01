/*
 * Shows one row's log as read-only text, with buttons to copy or save it whole. Show may be called
 * again and again as the row changes: it sets the title each time but rebuilds the text only when
 * the row's count of logged lines differs from the one last shown. Copying and saving both read
 * the text back from the widget, so they give what is on display.
 */
#include "gui/StationLogDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/ViewHelpers.h"

namespace orbex {

StationLogDialog::StationLogDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("stationLogDialog"));
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("logText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* copy = new QPushButton(QStringLiteral("&Copy all"), this);
  copy->setObjectName(QStringLiteral("copyButton"));
  connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(WholeText()); });
  auto* save = new QPushButton(QStringLiteral("&Save as..."), this);
  save->setObjectName(QStringLiteral("saveButton"));
  connect(save, &QPushButton::clicked, this, [this] {
    AskAndSaveText(this, QStringLiteral("Save the log"), QStringLiteral("orbex-station-log.txt"),
                   WholeText());
  });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(save);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
  resize(640, 400);
}

QString StationLogDialog::WholeText() const {
  const QString text = text_->toPlainText();
  // The lines a and b come back with a line break after b as well; an empty log stays empty rather
  // than become one blank line.
  return text.isEmpty() ? text : text + QLatin1Char('\n');
}

void StationLogDialog::Show(const StationRow& row) {
  setWindowTitle(QStringLiteral("Log: %1").arg(ToQt(row.link_text)));
  // Progress changes the row far more often than its log does.
  if (row.logged == shown_) return;
  // After Forget shown_ holds nothing, which equals no count, so the text is filled even for a
  // count of 0.
  QStringList lines;
  for (const std::string& line : row.log) lines << ToQt(line);
  text_->setPlainText(lines.join(QLatin1Char('\n')));
  // New text leaves the view at the top, so it is moved to the last lines.
  text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
  shown_ = row.logged;
}

}  // namespace orbex
