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

// Moves a dialog to the middle of the window it belongs to, each time it opens, wherever it was
// left the time before.
void CentreOnParent(QWidget* dialog);

// A caption with its keyboard mnemonic: `letter`, its first occurrence, underlined ("&LAN/Setup").
// A caption that has one already is left as it is.
QString WithMnemonic(const QString& caption, QChar letter);

// Writes the text to the file whole or not at all (QSaveFile); false, and why in `error`, when it
// could not.
bool SaveTextFile(const QString& path, const QString& text, QString& error);

// Asks where to save a text (a file dialog over `parent`), saves it there and says in a box when
// that failed.
void AskAndSaveText(QWidget* parent, const QString& title, const QString& suggested_name,
                    const QString& text);

}  // namespace orbex
