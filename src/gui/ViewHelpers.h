// Small helpers the views share: texts between the core and Qt, pixel fonts, fixed placement, the
// colours of status tones, button and serial device rows, and the program icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <string>
#include <vector>

#include "link/SerialPorts.h"
#include "models/UpdaterModel.h"

class QDialog;
class QHBoxLayout;
class QListWidget;
class QPushButton;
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

// The colour of a status line's tone (green success, red failure, amber warning) as a style
// sheet; empty for plain text.
QString ToneStyle(StatusBarModel::Tone tone);

// Shows a button model's caption, enabled state and visibility on its button.
void FollowButton(QPushButton* button, const ButtonModel& model);

// The machine's serial devices as list rows: each path, and the COM names that lead to it.
void FillSerialDeviceList(QListWidget* list, const std::vector<SerialDeviceEntry>& devices);

// A dialog's OK button (`ok_text`, the default, named "okButton") and Cancel button ("cancelButton",
// which rejects the dialog), at the right of their row; `ok` is set to the OK button.
QHBoxLayout* OkCancelButtons(QDialog* dialog, const QString& ok_text, QPushButton*& ok);

// The program's icon in all its sizes.
QIcon ProgramIcon();

}  // namespace orbex
