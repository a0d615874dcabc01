#include "gui/ViewHelpers.h"

#include <QWidget>
#include <algorithm>

namespace orbex {

QString ToQt(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) { return text.toLocal8Bit().toStdString(); }

QFont PixelFont(int pixels) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

void Place(QWidget* widget, int x, int y, int width, int height) {
  widget->setGeometry(x, y, std::max(width, widget->sizeHint().width()), height);
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/orbex/icons/orbex-updater-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace orbex
