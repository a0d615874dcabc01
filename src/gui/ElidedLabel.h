// A label that fits its room, for status lines whose texts can be long (paths, device texts).
#pragma once

#include <QLabel>
#include <QString>

namespace orbex {

// A label that never widens a fixed window: a text longer than its room is cut in the middle, and
// the whole of it is the label's tooltip. It asks for at most `max_width` pixels.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const char* name, int max_width, QWidget* parent);
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  int max_width_;
  QString full_text_;
};

}  // namespace orbex
