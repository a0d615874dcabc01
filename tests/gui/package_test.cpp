// The window's package: the empty state when none is found, Package > Open package... and Open
// script... through their file dialogs, the recent list, a package named on the command line (the
// desktop entry's %f), and the station window's Choose... sharing the same list.
#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <memory>

#include "gui/StationWindow.h"
#include "gui/UpdaterGui.h"
#include "support/GuiTestSupport.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;
const QString kNoPackage = QStringLiteral("No package: choose one with Package > Open package...");

template <typename T>
T* Find(QWidget& window, const QString& name) {
  return window.findChild<T*>(name);
}

QString StatusLine(QWidget& window) { return Find<QLabel>(window, "statusLine")->toolTip(); }

// The window on what the command line gave, with a recent list of its own.
std::unique_ptr<UpdaterGui> Open(const BaseFolder& config, const std::string& base_dir,
                                 std::optional<std::string> argument = {}) {
  UpdaterGuiOptions options;
  options.base_dir = base_dir;
  options.script_argument = std::move(argument);
  options.recent_packages_path = config.PathText() + "/recent-packages";
  auto gui = std::make_unique<UpdaterGui>(options);
  gui->Window().show();
  return gui;
}

// Chooses `path` in the file dialog the action opens.
void ChooseInDialog(QAction* action, const QString& path) {
  ModalHandler modal;
  QString title;
  modal.Then([&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (!dialog) return;
    title = dialog->windowTitle();
    const QFileInfo chosen(path);
    if (chosen.isDir()) {
      dialog->setDirectory(path);
    } else {
      // Typed into the name box, as a user may.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    }
    static_cast<QDialog*>(dialog)->accept();
    qWarning("result %d", dialog->result());  // as its Choose or Open button does
  });
  action->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
  QVERIFY2(!title.isEmpty(), "no file dialog");
  QCOMPARE(modal.Unexpected(), 0);
}

QStringList RecentCaptions(QWidget& window) {
  QStringList captions;
  for (int i = 1; i <= 5; ++i) {
    QAction* item = Find<QAction>(window, QStringLiteral("recentItem%1").arg(i));
    if (item->isVisible()) captions << item->text();
  }
  return captions;
}

}  // namespace

class PackageTest : public QObject {
  Q_OBJECT

 private slots:
  // Nothing names a package, the program's folder holds none, no package was opened before: the
  // window asks for one and START does nothing.
  void EmptyStateAsksForAPackage() {
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/script.ini"));
    BaseFolder config;
    auto gui = Open(config, "");
    MainWindow& window = gui->Window();
    UpdaterModel& model = gui->Program().Model();
    QVERIFY(!model.HasPackage());
    QCOMPARE(StatusLine(window), kNoPackage);
    auto* start = Find<QPushButton>(window, "startButton");
    QVERIFY(!start->isEnabled());
    QVERIFY(!Find<QPushButton>(window, "readIdButton")->isVisible());
    model.OnStartClicked();
    QCOMPARE(model.State(), RunState::kIdle);
    // The idle tick's invitation to press START is left out.
    QTest::qWait(200);
    QCOMPARE(Find<QPlainTextEdit>(window, "statusBox")->toPlainText(), QString());
    QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("&Package"));
    QVERIFY(RecentCaptions(window).isEmpty());
    QVERIFY(!Find<QAction>(window, "recentSeparator")->isVisible());
    window.close();
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/Updater.prm"));
  }

  // Open package... takes a folder, Open script... a script and its folder; each opening saves
  // the settings of the package left, reads the new one's Updater.prm and readid.ini, starts the
  // window afresh and puts the package first in the recent list, whose items open it again.
  void OpenThroughTheMenuAndTheRecentList() {
    BaseFolder config;
    BaseFolder sample;
    sample.CopyFrom(QStringLiteral(ORBEX_PACKAGE_DIR));
    BaseFolder other;
    other.Write("service.ini", "");
    other.Write("Updater.prm", "CON_TYPE=RS232\r\nCOM_PORT=COM5\r\n");
    auto gui = Open(config, "");
    MainWindow& window = gui->Window();
    UpdaterModel& model = gui->Program().Model();

    ChooseInDialog(Find<QAction>(window, "openPackageItem"), sample.Path());
    QCOMPARE(model.BaseFolder(), sample.PathText());
    QCOMPARE(StatusLine(window),
             QStringLiteral("COM1 (/dev/ttyS0) | %1 | Not sealed | Auto").arg(sample.Name()));
    QVERIFY(Find<QPushButton>(window, "startButton")->isEnabled());
    QVERIFY(Find<QPushButton>(window, "readIdButton")->isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Talvenor Orbex Updater (Device Id Unknown)"));
    QTRY_COMPARE_WITH_TIMEOUT(Find<QPlainTextEdit>(window, "statusBox")->toPlainText(),
                              QStringLiteral("Click on button START to begin program operation"), kWait);
    model.OnComClicked(3);

    ChooseInDialog(Find<QAction>(window, "openScriptItem"), other.File("service.ini"));
    QCOMPARE(model.BaseFolder(), other.PathText());
    QCOMPARE(sample.Read("Updater.prm"),
             QByteArray("CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nREMOTE_IP=192.168.0.10\r\n"
                        "REMOTE_PORT=10500\r\nLOCAL_PORT=10500\r\n"));
    QVERIFY(Find<QAction>(window, "com5Item")->isChecked());
    QVERIFY(!Find<QPushButton>(window, "readIdButton")->isVisible());

    QCOMPARE(RecentCaptions(window), (QStringList{"&1 " + other.Path(), "&2 " + sample.Path()}));
    QVERIFY(Find<QAction>(window, "recentSeparator")->isVisible());
    Find<QAction>(window, "recentItem2")->trigger();
    QCOMPARE(model.BaseFolder(), sample.PathText());
    QVERIFY(Find<QAction>(window, "com3Item")->isChecked());
    QVERIFY(Find<QPushButton>(window, "readIdButton")->isVisible());
    QCOMPARE(RecentCaptions(window), (QStringList{"&1 " + sample.Path(), "&2 " + other.Path()}));
  }

  // The desktop entry passes a folder or a script (%f) as the command line's argument.
  void PackageNamedOnTheCommandLine() {
    BaseFolder config;
    BaseFolder sample;
    sample.CopyFrom(QStringLiteral(ORBEX_PACKAGE_DIR));
    for (const QString& argument : {sample.Path(), sample.File("script.ini")}) {
      auto gui = Open(config, "", argument.toStdString());
      QCOMPARE(gui->Program().Model().BaseFolder(), sample.PathText());
      QCOMPARE(StatusLine(gui->Window()),
               QStringLiteral("COM1 (/dev/ttyS0) | %1 | Not sealed | Auto").arg(sample.Name()));
    }
    // Then, with nothing named, the last package opened.
    auto gui = Open(config, "");
    QCOMPARE(gui->Program().Model().BaseFolder(), sample.PathText());
  }

  // The station window's Choose... offers the same chooser and the same recent list.
  void StationSharesTheChooser() {
    BaseFolder config;
    BaseFolder sample;
    sample.CopyFrom(QStringLiteral(ORBEX_PACKAGE_DIR));
    StationWindowOptions options;
    options.links_path = "";
    options.recent_packages_path = config.PathText() + "/recent-packages";
    {
      StationWindow station(options);
      QCOMPARE(station.Model().package_folder.Text(), std::string());
      QVERIFY(!station.Model().start_all.Enabled());
      QCOMPARE(station.Model().status.Text(), std::string("No package: choose one with Choose..."));
      auto* choose = Find<QPushButton>(station, "chooseFolderButton");
      QVERIFY(choose->menu());
      ChooseInDialog(Find<QAction>(station, "openScriptItem"), sample.File("script.ini"));
      QCOMPARE(station.Model().package_folder.Text(), sample.PathText());
    }
    auto gui = Open(config, "");
    QCOMPARE(gui->Program().Model().BaseFolder(), sample.PathText());
    QCOMPARE(RecentCaptions(gui->Window()), QStringList{"&1 " + sample.Path()});
  }
};

ORBEX_GUI_TEST_MAIN(PackageTest)
#include "package_test.moc"
