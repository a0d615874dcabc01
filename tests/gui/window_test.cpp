// The main window as the user sees it: its controls and menus follow the run's models, clicks and
// menu choices reach the run, a failed run ends in the error box, closing writes the parameters.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <memory>

#include "gui/UpdaterGui.h"
#include "support/GuiTestSupport.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;  // generous: the machine may be busy
const QString kIdleText = QStringLiteral("Click on button START to begin program operation");

template <typename T>
T* Find(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

QAction* Item(QWidget& window, const char* name) { return Find<QAction>(window, name); }

QString LastMemoLine(QWidget& window) {
  return Find<QPlainTextEdit>(window, "MemoStatus")->document()->lastBlock().text();
}

QStringList CheckedItems(QWidget& window, const QStringList& names) {
  QStringList checked;
  for (const QString& name : names)
    if (window.findChild<QAction*>(name)->isChecked()) checked << name;
  return checked;
}

const QStringList kPortItems{"Com11", "Com21", "Com31", "Com41", "Com51",
                             "Com61", "Com71", "Com81", "Com91", "LAN1"};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutAndMenusAtStart() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.centralWidget()->size(), QSize(528, 216));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.windowTitle(), QStringLiteral("Talvenor Orbex Updater (Device Id Unknown)"));
    QVERIFY(!window.windowIcon().isNull());

    auto* memo = Find<QPlainTextEdit>(window, "MemoStatus");
    QCOMPARE(memo->geometry(), QRect(22, 8, 484, 105));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->font().pixelSize(), 13);
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar1")->geometry(), QRect(22, 121, 484, 9));
    QCOMPARE(Find<QProgressBar>(window, "ProgressBar3")->geometry(), QRect(22, 147, 484, 8));
    QVERIFY(!Find<QProgressBar>(window, "ProgressBar2")->isTextVisible());
    auto* start = Find<QPushButton>(window, "Start");
    QCOMPARE(start->geometry(), QRect(180, 165, 169, 41));
    QCOMPARE(start->font().pixelSize(), 16);
    // Without readid.ini beside the program, Read Id and Quit stay hidden.
    QVERIFY(!Find<QPushButton>(window, "ReadId")->isVisible());
    QVERIFY(!Find<QPushButton>(window, "Quit")->isVisible());

    QStringList titles;
    for (QAction* menu : window.menuBar()->actions()) titles << menu->text();
    QCOMPARE(titles, (QStringList{"&Port", "&Mode", "&About"}));
    QCOMPARE(Item(window, "Com11")->text(), QStringLiteral("Com &1\t/dev/ttyS0"));
    QCOMPARE(Item(window, "Com91")->text(), QStringLiteral("Com &9\t/dev/ttyS8"));
    QCOMPARE(Item(window, "LAN1")->text(), QStringLiteral("LAN/Setup"));
    const QList<QAction*> portItems = Find<QMenu>(window, "Port1")->actions();
    QVERIFY(portItems.at(9)->isSeparator());
    QCOMPARE(portItems.at(10), Item(window, "LAN1"));
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"Com11"});
    QVERIFY(Item(window, "MAuto")->isChecked());
    QVERIFY(!Item(window, "MManual")->isChecked());
    QCOMPARE(Item(window, "AboutUpdater")->text(), QStringLiteral("About Talvenor Orbex Updater"));

    // The first idle tick names the Start button and shows the idle text.
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QCOMPARE(LastMemoLine(window), kIdleText);
  }

  void comDevicesFromTheParameterFileShowInThePortMenu() {
    BaseFolder base;
    base.Write("Updater.prm", "CON_TYPE=RS232\r\nCOM_PORT=COM2\r\nCOM2_DEVICE=/dev/ttyUSB0\r\n");
    auto gui = OpenWindow(base);
    QCOMPARE(Item(gui->Window(), "Com21")->text(), QStringLiteral("Com &2\t/dev/ttyUSB0"));
    QCOMPARE(CheckedItems(gui->Window(), kPortItems), QStringList{"Com21"});
  }

  void widgetsFollowTheModels() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    UpdaterModel& logic = gui->Program().Model();

    auto* bar = Find<QProgressBar>(window, "ProgressBar2");
    logic.CardScriptBar.SetMax(4);
    logic.CardScriptBar.SetPosition(3);
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 3);
    // A bar without range shows empty, not Qt's busy indicator.
    logic.CardScriptBar.SetMax(0);
    QCOMPARE(bar->minimum(), 0);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    auto* memo = Find<QPlainTextEdit>(window, "MemoStatus");
    for (int i = 1; i <= 40; ++i) logic.StatusBox.Append("line " + std::to_string(i));
    QCOMPARE(LastMemoLine(window), QStringLiteral("line 40"));
    // The newest line is in view, even after the user scrolled up.
    memo->verticalScrollBar()->setValue(0);
    logic.StatusBox.Append("line 41");
    QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);

    logic.PortMenu.SetEnabled(false);
    QVERIFY(!Find<QMenu>(window, "Port1")->menuAction()->isEnabled());
    logic.Start.SetCaption("STOP");
    logic.Quit.SetEnabled(false);
    QCOMPARE(Find<QPushButton>(window, "Start")->text(), QStringLiteral("STOP"));
    QVERIFY(!Find<QPushButton>(window, "Quit")->isEnabled());
  }

  void radioGroupsStayExclusive() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    UpdaterModel& logic = gui->Program().Model();
    ModalHandler modal;

    Item(window, "Com31")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"Com31"});
    QVERIFY(logic.Com3Item.Checked() && !logic.Com1Item.Checked());
    // Choosing the checked item again keeps it checked.
    Item(window, "Com31")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"Com31"});

    // LAN/Setup is checked only when the dialog was applied.
    modal.Then([](QWidget* dialog) { dialog->findChild<QPushButton*>("BCancel")->click(); });
    Item(window, "LAN1")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"Com31"});
    modal.Then([](QWidget* dialog) { dialog->findChild<QPushButton*>("BOk")->click(); });
    Item(window, "LAN1")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"LAN1"});
    QVERIFY(logic.LanItem.Checked() && !logic.Com3Item.Checked());
    QCOMPARE(logic.SelectedComPort(), std::string("COM1"));

    // Manual mode opens the component selection dialog.
    QString shown;
    modal.Then([&shown](QWidget* dialog) {
      shown = dialog->windowTitle();
      dialog->findChild<QPushButton*>("OKBtn")->click();
    });
    Item(window, "MManual")->trigger();
    QCOMPARE(shown, QStringLiteral("Component Selection"));
    QCOMPARE(CheckedItems(window, {"MAuto", "MManual"}), QStringList{"MManual"});
    Item(window, "MAuto")->trigger();
    QCOMPARE(CheckedItems(window, {"MAuto", "MManual"}), QStringList{"MAuto"});
    QVERIFY(logic.AutoItem.Checked() && !logic.ManualItem.Checked());
    QCOMPARE(modal.Unexpected(), 0);
  }

  void startRunsAndStopReturnsToIdle() {
    BaseFolder base;
    // A LAN device that never answers: the run waits for it until STOP.
    base.Write("script.ini", "rem nothing to do\r\n");
    base.Write("Updater.prm",
               QStringLiteral("CON_TYPE=UDP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=%1\r\nLOCAL_PORT=0\r\n")
                   .arg(FreeUdpPort())
                   .toLatin1());
    base.Write("readid.ini", "rem\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    ModalHandler modal;
    auto* start = Find<QPushButton>(window, "Start");
    auto* quit = Find<QPushButton>(window, "Quit");
    auto* readId = Find<QPushButton>(window, "ReadId");
    QVERIFY(quit->isVisible() && readId->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!quit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);
    QVERIFY(!readId->isEnabled());
    QVERIFY(!Find<QMenu>(window, "Port1")->menuAction()->isEnabled());
    QVERIFY(!Find<QMenu>(window, "Program1")->menuAction()->isEnabled());
    QVERIFY(Find<QMenu>(window, "About1")->menuAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window),
                              QStringLiteral("Switch ON device while pushing the ENTER button"), kWait);

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(quit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QVERIFY(readId->isEnabled());
    QVERIFY(Find<QMenu>(window, "Port1")->menuAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    QCOMPARE(gui->Program().Model().Link().Connection(), ConnectionType::kNone);
    QCOMPARE(modal.Unexpected(), 0);
  }

  void failedRunShowsTheErrorBox() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    auto* start = Find<QPushButton>(window, "Start");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    ModalHandler modal;
    SeenBox box;
    QString startWhileShown;
    modal.Then(RecordAndAccept(box, [&] { startWhileShown = start->text(); }));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    const QString script = base.File("script.ini");
    QCOMPARE(box.text, script + " File not found !!!\n" + script);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.buttons, 1);
    // Without Read Id the Start button offers QUIT while the box is open.
    QCOMPARE(startWhileShown, QStringLiteral("QUIT"));
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    const QStringList lines = Find<QPlainTextEdit>(window, "MemoStatus")->toPlainText().split('\n');
    QVERIFY(lines.contains(script + " File not found !!!"));
    QCOMPARE(modal.Unexpected(), 0);
  }

  void udpSendErrorShowsTheSocketErrorBox() {
    BaseFolder base;
    base.Write("script.ini", "rem\r\n");
    // Port 0 is no destination: the first datagram cannot go out.
    base.Write("Updater.prm", "CON_TYPE=UDP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=0\r\nLOCAL_PORT=0\r\n");
    auto gui = OpenWindow(base);
    auto* start = Find<QPushButton>(gui->Window(), "Start");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    ModalHandler modal;
    SeenBox box;
    modal.Then(RecordAndAccept(box));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!box.text.isEmpty(), kWait);
    QVERIFY2(box.text.startsWith("Socket Error # "), qPrintable(box.text));
    QVERIFY(box.text.contains('\n'));
    QCOMPARE(box.buttons, 1);
    QTest::mouseClick(start, Qt::LeftButton);  // STOP
    QCOMPARE(modal.Unexpected(), 0);
  }

  void quitClosesTheWindowAndWritesTheParameters() {
    BaseFolder base;
    base.Write("readid.ini", "rem\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Item(window, "Com31")->trigger();
    QTest::mouseClick(Find<QPushButton>(window, "Quit"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(base.Read("Updater.prm"),
             QByteArray("CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nREMOTE_IP=192.168.0.10\r\nREMOTE_PORT=10500\r\n"
                        "LOCAL_PORT=10500\r\n"));
  }
};

ORBEX_GUI_TEST_MAIN(MainWindowTest)
#include "window_test.moc"
