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
  return Find<QPlainTextEdit>(window, "statusBox")->document()->lastBlock().text();
}

QStringList CheckedItems(QWidget& window, const QStringList& names) {
  QStringList checked;
  for (const QString& name : names)
    if (window.findChild<QAction*>(name)->isChecked()) checked << name;
  return checked;
}

const QStringList kPortItems{"com1Item", "com2Item", "com3Item", "com4Item", "com5Item",
                             "com6Item", "com7Item", "com8Item", "com9Item", "lanItem"};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void LayoutAndMenusAtStart() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.centralWidget()->size(), QSize(528, 216));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.windowTitle(), QStringLiteral("Talvenor Orbex Updater (Device Id Unknown)"));
    QVERIFY(!window.windowIcon().isNull());

    auto* memo = Find<QPlainTextEdit>(window, "statusBox");
    QCOMPARE(memo->geometry(), QRect(22, 8, 484, 105));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->font().pixelSize(), 13);
    QCOMPARE(Find<QProgressBar>(window, "operationBar")->geometry(), QRect(22, 121, 484, 9));
    QCOMPARE(Find<QProgressBar>(window, "mainScriptBar")->geometry(), QRect(22, 147, 484, 8));
    QVERIFY(!Find<QProgressBar>(window, "cardScriptBar")->isTextVisible());
    auto* start = Find<QPushButton>(window, "startButton");
    QCOMPARE(start->geometry(), QRect(180, 165, 169, 41));
    QCOMPARE(start->font().pixelSize(), 16);
    // Without readid.ini beside the program, Read Id and Quit stay hidden.
    QVERIFY(!Find<QPushButton>(window, "readIdButton")->isVisible());
    QVERIFY(!Find<QPushButton>(window, "quitButton")->isVisible());

    QStringList titles;
    for (QAction* menu : window.menuBar()->actions()) titles << menu->text();
    QCOMPARE(titles, (QStringList{"&Port", "&Mode", "&About"}));
    QCOMPARE(Item(window, "com1Item")->text(), QStringLiteral("Com &1\t/dev/ttyS0"));
    QCOMPARE(Item(window, "com9Item")->text(), QStringLiteral("Com &9\t/dev/ttyS8"));
    QCOMPARE(Item(window, "lanItem")->text(), QStringLiteral("LAN/Setup"));
    const QList<QAction*> port_items = Find<QMenu>(window, "portMenu")->actions();
    QVERIFY(port_items.at(9)->isSeparator());
    QCOMPARE(port_items.at(10), Item(window, "lanItem"));
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com1Item"});
    QVERIFY(Item(window, "autoItem")->isChecked());
    QVERIFY(!Item(window, "manualItem")->isChecked());
    QCOMPARE(Item(window, "aboutItem")->text(), QStringLiteral("About Talvenor Orbex Updater"));

    // The first idle tick names the Start button and shows the idle text.
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QCOMPARE(LastMemoLine(window), kIdleText);
  }

  void ComDevicesFromTheParameterFileShowInThePortMenu() {
    BaseFolder base;
    base.Write("Updater.prm", "CON_TYPE=RS232\r\nCOM_PORT=COM2\r\nCOM2_DEVICE=/dev/ttyUSB0\r\n");
    auto gui = OpenWindow(base);
    QCOMPARE(Item(gui->Window(), "com2Item")->text(), QStringLiteral("Com &2\t/dev/ttyUSB0"));
    QCOMPARE(CheckedItems(gui->Window(), kPortItems), QStringList{"com2Item"});
  }

  void WidgetsFollowTheModels() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    UpdaterModel& logic = gui->Program().Model();

    auto* bar = Find<QProgressBar>(window, "cardScriptBar");
    logic.card_script_bar.SetMax(4);
    logic.card_script_bar.SetPosition(3);
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 3);
    // A bar without range shows empty, not Qt's busy indicator.
    logic.card_script_bar.SetMax(0);
    QCOMPARE(bar->minimum(), 0);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    auto* memo = Find<QPlainTextEdit>(window, "statusBox");
    for (int i = 1; i <= 40; ++i) logic.status_box.Append("line " + std::to_string(i));
    QCOMPARE(LastMemoLine(window), QStringLiteral("line 40"));
    // The newest line is in view, even after the user scrolled up.
    memo->verticalScrollBar()->setValue(0);
    logic.status_box.Append("line 41");
    QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);

    logic.port_menu.SetEnabled(false);
    QVERIFY(!Find<QMenu>(window, "portMenu")->menuAction()->isEnabled());
    logic.start.SetCaption("STOP");
    logic.quit.SetEnabled(false);
    QCOMPARE(Find<QPushButton>(window, "startButton")->text(), QStringLiteral("STOP"));
    QVERIFY(!Find<QPushButton>(window, "quitButton")->isEnabled());
  }

  void RadioGroupsStayExclusive() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    UpdaterModel& logic = gui->Program().Model();
    ModalHandler modal;

    Item(window, "com3Item")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});
    QVERIFY(logic.com3_item.Checked() && !logic.com1_item.Checked());
    // Choosing the checked item again keeps it checked.
    Item(window, "com3Item")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});

    // LAN/Setup is checked only when the dialog was applied.
    modal.Then([](QWidget* dialog) { dialog->findChild<QPushButton*>("cancelButton")->click(); });
    Item(window, "lanItem")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});
    modal.Then([](QWidget* dialog) { dialog->findChild<QPushButton*>("applyButton")->click(); });
    Item(window, "lanItem")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"lanItem"});
    QVERIFY(logic.lan_item.Checked() && !logic.com3_item.Checked());
    QCOMPARE(logic.SelectedComPort(), std::string("COM1"));

    // Manual mode opens the component selection dialog.
    QString shown;
    modal.Then([&shown](QWidget* dialog) {
      shown = dialog->windowTitle();
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    Item(window, "manualItem")->trigger();
    QCOMPARE(shown, QStringLiteral("Component Selection"));
    QCOMPARE(CheckedItems(window, {"autoItem", "manualItem"}), QStringList{"manualItem"});
    Item(window, "autoItem")->trigger();
    QCOMPARE(CheckedItems(window, {"autoItem", "manualItem"}), QStringList{"autoItem"});
    QVERIFY(logic.auto_item.Checked() && !logic.manual_item.Checked());
    QCOMPARE(modal.Unexpected(), 0);
  }

  void StartRunsAndStopReturnsToIdle() {
    BaseFolder base;
    // A LAN device that never answers: the run waits for it until STOP.
    base.Write("script.ini", "rem nothing to do\r\n");
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    base.Write("Updater.prm",
               QStringLiteral("CON_TYPE=UDP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=%1\r\nLOCAL_PORT=0\r\n")
                   .arg(FreeUdpPort())
                   .toLatin1());
    base.Write("readid.ini", "rem\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    ModalHandler modal;
    auto* start = Find<QPushButton>(window, "startButton");
    auto* quit = Find<QPushButton>(window, "quitButton");
    auto* read_id = Find<QPushButton>(window, "readIdButton");
    QVERIFY(quit->isVisible() && read_id->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!quit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);
    QVERIFY(!read_id->isEnabled());
    QVERIFY(!Find<QMenu>(window, "portMenu")->menuAction()->isEnabled());
    QVERIFY(!Find<QMenu>(window, "modeMenu")->menuAction()->isEnabled());
    QVERIFY(Find<QMenu>(window, "aboutMenu")->menuAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window),
                              QStringLiteral("Switch ON device while pushing the ENTER button"), kWait);

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(quit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QVERIFY(read_id->isEnabled());
    QVERIFY(Find<QMenu>(window, "portMenu")->menuAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    QCOMPARE(gui->Program().Model().Run().Link().Connection(), ConnectionType::kNone);
    QCOMPARE(modal.Unexpected(), 0);
  }

  void FailedRunShowsTheErrorBox() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    auto* start = Find<QPushButton>(window, "startButton");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    ModalHandler modal;
    SeenBox box;
    QString start_while_shown;
    modal.Then(RecordAndAccept(box, [&] { start_while_shown = start->text(); }));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    const QString script = base.File("script.ini");
    QCOMPARE(box.text, script + " File not found !!!\n" + script);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.buttons, 1);
    // Without Read Id the Start button offers QUIT while the box is open.
    QCOMPARE(start_while_shown, QStringLiteral("QUIT"));
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    const QStringList lines = Find<QPlainTextEdit>(window, "statusBox")->toPlainText().split('\n');
    QVERIFY(lines.contains(script + " File not found !!!"));
    QCOMPARE(modal.Unexpected(), 0);
  }

  void UdpSendErrorShowsTheSocketErrorBox() {
    BaseFolder base;
    base.Write("script.ini", "rem\r\n");
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    // Port 0 is no destination: the first datagram cannot go out.
    base.Write("Updater.prm", "CON_TYPE=UDP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=0\r\nLOCAL_PORT=0\r\n");
    auto gui = OpenWindow(base);
    auto* start = Find<QPushButton>(gui->Window(), "startButton");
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

  void ClosingDuringARunAsksFirst() {
    BaseFolder base;
    // A LAN device that never answers: the run waits for it.
    base.Write("script.ini", "rem nothing to do\r\n");
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    base.Write("Updater.prm",
               QStringLiteral("CON_TYPE=UDP\r\nREMOTE_IP=127.0.0.1\r\nREMOTE_PORT=%1\r\nLOCAL_PORT=0\r\n")
                   .arg(FreeUdpPort())
                   .toLatin1());
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* start = Find<QPushButton>(window, "startButton");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);

    ModalHandler modal;
    QString question;
    QString default_button;
    // Enter takes the default answer, No: the window stays and the run goes on.
    modal.Then([&](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      QVERIFY(box);
      question = box->text();
      default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
      QTest::keyClick(box, Qt::Key_Return);
    });
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(question, QStringLiteral("An update is in progress. Stop it and close?"));
    QCOMPARE(default_button.remove('&'), QStringLiteral("No"));
    QVERIFY(window.isVisible());
    QCOMPARE(start->text(), QStringLiteral("STOP"));

    // Yes stops the run and closes the window.
    modal.Then([](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      QVERIFY(box);
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kWait);
    QCOMPARE(modal.Unexpected(), 0);
  }

  void QuitClosesTheWindowAndWritesTheParameters() {
    BaseFolder base;
    base.Write("readid.ini", "rem\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Item(window, "com3Item")->trigger();
    QTest::mouseClick(Find<QPushButton>(window, "quitButton"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(base.Read("Updater.prm"),
             QByteArray("CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nREMOTE_IP=192.168.0.10\r\nREMOTE_PORT=10500\r\n"
                        "LOCAL_PORT=10500\r\n"));
  }
};

ORBEX_GUI_TEST_MAIN(MainWindowTest)
#include "window_test.moc"
