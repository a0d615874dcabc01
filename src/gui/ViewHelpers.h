// Small helpers the views share: texts between the core and Qt, pixel fonts, fixed placement and
// the program icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <string>

class QWidget;

namespace orbex {

// The core's 8-bit texts are ASCII from the device and paths in the system's encoding.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

// A sans-serif font of the given height in pixels.
QFont PixelFont(int pixels);

// Puts a control at its place in its parent. A caption longer than the given width in the fonts
// of this system widens the control rather than being cut.
void Place(QWidget* widget, int x, int y, int width, int height);

// The program's icon in all its sizes.
QIcon ProgramIcon();

}  // namespace orbex
