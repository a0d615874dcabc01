/*
 * Keeps the full text apart from the shown one and cuts it afresh whenever the text or the size
 * changes.
 */
#include "gui/ElidedLabel.h"

#include <QResizeEvent>
#include <algorithm>

namespace orbex {

ElidedLabel::ElidedLabel(const char* name, int max_width, QWidget* parent)
    : QLabel(parent), max_width_(max_width) {
  setObjectName(QString::fromLatin1(name));
  setTextFormat(Qt::PlainText);
}

void ElidedLabel::SetFullText(const QString& text) {
  if (text == full_text_) return;
  full_text_ = text;
  setToolTip(text);
  updateGeometry();
  Elide();
}

QSize ElidedLabel::sizeHint() const {
  // Measured on the full text, not the cut one, so a shortened label still asks for the room it
  // needs.
  const int width = fontMetrics().horizontalAdvance(full_text_) + 2 * margin() + 2 * frameWidth() + 2;
  return {std::min(width, max_width_), QLabel::sizeHint().height()};
}

// Width 0 lets a layout squeeze the label.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  setText(fontMetrics().elidedText(full_text_, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

}  // namespace orbex
