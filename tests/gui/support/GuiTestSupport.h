// What the window's tests share: the test program's main on the offscreen platform, a handler for
// the modal boxes and dialogs a click opens, and a base folder with an update package.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/UpdaterGui.h"

namespace orbex::test {

// Runs the QtTest object on the offscreen platform unless another one was asked for; the runs
// are logged, and the station's link list kept, under the temporary folder unless a state or a
// configuration folder was given.
#define ORBEX_GUI_TEST_MAIN(TestObject)                                                          \
  int main(int argc, char* argv[]) {                                                             \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    if (qEnvironmentVariableIsEmpty("XDG_STATE_HOME"))                                           \
      qputenv("XDG_STATE_HOME", QDir::tempPath().toLocal8Bit() + "/orbex-gui-tests-state");      \
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))                                          \
      qputenv("XDG_CONFIG_HOME", QDir::tempPath().toLocal8Bit() + "/orbex-gui-tests-config");    \
    QApplication app(argc, argv);                                                                \
    TestObject test;                                                                             \
    return QTest::qExec(&test, argc, argv);                                                      \
  }

// Modal things block the click that opens them, so their handling is arranged beforehand: each
// modal widget that appears goes to the next queued handler, which runs from the event loop
// outside the poll, so a handler may itself open a further modal box. A modal widget with no
// handler waiting is counted and rejected, so that a test fails instead of hanging.
class ModalHandler : public QObject {
 public:
  using Handler = std::function<void(QWidget*)>;

  ModalHandler();
  void Then(Handler handler) { handlers_.push_back(std::move(handler)); }
  size_t Waiting() const { return handlers_.size(); }
  int Unexpected() const { return unexpected_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();

  QTimer timer_;
  std::deque<Handler> handlers_;
  // Handed out and still shown; a dialog shown again (possibly before the next poll) is new.
  std::vector<QPointer<QWidget>> handled_;
  int unexpected_ = 0;
};

// Types the text into a dialog's line edit over what it held, as a user does.
void Retype(QWidget* dialog, const char* name, const QString& text);
// Clicks a dialog's button.
void Click(QWidget* dialog, const char* name);

// What a message box showed, recorded before it was closed.
struct SeenBox {
  QString title;
  QString text;
  QString informative;  // the informative text under it: hints
  int icon = 0;         // QMessageBox::Icon
  int buttons = 0;
};
// A handler that records the box into `seen` and presses its OK button.
ModalHandler::Handler RecordAndAccept(SeenBox& seen, std::function<void()> meanwhile = {});

// A base folder of its own for each test.
class BaseFolder {
 public:
  BaseFolder();
  QString Path() const { return dir_.path(); }
  // The folder's own name: how the status bar names the package.
  QString Name() const { return QDir(dir_.path()).dirName(); }
  std::string PathText() const;
  QString File(const QString& name) const { return dir_.filePath(name); }
  void Write(const QString& name, const QByteArray& text) const;
  QByteArray Read(const QString& name) const;
  // Copies a folder tree (an update package) into the base folder.
  void CopyFrom(const QString& folder) const;

 private:
  QTemporaryDir dir_;
};

// The whole program on the base folder, its window shown.
std::unique_ptr<UpdaterGui> OpenWindow(const BaseFolder& base);
// The same on a copy of `package` whose settings lead to a device on TCP at 127.0.0.1:`port`.
std::unique_ptr<UpdaterGui> OpenWindowOnTcpDevice(const BaseFolder& base, const QString& package,
                                                  const QByteArray& port);
// The base folder's settings lead to a LAN device that never answers: a run waits for it.
void LinkToASilentUdpDevice(const BaseFolder& base);

// A pseudo-terminal held open for the test: a serial device that exists, at Path().
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  const QString& Path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  QString path_;
};

// A local port nobody listens on at the moment.
quint16 FreeUdpPort();
quint16 FreeTcpPort();

}  // namespace orbex::test
