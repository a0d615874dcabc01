// Renders the window and its dialogs into PNG files for the README (scripts/screenshots runs it
// under a virtual X server): the main window idle, during a run against the simulator, after it
// completed and after the device refused a step; the dialogs; the error box of a serial port
// that cannot be opened, with its hints; and the station window updating several devices at once.
//
//   orbex_gui_screenshots --out DIR --package DIR [--device-port PORT] [--failing-device-port PORT]
//                         [--station-device PORT|PATH ...]
#include <QAction>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/IdentityDialog.h"
#include "gui/StationWindow.h"
#include "gui/StatusBoxTools.h"
#include "gui/UpdaterGui.h"
#include "gui/ViewHelpers.h"
#include "support/GuiTestSupport.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 60000;

// Runs the event loop until the condition holds; false on time-out.
bool WaitFor(const std::function<bool()>& condition, int timeout = kWait) {
  QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

class Shooter {
 public:
  explicit Shooter(QString out) : out_(std::move(out)) { QDir().mkpath(out_); }

  // A moment of a run passes quickly: `settle_ms` can be short.
  bool Save(QWidget* widget, const QString& name, int settle_ms = 200) {
    // Let pending paints and layouts settle first.
    QTest::qWait(settle_ms);
    const QString path = QDir(out_).filePath(name + ".png");
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    failed_ |= !saved;
    return saved;
  }
  bool SavePixmap(const QPixmap& pixmap, const QString& name) {
    const QString path = QDir(out_).filePath(name + ".png");
    const bool saved = pixmap.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    failed_ |= !saved;
    return saved;
  }
  bool Fail(const char* what) {
    std::fprintf(stderr, "orbex_gui_screenshots: %s\n", what);
    failed_ = true;
    return false;
  }
  bool Failed() const { return failed_; }

 private:
  QString out_;
  bool failed_ = false;
};

// A copy of the package in a folder named "package", which is how the status bar names it, with
// the connection the window is to use.
class PackageCopy {
 public:
  explicit PackageCopy(const QString& package, const QByteArray& parameters = {}) {
    std::filesystem::copy(FromQt(package), Path(), std::filesystem::copy_options::recursive);
    if (!parameters.isEmpty()) scratch_.Write("package/Updater.prm", parameters);
  }
  std::string Path() const { return scratch_.PathText() + "/package"; }

  // The whole program on the copy, its window shown; the user's list of recent packages left alone.
  std::unique_ptr<UpdaterGui> OpenWindow() const {
    UpdaterGuiOptions options;
    options.base_dir = Path();
    options.recent_packages_path = scratch_.PathText() + "/recent-packages";
    auto gui = std::make_unique<UpdaterGui>(options);
    gui->Window().show();
    return gui;
  }

 private:
  BaseFolder scratch_;
};

QPushButton* StartButton(UpdaterGui& gui) { return gui.Window().findChild<QPushButton*>("startButton"); }

bool WaitForIdle(UpdaterGui& gui) {
  return WaitFor([&] { return StartButton(gui)->text() == "START"; });
}

void ShootIdleAndDialogs(Shooter& shooter, const QString& package) {
  const PackageCopy copy(package);
  auto gui = copy.OpenWindow();
  if (!WaitForIdle(*gui)) return void(shooter.Fail("the window never became idle"));
  shooter.Save(&gui->Window(), "main-window-idle");
  const std::pair<QDialog*, const char*> dialogs[] = {{&gui->LanSetup(), "lan-setup"},
                                                      {&gui->ComponentSelection(), "component-selection"},
                                                      {&gui->About(), "about"}};
  for (const auto& [dialog, name] : dialogs) {
    dialog->show();
    shooter.Save(dialog, name);
    dialog->hide();
  }
  ModalHandler modal;
  modal.Then([&shooter](QWidget* dialog) {
    shooter.Save(dialog, "serial-device");
    qobject_cast<QDialog*>(dialog)->reject();
  });
  gui->Program().Model().OnOtherSerialDeviceClicked();
}

// After a run: Find in the status box (the window with the find window over it), then a Read Id
// and the identity panel it opens.
void ShootFindAndIdentity(Shooter& shooter, UpdaterGui& gui, const ModalHandler& modal) {
  MainWindow& window = gui.Window();
  // Ctrl+F's action: under a bare X server the window need not be the active one.
  window.findChild<QAction*>("findStatusAction")->trigger();
  StatusFindDialog* find = window.StatusTools()->FindDialog();
  if (!find) return void(shooter.Fail("Ctrl+F opened no find window"));
  find->findChild<QLineEdit*>("findEdit")->setText("JTAG");
  find->Find(false);
  QTest::qWait(200);
  QPixmap both = window.grab();
  const QPixmap over = find->grab();
  QPainter painter(&both);
  painter.drawPixmap(both.width() - over.width() - 8, both.height() - over.height() - 8, over);
  painter.end();
  shooter.SavePixmap(both, "status-find");
  find->hide();
  QTest::mouseClick(window.findChild<QPushButton*>("readIdButton"), Qt::LeftButton);
  if (!WaitFor([&] {
        return modal.Unexpected() > 0 || (window.IdentityPanel() && window.IdentityPanel()->isVisible());
      }) ||
      modal.Unexpected() > 0)
    return void(shooter.Fail("Read Id opened no identity panel"));
  shooter.Save(window.IdentityPanel(), "identity-panel");
}

void ShootRun(Shooter& shooter, const QString& package, const QByteArray& port) {
  const PackageCopy copy(package, "CON_TYPE=TCP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=" + port + "\r\n");
  auto gui = copy.OpenWindow();
  if (!WaitForIdle(*gui)) return void(shooter.Fail("the window never became idle"));
  // An error box would stop the run: it is closed and reported.
  ModalHandler modal;
  QTest::mouseClick(StartButton(*gui), Qt::LeftButton);
  // Well into the motherboard's sub-script, with the instruction bar part way and the status bar
  // showing the component's rate.
  auto* card = gui->Window().findChild<QProgressBar*>("cardScriptBar");
  auto* line = gui->Window().findChild<QProgressBar*>("operationBar");
  auto* memo = gui->Window().findChild<QPlainTextEdit*>("statusBox");
  auto* status = gui->Window().findChild<QLabel*>("statusLine");
  const bool mid_run = WaitFor([&] {
    const bool in_card = card->maximum() > 3 && card->value() >= 3;
    const bool part_way = line->value() > line->maximum() / 4 && line->value() < line->maximum();
    return modal.Unexpected() > 0 || (in_card && part_way && status->toolTip().contains(" left"));
  });
  if (!mid_run || modal.Unexpected() > 0) {
    std::fprintf(stderr, "%s\n", qPrintable(memo->toPlainText()));
    return void(shooter.Fail("the run never reached the middle of the motherboard script"));
  }
  shooter.Save(&gui->Window(), "main-window-running", 10);
  if (!WaitFor([&] {
        return modal.Unexpected() > 0 || memo->toPlainText().contains("Program operation completed");
      }) ||
      modal.Unexpected() > 0)
    return void(shooter.Fail("the run did not complete"));
  shooter.Save(&gui->Window(), "main-window-completed");
  ShootFindAndIdentity(shooter, *gui, modal);
}

// A run the device refuses part way: the window once its error box is closed.
void ShootFailedRun(Shooter& shooter, const QString& package, const QByteArray& port) {
  const PackageCopy copy(package, "CON_TYPE=TCP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=" + port + "\r\n");
  auto gui = copy.OpenWindow();
  if (!WaitForIdle(*gui)) return void(shooter.Fail("the window never became idle"));
  ModalHandler modal;
  modal.Then([](QWidget* box) { qobject_cast<QDialog*>(box)->accept(); });
  QTest::mouseClick(StartButton(*gui), Qt::LeftButton);
  if (!WaitFor([&] { return modal.Waiting() == 0; }) || !WaitForIdle(*gui))
    return void(shooter.Fail("the refused run showed no error box"));
  shooter.Save(&gui->Window(), "main-window-failed");
}

// The error box of a serial port whose device is missing, with what the user can do about it.
void ShootErrorBox(Shooter& shooter, const QString& package) {
  const PackageCopy copy(package, "CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nCOM3_DEVICE=/dev/ttyUSB0\r\n");
  auto gui = copy.OpenWindow();
  if (!WaitForIdle(*gui)) return void(shooter.Fail("the window never became idle"));
  ModalHandler modal;
  modal.Then([&shooter](QWidget* box) {
    shooter.Save(box, "error-box");
    qobject_cast<QDialog*>(box)->accept();
  });
  QTest::mouseClick(StartButton(*gui), Qt::LeftButton);
  if (!WaitFor([&] { return modal.Waiting() == 0; }) || !WaitForIdle(*gui))
    shooter.Fail("no error box appeared");
}

// The station window part way through updating its devices: simulators on TCP ports, or on
// pseudo-terminals given by their paths.
void ShootStation(Shooter& shooter, const QString& package, const QStringList& devices) {
  const PackageCopy copy(package);
  StationWindowOptions options;
  options.base_dir = copy.Path();
  options.links_path = "";  // the user's own lists stay out of it
  options.recent_packages_path = "";
  StationWindow window(options);
  StationModel& model = window.Model();
  for (const QString& device : devices) {
    if (device.startsWith('/')) {
      model.AddSerialLink(FromQt(device));
      continue;
    }
    LinkSettings link;
    link.type = ConnectionType::kTcp;
    link.remote_address = "127.0.0.1";
    link.remote_port = device.toInt();
    model.AddLink(link);
  }
  window.resize(1180, 260);
  window.show();
  ModalHandler modal;
  model.OnStartAllClicked();
  // Every device under way, none done yet, and the fastest well ahead.
  const bool part_way = WaitFor([&] {
    if (modal.Unexpected() > 0) return true;
    int32_t lowest = kStationProgressMax;
    int32_t highest = 0;
    for (size_t i = 0; i < model.RowCount(); ++i) {
      const StationRow& row = model.Row(i);
      if (row.component.empty()) return false;
      lowest = std::min(lowest, row.progress.Value());
      highest = std::max(highest, row.progress.Value());
    }
    return lowest >= kStationProgressMax / 5 && highest >= kStationProgressMax / 2 &&
           highest <= kStationProgressMax * 9 / 10;
  });
  if (!part_way || modal.Unexpected() > 0)
    return void(shooter.Fail("the station's devices never got part way"));
  shooter.Save(&window, "station-window", 10);
  model.OnStopAllClicked();
}

// The station window watching production lines (simulators with --units on TCP ports): a unit
// under way on one row, a failed one still red on another, the counters filled in.
void ShootWatch(Shooter& shooter, const QString& package, const QStringList& ports) {
  const PackageCopy copy(package);
  StationWindowOptions options;
  options.base_dir = copy.Path();
  options.links_path = "";
  options.recent_packages_path = "";
  StationWindow window(options);
  StationModel& model = window.Model();
  for (const QString& port : ports) {
    LinkSettings link;
    link.type = ConnectionType::kTcp;
    link.remote_address = "127.0.0.1";
    link.remote_port = port.toInt();
    model.AddLink(link);
  }
  window.resize(1480, 260);
  window.show();
  ModalHandler modal;
  model.SetWatch(true);
  const bool shown = WaitFor(
      [&] {
        if (modal.Unexpected() > 0) return true;
        bool failed = false;
        bool under_way = false;
        for (size_t i = 0; i < model.RowCount(); ++i) {
          const StationRow& row = model.Row(i);
          failed = failed || row.result == StationResult::kFailed;
          under_way = under_way || (row.result == StationResult::kRunning &&
                                    row.progress.Value() >= kStationProgressMax / 4);
        }
        return failed && under_way && model.StationWatch().Totals().passed >= 2;
      },
      120000);
  if (!shown || modal.Unexpected() > 0)
    return void(shooter.Fail("the watch never showed a failed unit beside one under way"));
  shooter.Save(&window, "station-watch", 10);
  model.SetWatch(false);
  model.OnStopAllClicked();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption out("out", "Folder of the PNG files.", "DIR");
  const QCommandLineOption package("package", "The sample update package.", "DIR");
  const QCommandLineOption port("device-port", "TCP port of a running orbex-devsim on 127.0.0.1.", "PORT");
  const QCommandLineOption failing("failing-device-port", "TCP port of an orbex-devsim that refuses a step.",
                                   "PORT");
  const QCommandLineOption station("station-device",
                                   "A device of the station window: the TCP port of an orbex-devsim on "
                                   "127.0.0.1, or the path of its pseudo-terminal (repeatable).",
                                   "PORT|PATH");
  const QCommandLineOption watch("watch-device",
                                 "A production line for the station window's watch: the TCP port of an "
                                 "orbex-devsim --units on 127.0.0.1 (repeatable).",
                                 "PORT");
  parser.addOptions({out, package, port, failing, station, watch});
  parser.addHelpOption();
  parser.process(app);
  if (!parser.isSet(out) || !parser.isSet(package)) {
    std::fputs("orbex_gui_screenshots: --out and --package are needed\n", stderr);
    return 2;
  }

  Shooter shooter(parser.value(out));
  ShootIdleAndDialogs(shooter, parser.value(package));
  if (parser.isSet(port)) ShootRun(shooter, parser.value(package), parser.value(port).toLatin1());
  if (parser.isSet(failing)) ShootFailedRun(shooter, parser.value(package), parser.value(failing).toLatin1());
  ShootErrorBox(shooter, parser.value(package));
  if (parser.isSet(station)) ShootStation(shooter, parser.value(package), parser.values(station));
  if (parser.isSet(watch)) ShootWatch(shooter, parser.value(package), parser.values(watch));
  return shooter.Failed() ? 1 : 0;
}
