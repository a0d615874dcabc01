/*
 * Drives the updater's window in tests without a person at it. A 10 ms poll pairs each modal
 * widget that appears with the handler queued for it, while the free functions type, click and
 * record what a box showed. The folder helpers put settings and packages into a temporary
 * directory, and the openers build the program on that directory's path, so settings are written
 * before the window is opened.
 */
#include "support/GuiTestSupport.h"

#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QUdpSocket>
#include <algorithm>

namespace orbex::test {

ModalHandler::ModalHandler() {
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start(10);
}

bool ModalHandler::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide) {
    // Forgetting the widget on Hide, not at the next poll, lets the same object shown again within
    // 10 ms take the next handler.
    watched->removeEventFilter(this);
    handled_.erase(std::remove(handled_.begin(), handled_.end(), watched), handled_.end());
  }
  return false;
}

void ModalHandler::Poll() {
  // A destroyed widget turns its QPointer null, so a later widget at the same address is not taken
  // for one already handled.
  handled_.erase(std::remove_if(handled_.begin(), handled_.end(),
                                [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); }),
                 handled_.end());
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  // A box stays open over many polls; without this check each one would use up another handler for
  // it.
  if (std::find(handled_.begin(), handled_.end(), modal) != handled_.end()) return;
  handled_.emplace_back(modal);
  modal->installEventFilter(this);
  QPointer<QWidget> target(modal);
  if (handlers_.empty()) {
    ++unexpected_;
    QTimer::singleShot(0, this, [target] {
      if (auto* dialog = qobject_cast<QDialog*>(target.data())) dialog->reject();
    });
    return;
  }
  Handler handler = std::move(handlers_.front());
  // Waiting() falls here, before the handler runs: zero means handed out, not finished.
  handlers_.pop_front();
  // Not from inside this poll: the same timer is not served again while its slot runs.
  QTimer::singleShot(0, this, [target, handler = std::move(handler)] {
    if (target) handler(target);
  });
}

// `seen` is held by reference and must outlive the handler; `meanwhile` runs after the recording,
// with the box still open.
ModalHandler::Handler RecordAndAccept(SeenBox& seen, std::function<void()> meanwhile) {
  return [&seen, meanwhile = std::move(meanwhile)](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) {
      // The class name in the title makes the test's comparison fail readably, and the reject lets
      // the blocked opener return.
      seen.title = QStringLiteral("(not a message box: %1)").arg(widget->metaObject()->className());
      if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
      return;
    }
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informative = box->informativeText();
    seen.icon = box->icon();
    seen.buttons = static_cast<int>(box->buttons().size());
    if (meanwhile) meanwhile();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
  };
}

void Retype(QWidget* dialog, const char* name, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(name);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void Click(QWidget* dialog, const char* name) {
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(name), Qt::LeftButton, {}, QPoint(8, 8));
}

BaseFolder::BaseFolder() { dir_.setAutoRemove(true); }

PseudoTerminal::PseudoTerminal() {
  char name[256] = {};
  // On failure the path stays empty, which tests check, and both descriptors stay -1, so the
  // destructor closes nothing.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

// The folder must outlive the returned window, since its directory is removed with it.
std::unique_ptr<UpdaterGui> OpenWindow(const BaseFolder& base) {
  UpdaterGuiOptions options;
  options.base_dir = base.PathText();
  auto gui = std::make_unique<UpdaterGui>(options);
  gui->Window().show();
  return gui;
}

std::unique_ptr<UpdaterGui> OpenWindowOnTcpDevice(const BaseFolder& base, const QString& package,
                                                  const QByteArray& port) {
  base.CopyFrom(package);
  // Written after the copy, so that it replaces the settings file the package may bring.
  base.Write("Updater.prm", "CON_TYPE=TCP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=" + port + "\r\n");
  return OpenWindow(base);
}

void LinkToASilentUdpDevice(const BaseFolder& base) {
  base.Write("Updater.prm",
             QStringLiteral("CON_TYPE=UDP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=%1\r\nLOCAL_PORT=0\r\n")
                 .arg(FreeUdpPort())
                 .toLatin1());
}

std::string BaseFolder::PathText() const { return dir_.path().toStdString(); }

void BaseFolder::Write(const QString& name, const QByteArray& text) const {
  QFile file(File(name));
  // Makes the parent folders too, so a name such as "MB/script.ini" works in an empty base folder.
  QDir().mkpath(QFileInfo(file).absolutePath());
  if (file.open(QIODevice::WriteOnly)) file.write(text);
}

QByteArray BaseFolder::Read(const QString& name) const {
  QFile file(File(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BaseFolder::CopyFrom(const QString& folder) const {
  const QDir source(QDir(folder).absolutePath());
  QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    const QString to = File(source.relativeFilePath(from));
    QDir().mkpath(QFileInfo(to).absolutePath());
    // QFile::copy does not overwrite: a file already in the base folder stays as it is.
    QFile::copy(from, to);
  }
}

quint16 FreeUdpPort() {
  QUdpSocket socket;
  // Port 0 lets the system pick; the socket closes on return, which frees the port for the caller.
  socket.bind(QHostAddress::LocalHost, 0);
  return socket.localPort();
}

quint16 FreeTcpPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

}  // namespace orbex::test
