// The main window as the user sees it: its controls, menus and status bar follow the run's models,
// clicks and menu choices reach the run, a failed run ends in the error box with its hints,
// closing writes the parameters.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <memory>

#include "gui/UpdaterGui.h"
#include "support/GuiTestSupport.h"

using namespace orbex;
using namespace orbex::test;

namespace {

// The QTRY macros return as soon as their condition holds, so a long limit costs time only when a
// test fails.
constexpr int kWait = 10000;  // generous: the machine may be busy
const QString kIdleText = QStringLiteral("Click on button START to begin program operation");

// Searches the whole tree below the window by type and object name, and gives null when nothing
// matches. The tests use the result unchecked, so the names they pass must be the ones the window
// sets.
template <typename T>
T* Find(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

QAction* Item(QWidget& window, const char* name) { return Find<QAction>(window, name); }

// The whole text of the status bar's line, however much of it fits.
QString StatusLine(QWidget& window) { return Find<QLabel>(window, "statusLine")->toolTip(); }

// The last block is whatever follows the last line break, so this is the newest line of the status
// box, or an empty string while the box is empty.
QString LastMemoLine(QWidget& window) {
  return Find<QPlainTextEdit>(window, "statusBox")->document()->lastBlock().text();
}

// Keeps the order of `names`. Comparing the result with a one-element list proves two things at
// once: that item is checked and none of the others is. With COM1 and LAN both checked it would
// give com1Item and lanItem, and the comparison would fail.
QStringList CheckedItems(QWidget& window, const QStringList& names) {
  QStringList checked;
  for (const QString& name : names)
    if (window.findChild<QAction*>(name)->isChecked()) checked << name;
  return checked;
}

// The items that exclude one another: nine COM ports and LAN. The item for another serial device
// is left out, because it opens a dialog that remaps the selected COM item and is no choice of its
// own.
const QStringList kPortItems{"com1Item", "com2Item", "com3Item", "com4Item", "com5Item",
                             "com6Item", "com7Item", "com8Item", "com9Item", "lanItem"};

}  // namespace

// Each test builds its own folder and window, so no Updater.prm carries over from one to the next.
// The folder is declared before the window and therefore destroyed after it; a ModalHandler comes
// last and goes first.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The base folder is empty, so what is checked here are the defaults: COM1, automatic mode, and
  // no device known yet.
  void LayoutAndMenusAtStart() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    // Geometry and visibility are read only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.centralWidget()->size(), QSize(528, 216));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // The status bar adds to the height only, however long its line.
    QCOMPARE(window.width(), 528);
    // The heights of the menu bar and the status bar depend on style and font, so they are asked
    // for; only the 216 between them is fixed.
    QCOMPARE(window.height(), window.menuBar()->height() + 216 + window.statusBar()->height());
    // Minimise and close, never maximise.
    QCOMPARE(window.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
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
    QCOMPARE(titles, (QStringList{"&Package", "&Port", "&Mode", "&About"}));
    // Only the start is compared, because a machine without this port has " (not present)" after
    // the path.
    QVERIFY(Item(window, "com1Item")->text().startsWith(QStringLiteral("Com &1\t/dev/ttyS0")));
    QVERIFY(Item(window, "com9Item")->text().startsWith(QStringLiteral("Com &9\t/dev/ttyS8")));
    // Every item has its mnemonic; the captions read as they always did.
    QCOMPARE(Item(window, "lanItem")->text(), QStringLiteral("&LAN/Setup"));
    // Counted from 0, the nine COM items come before index 9, which puts the other serial device
    // at 9, the separator at 10 and LAN at 11.
    const QList<QAction*> port_items = Find<QMenu>(window, "portMenu")->actions();
    QCOMPARE(port_items.at(9), Item(window, "otherSerialItem"));
    QVERIFY(port_items.at(10)->isSeparator());
    QCOMPARE(port_items.at(11), Item(window, "lanItem"));
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com1Item"});
    QVERIFY(Item(window, "autoItem")->isChecked());
    QVERIFY(!Item(window, "manualItem")->isChecked());
    QCOMPARE(Item(window, "aboutItem")->text(), QStringLiteral("&About Talvenor Orbex Updater"));
    // Separators and hidden items are exempt; a visible item without an ampersand fails the test
    // and is reported by its object name.
    for (QAction* menu : window.menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        QVERIFY2(item->isSeparator() || item->text().contains('&') || !item->isVisible(),
                 qPrintable(item->objectName()));

    // The first idle tick names the Start button and shows the idle text.
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QCOMPARE(LastMemoLine(window), kIdleText);
    QCOMPARE(StatusLine(window),
             QStringLiteral("COM1 (/dev/ttyS0) | %1 | Not sealed | Auto").arg(base.Name()));
  }

  // Each COM item names its device and says when this machine lacks it; "Other serial device..."
  // maps the selected COM item to one the machine has, and closing keeps that in Updater.prm.
  void PortMenuKnowsTheMachine() {
    // A pseudo-terminal gives the test a device path that exists without any serial hardware. It
    // is held open until the end of the test, so the path stays valid for as long as the window
    // refers to it.
    PseudoTerminal adapter;
    QVERIFY(!adapter.Path().isEmpty());
    BaseFolder base;
    const QString missing = QStringLiteral("/dev/orbex-test-no-such-device");
    // Covers both cases at once: COM2 leads to a device that exists, while COM3, the selected
    // port, leads to one that does not.
    base.Write("Updater.prm",
               QStringLiteral("CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nCOM2_DEVICE=%1\r\nCOM3_DEVICE=%2\r\n")
                   .arg(adapter.Path(), missing)
                   .toLocal8Bit());
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    struct Shown {
      const char* item;
      QString text;
      bool enabled;
    };
    const Shown before[] = {{"com2Item", "Com &2\t" + adapter.Path(), true},
                            {"com3Item", "Com &3\t" + missing + " (not present)", false}};
    for (const Shown& shown : before) {
      QCOMPARE(Item(window, shown.item)->text(), shown.text);
      QCOMPARE(Item(window, shown.item)->isEnabled(), shown.enabled);
    }
    // A missing device does not move the selection: COM3 stays checked although its item is
    // disabled.
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});
    QCOMPARE(StatusLine(window),
             QStringLiteral("COM3 (%1) | %2 | Not sealed | Auto").arg(missing, base.Name()));

    ModalHandler modal;
    QString prompt;
    QStringList rows;
    // The dialog's texts are copied out here and compared after it has closed. A failed check
    // inside the handler would return from the handler only and leave the dialog open.
    modal.Then([&](QWidget* dialog) {
      prompt = dialog->findChild<QLabel*>("promptLabel")->text();
      auto* list = dialog->findChild<QListWidget*>("deviceList");
      for (int row = 0; row < list->count(); ++row) rows << list->item(row)->text();
      // Matched by its start, because the row goes on after the path with the COM name that
      // already leads there.
      const QList<QListWidgetItem*> found = list->findItems(adapter.Path(), Qt::MatchStartsWith);
      // Without a matching row OK is still pressed, so the test goes on to the checks below and
      // fails there instead of hanging.
      if (!found.isEmpty()) list->setCurrentItem(found.first());
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    Item(window, "otherSerialItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(prompt, QStringLiteral("The device COM3 leads to:"));
    QVERIFY2(rows.contains(adapter.Path() + "   (COM2)"), qPrintable(rows.join(", ")));
    // The list offers what the machine has; a path that is only named in the settings does not
    // appear in it.
    QVERIFY(!rows.join(' ').contains(missing));

    QCOMPARE(Item(window, "com3Item")->text(), "Com &3\t" + adapter.Path());
    QVERIFY(Item(window, "com3Item")->isEnabled());
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});
    QCOMPARE(StatusLine(window),
             QStringLiteral("COM3 (%1) | %2 | Not sealed | Auto").arg(adapter.Path(), base.Name()));
    window.close();
    // The whole file is compared, so the order of the keys counts too. COM3 now leads to the same
    // device as COM2, and the single arg() call fills both places marked %1. The three network
    // lines were not in the file before and are written with their default values.
    QCOMPARE(base.Read("Updater.prm"),
             QStringLiteral("CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nCOM2_DEVICE=%1\r\nCOM3_DEVICE=%1\r\n"
                            "REMOTE_IP=192.168.0.10\r\nREMOTE_PORT=10500\r\nLOCAL_PORT=10500\r\n")
                 .arg(adapter.Path())
                 .toLocal8Bit());
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Changes the models directly, without a run. The widgets are checked straight after each change
  // with no event loop in between, so a model must update its widget within the call.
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
    // Qt draws the busy indicator when minimum and maximum are both 0, so the widget has to keep a
    // positive maximum while the model's is 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    auto* memo = Find<QPlainTextEdit>(window, "statusBox");
    // Forty lines are far more than fit: at 13 pixels a line, a box 105 pixels high shows about
    // eight.
    for (int i = 1; i <= 40; ++i) logic.status_box.Append("line " + std::to_string(i));
    QCOMPARE(LastMemoLine(window), QStringLiteral("line 40"));
    // The newest line is in view, even after the user scrolled up.
    memo->verticalScrollBar()->setValue(0);
    logic.status_box.Append("line 41");
    QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    // Without this the comparison above could pass as 0 == 0, with nothing to scroll at all.
    QVERIFY(memo->verticalScrollBar()->maximum() > 0);

    logic.port_menu.SetEnabled(false);
    // A menu in the menu bar is greyed through its menu action, so that is where the state is
    // read.
    QVERIFY(!Find<QMenu>(window, "portMenu")->menuAction()->isEnabled());
    logic.start.SetCaption("STOP");
    logic.quit.SetEnabled(false);
    QCOMPARE(Find<QPushButton>(window, "startButton")->text(), QStringLiteral("STOP"));
    QVERIFY(!Find<QPushButton>(window, "quitButton")->isEnabled());
  }

  void RadioGroupsStayExclusive() {
    BaseFolder base;
    // COM3 leads to a device that exists: its item can be chosen.
    PseudoTerminal adapter;
    // Neither a connection type nor a selected port is given, so the window starts on COM1 and the
    // click below is a real change.
    base.Write("Updater.prm", "COM3_DEVICE=" + adapter.Path().toLocal8Bit() + "\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    UpdaterModel& logic = gui->Program().Model();
    ModalHandler modal;

    Item(window, "com3Item")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});
    // The menu and the model each hold a checked state; both must agree after a click.
    QVERIFY(logic.com3_item.Checked() && !logic.com1_item.Checked());
    // Choosing the checked item again keeps it checked.
    Item(window, "com3Item")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});

    // LAN/Setup is checked only when the dialog was applied.
    modal.Then([](QWidget* dialog) { dialog->findChild<QPushButton*>("cancelButton")->click(); });
    Item(window, "lanItem")->trigger();
    // Cancel leaves the earlier port checked, although the click went to the LAN item.
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"com3Item"});
    modal.Then([](QWidget* dialog) { dialog->findChild<QPushButton*>("applyButton")->click(); });
    Item(window, "lanItem")->trigger();
    QCOMPARE(CheckedItems(window, kPortItems), QStringList{"lanItem"});
    QVERIFY(logic.lan_item.Checked() && !logic.com3_item.Checked());
    // While LAN is selected the COM port reads as COM1, not as COM3, which was chosen last.
    QCOMPARE(logic.SelectedComPort(), std::string("COM1"));

    // Manual mode opens the component selection dialog.
    QString shown;
    modal.Then([&shown](QWidget* dialog) {
      shown = dialog->windowTitle();
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    Item(window, "manualItem")->trigger();
    // No wait is needed: trigger() returns only after the dialog has closed, so the handler has
    // already stored the title.
    QCOMPARE(shown, QStringLiteral("Component Selection"));
    QCOMPARE(CheckedItems(window, {"autoItem", "manualItem"}), QStringList{"manualItem"});
    Item(window, "autoItem")->trigger();
    QCOMPARE(CheckedItems(window, {"autoItem", "manualItem"}), QStringList{"autoItem"});
    QVERIFY(logic.auto_item.Checked() && !logic.manual_item.Checked());
    // Three dialogs had a handler queued; a count above 0 would mean that something else opened,
    // for instance on the way back to automatic mode.
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Follows one run from START to STOP and back, checking at each stage which controls are locked.
  // A missing script or HEX file would end the run early, so both are supplied.
  void StartRunsAndStopReturnsToIdle() {
    BaseFolder base;
    // A LAN device that never answers: the run waits for it until STOP.
    base.Write("script.ini", "rem nothing to do\r\n");
    // An Intel HEX file with only its end record: no data bytes, address 0000, type 01, and the
    // checksum FF, since 01 + FF wraps to 00.
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    LinkToASilentUdpDevice(base);
    // The presence of this file is what makes Read Id and Quit visible.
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
    // Quit is locked within the click itself, so this is checked without waiting; the STOP caption
    // may come later and is waited for.
    QVERIFY(!quit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);
    QVERIFY(!read_id->isEnabled());
    QVERIFY(!Find<QMenu>(window, "portMenu")->menuAction()->isEnabled());
    QVERIFY(!Find<QMenu>(window, "modeMenu")->menuAction()->isEnabled());
    QVERIFY(Find<QMenu>(window, "aboutMenu")->menuAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window),
                              QStringLiteral("Switch ON device while pushing the ENTER button"), kWait);

    QTest::mouseClick(start, Qt::LeftButton);
    // Quit is likewise released within the click on STOP, before the caption has changed back.
    QVERIFY(quit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QVERIFY(read_id->isEnabled());
    QVERIFY(Find<QMenu>(window, "portMenu")->menuAction()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    // Going back to idle must also close the link, not just reset the buttons.
    QCOMPARE(gui->Program().Model().Run().Link().Connection(), ConnectionType::kNone);
    QCOMPARE(modal.Unexpected(), 0);
  }

  // The folder is empty, so the run fails on the missing script.ini before any device is involved.
  void FailedRunShowsTheErrorBox() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    auto* start = Find<QPushButton>(window, "startButton");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    ModalHandler modal;
    SeenBox box;
    QString start_while_shown;
    // Queued before the click, because the box blocks whoever opens it. The extra function reads
    // the button while the box is still open; afterwards the caption is START again.
    modal.Then(RecordAndAccept(box, [&] { start_while_shown = start->text(); }));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    const QString script = base.File("script.ini");
    // The message comes first, then the path of the script on a line of its own; here the message
    // names the same path.
    QCOMPARE(box.text, script + " File not found !!!\r\n" + script);
    // This failure comes without hints, unlike a serial port that cannot be opened.
    QCOMPARE(box.informative, QString());
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QCOMPARE(box.buttons, 1);
    // Without Read Id the Start button offers QUIT while the box is open.
    QCOMPARE(start_while_shown, QStringLiteral("QUIT"));
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    // The idle text has become the last line by now, so the failure is looked for among all lines
    // of the box.
    const QStringList lines = Find<QPlainTextEdit>(window, "statusBox")->toPlainText().split('\n');
    QVERIFY(lines.contains(script + " File not found !!!"));
    QCOMPARE(modal.Unexpected(), 0);
  }

  // A serial port that cannot be opened: the box says what to do about it, and the status bar
  // keeps the failure in red until the next start.
  void SerialOpenFailureShowsItsHints() {
    BaseFolder base;
    // The script and the HEX file are there so that the run gets as far as opening the port.
    base.Write("script.ini", "rem\r\n");
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    // No connection type is given: a COM port alone is enough to make the run use the serial line.
    base.Write("Updater.prm", "COM_PORT=COM4\r\nCOM4_DEVICE=/dev/orbex-test-no-such-device\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    auto* start = Find<QPushButton>(window, "startButton");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    ModalHandler modal;
    SeenBox box;
    QString status_while_shown;
    modal.Then(RecordAndAccept(box, [&] { status_while_shown = StatusLine(window); }));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);

    QCOMPARE(box.text, "Error while opening COM4\r\n" + base.File("script.ini"));
    // Only the start is compared; more hints may follow it.
    QVERIFY2(box.informative.startsWith(
                 "COM4 is /dev/orbex-test-no-such-device, which does not exist. Map COM4 to a device with "
                 "COM4_DEVICE=PATH in Updater.prm, or choose the device with Port > Other serial device..."),
             qPrintable(box.informative));
    QVERIFY(!box.informative.contains("--port"));
    QCOMPARE(status_while_shown, QStringLiteral("Failed: Error while opening COM4"));
    QVERIFY(Find<QLabel>(window, "statusLine")->styleSheet().contains("color"));
    QTRY_COMPARE_WITH_TIMEOUT(LastMemoLine(window), kIdleText, kWait);
    // The status box has gone back to the idle text by now, but the status bar still shows the
    // failure.
    QCOMPARE(StatusLine(window), QStringLiteral("Failed: Error while opening COM4"));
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
    // The handler leaves the queue before it runs, so an empty queue does not yet prove that the
    // box was recorded; the text does.
    QTRY_VERIFY_WITH_TIMEOUT(!box.text.isEmpty(), kWait);
    // The error number and its wording come from the system, so only the fixed beginning and the
    // line break are checked.
    QVERIFY2(box.text.startsWith("Socket Error # "), qPrintable(box.text));
    QVERIFY(box.text.contains('\n'));
    QCOMPARE(box.buttons, 1);
    QTest::mouseClick(start, Qt::LeftButton);  // STOP
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Closes the window twice during the same run, answering No and then Yes, so the second attempt
  // also shows that the first left the run untouched.
  void ClosingDuringARunAsksFirst() {
    BaseFolder base;
    // A LAN device that never answers: the run waits for it.
    base.Write("script.ini", "rem nothing to do\r\n");
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    LinkToASilentUdpDevice(base);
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
      // A box without a default button gives an empty string, which fails the comparison below
      // instead of crashing the handler.
      default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
      // The key goes to the box, not to a button, so it is the box's own default that gets
      // pressed.
      QTest::keyClick(box, Qt::Key_Return);
    });
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(question, QStringLiteral("An update is in progress. Stop it and close?"));
    // The caption may carry a mnemonic: "&No" becomes "No" once the ampersand is removed.
    QCOMPARE(default_button.remove('&'), QStringLiteral("No"));
    QVERIFY(window.isVisible());
    // The caption shows that the run is still on; a visible window alone would not.
    QCOMPARE(start->text(), QStringLiteral("STOP"));

    // Yes stops the run and closes the window.
    modal.Then([](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      QVERIFY(box);
      // Yes is found by its role and clicked, since Enter would answer No.
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    window.close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kWait);
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Read Id writes nothing to the device: closing the window or Quit during it stops it and closes
  // at once, without a question.
  void ClosingDuringReadIdAsksNothing_data() {
    // QtTest calls the test of the same name once for each row; the row's name shows in the report
    // which way of closing failed.
    QTest::addColumn<bool>("by_quit");
    QTest::newRow("closing the window") << false;
    QTest::newRow("Quit") << true;
  }

  void ClosingDuringReadIdAsksNothing() {
    QFETCH(bool, by_quit);
    BaseFolder base;
    // A LAN device that never answers: the run waits for it.
    base.Write("readid.ini", "rem\r\n");
    // There is no script.ini in this folder: reading the id needs only readid.ini and a link.
    LinkToASilentUdpDevice(base);
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* start = Find<QPushButton>(window, "startButton");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QTest::mouseClick(Find<QPushButton>(window, "readIdButton"), Qt::LeftButton);
    // The Start button turns to STOP while the id is read, just as in an update run.
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);

    // A question would be rejected (No) by the handler, and the window would stay.
    ModalHandler modal;
    if (by_quit)
      QTest::mouseClick(Find<QPushButton>(window, "quitButton"), Qt::LeftButton);
    else
      window.close();
    // Checked without waiting: both ways must have closed the window by the time the call returns.
    QVERIFY(!window.isVisible());
    // A hidden window is not enough; the run behind it must have stopped as well.
    QCOMPARE(gui->Program().Model().State(), RunState::kIdle);
    QCOMPARE(modal.Unexpected(), 0);
  }

  void QuitClosesTheWindowAndWritesTheParameters() {
    BaseFolder base;
    // Without this file the Quit button is hidden and could not be clicked.
    base.Write("readid.ini", "rem\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Goes to the model and not through the menu, whose COM3 item is disabled on a machine without
    // that device.
    gui->Program().Model().OnComClicked(3);
    QTest::mouseClick(Find<QPushButton>(window, "quitButton"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    // There was no Updater.prm before, so closing creates it with the chosen port and the
    // defaults. No device lines appear, because no COM port was mapped to another path.
    QCOMPARE(base.Read("Updater.prm"),
             QByteArray("CON_TYPE=RS232\r\nCOM_PORT=COM3\r\nREMOTE_IP=192.168.0.10\r\nREMOTE_PORT=10500\r\n"
                        "LOCAL_PORT=10500\r\n"));
  }
};

// The main function sets the environment variables before it constructs QApplication, which
// chooses its platform at that point.
ORBEX_GUI_TEST_MAIN(MainWindowTest)
#include "window_test.moc"
