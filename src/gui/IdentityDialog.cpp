/*
 * Mirrors a TextModel into a read-only text box. The constructor registers Follow() as a listener
 * and also calls it once, so the box is filled before the first change. Copy asks the model again
 * through Text() rather than reading the box. Close only hides the dialog, so the same object can
 * be shown again.
 */
#include "gui/IdentityDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ViewHelpers.h"

namespace orbex {

namespace {
constexpr int kFontPixels = 13;
constexpr std::string_view kNothingRead = "No device identified yet: Read Id reads it.";
}  // namespace

IdentityDialog::IdentityDialog(TextModel& identity, QWidget* parent) : QDialog(parent), identity_(identity) {
  setObjectName(QStringLiteral("identityDialog"));
  setWindowTitle(QStringLiteral("Device identity"));
  // Opened by a run's end: the form keeps the focus, so that Return starts the next run.
  setAttribute(Qt::WA_ShowWithoutActivating);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("identityText"));
  text_->setReadOnly(true);
  // Has to come after setReadOnly(), which resets these flags.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFont(PixelFont(kFontPixels));
  text_->setMinimumSize(300, 150);
  copy_ = new QPushButton(QStringLiteral("&Copy"), this);
  copy_->setObjectName(QStringLiteral("copyButton"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(copy_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
  listener_ = identity_.AddListener([this] { Follow(); });
  Follow();
}

// The listener captures this dialog, so it must go first; the model has to outlive the dialog.
IdentityDialog::~IdentityDialog() { identity_.RemoveListener(listener_); }

QString IdentityDialog::Text() const {
  // A known identity gets a closing line break; an unknown one stays empty, without a lone line
  // break.
  return identity_.Text().empty() ? QString() : ToQt(identity_.Text()) + QLatin1Char('\n');
}

void IdentityDialog::Follow() {
  const bool known = !identity_.Text().empty();
  // The placeholder goes only into the box, and Copy is off while it shows.
  text_->setPlainText(ToQt(known ? identity_.Text() : std::string(kNothingRead)));
  copy_->setEnabled(known);
}

void IdentityDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnParent(this);
}

}  // namespace orbex
