// What the window gives support: Find and Save of the status box, the silence warning that counts
// on, a device path typed into Port > Other serial device..., dialogs that open over the window,
// and what each component choice covers of the scripts.
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <memory>

#include "gui/StatusBoxTools.h"
#include "gui/UpdaterGui.h"
#include "gui/ViewHelpers.h"
#include "support/GuiTestSupport.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;

// Time moves only when the test moves it.
class TestClock final : public Clock {
 public:
  uint32_t NowMs() const override { return now_ms_; }
  void Advance(uint32_t ms) { now_ms_ += ms; }

 private:
  uint32_t now_ms_ = 1000;
};

QString StatusLine(QWidget& window) { return window.findChild<QLabel*>("statusLine")->toolTip(); }

}  // namespace

class SupportToolsTest : public QObject {
  Q_OBJECT

 private slots:
  // Ctrl+F opens Find; Next and Previous go round the lines; a text that is nowhere says so.
  void FindLocatesStatusLines() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    UpdaterModel& logic = gui->Program().Model();
    for (const char* line : {"Synchronize...", "Device ID : AAAA", "Erase PSD bank 0", "Erase PSD bank 1"})
      logic.status_box.Append(line);
    auto* box = window.findChild<QPlainTextEdit*>("statusBox");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    StatusFindDialog* find = window.StatusTools()->FindDialog();
    QVERIFY(find && find->isVisible());
    QTest::keyClicks(find->findChild<QLineEdit*>("findEdit"), "psd bank");
    const auto found_line = [box] { return box->textCursor().block().text(); };
    Click(find, "nextButton");
    QCOMPARE(found_line(), QStringLiteral("Erase PSD bank 0"));
    QCOMPARE(box->textCursor().selectedText(), QStringLiteral("PSD bank"));
    Click(find, "nextButton");
    QCOMPARE(found_line(), QStringLiteral("Erase PSD bank 1"));
    Click(find, "nextButton");  // round to the first again
    QCOMPARE(found_line(), QStringLiteral("Erase PSD bank 0"));
    Click(find, "previousButton");
    QCOMPARE(found_line(), QStringLiteral("Erase PSD bank 1"));
    QVERIFY(find->findChild<QLabel*>("findResult")->text().isEmpty());

    Retype(find, "findEdit", "JTAG");
    Click(find, "nextButton");
    QCOMPARE(find->findChild<QLabel*>("findResult")->text(), QStringLiteral("Not found"));
    QCOMPARE(found_line(), QStringLiteral("Erase PSD bank 1"));
    // The whole text, every line, is what Copy all and Save as... take.
    QCOMPARE(window.StatusTools()->WholeText().count('\n'), qsizetype(logic.status_box.Lines().size()));
  }

  // Saving replaces a file whole; a folder that cannot be written to is said, and nothing is left.
  void SaveWritesTheWholeTextOrNothing() {
    BaseFolder base;
    base.Write("status.txt", "an older, longer text than the new one\n");
    QString error;
    QVERIFY(SaveTextFile(base.File("status.txt"), "line 1\nline 2\n", error));
    QCOMPARE(base.Read("status.txt"), QByteArray("line 1\nline 2\n"));
    QVERIFY(!SaveTextFile(base.File("no-such-folder/status.txt"), "x\n", error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(base.File("no-such-folder/status.txt")));
  }

  // A silent device: the amber warning comes at 10 s and counts on each second, past 30 s.
  void NoAnswerWarningCountsOn() {
    BaseFolder base;
    base.Write("script.ini", "rem nothing to do\r\n");
    base.Write("BOOT_EXT_OPTION.HEX", ":00000001FF\r\n");
    LinkToASilentUdpDevice(base);
    TestClock clock;
    UpdaterGuiOptions options;
    options.base_dir = base.PathText();
    options.clock = &clock;
    UpdaterGui gui(options);
    gui.Window().show();
    UpdaterModel& logic = gui.Program().Model();
    ModalHandler modal;
    QTRY_COMPARE_WITH_TIMEOUT(logic.start.Caption(), std::string("START"), kWait);
    logic.OnStartClicked();
    const auto warned = [&] { return StatusLine(gui.Window()).startsWith("No answer from the device for "); };
    for (int second = 0; second < 60 && !warned(); ++second) {
      clock.Advance(1000);
      logic.Tick();
    }
    QCOMPARE(StatusLine(gui.Window()),
             QStringLiteral("No answer from the device for 10 s: check the cable, the power and the port"));
    for (int second = 0; second < 22; ++second) {
      clock.Advance(1000);
      logic.Tick();
    }
    QCOMPARE(StatusLine(gui.Window()),
             QStringLiteral("No answer from the device for 32 s: check the cable, the power and the port"));
    QVERIFY(gui.Window().findChild<QLabel*>("statusLine")->styleSheet().contains("color"));
    // STOP ends the count: the outcome replaces it.
    logic.OnStopKey();
    QVERIFY2(StatusLine(gui.Window()).startsWith("Stopped after "), qPrintable(StatusLine(gui.Window())));
    QCOMPARE(modal.Unexpected(), 0);
  }

  // A path typed in leads the COM item there, as a listed device does; a COM name or an
  // out-of-range one is refused in the dialog, which stays open.
  void TypedDevicePathLeadsTheComItemThere() {
    PseudoTerminal adapter;
    QVERIFY(!adapter.Path().isEmpty());
    BaseFolder base;
    base.Write("Updater.prm", "CON_TYPE=RS232\r\nCOM_PORT=COM2\r\n");
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ModalHandler modal;
    QStringList problems;
    QPoint dialog_centre;
    modal.Then([&](QWidget* dialog) {
      dialog_centre = dialog->frameGeometry().center();
      for (const char* wrong : {"COM12", "com3"}) {
        Retype(dialog, "pathEdit", wrong);
        Click(dialog, "okButton");
        problems << dialog->findChild<QLabel*>("pathProblem")->text();
      }
      Retype(dialog, "pathEdit", adapter.Path());
      Click(dialog, "okButton");
    });
    window.findChild<QAction*>("otherSerialItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(problems, (QStringList{"COM names run from COM1 to COM9; give any other port by its device path",
                                    "com3 is a COM name: type the device path it leads to"}));
    QCOMPARE(window.findChild<QAction*>("com2Item")->text(), "Com &2\t" + adapter.Path());
    QVERIFY(window.findChild<QAction*>("com2Item")->isEnabled());
    QCOMPARE(StatusLine(window),
             QStringLiteral("COM2 (%1) | %2 | Not sealed | Auto").arg(adapter.Path(), base.Name()));
    QVERIFY2((dialog_centre - window.frameGeometry().center()).manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(dialog_centre.x()).arg(dialog_centre.y())));
    window.close();
    QVERIFY(base.Read("Updater.prm").contains("COM2_DEVICE=" + adapter.Path().toLocal8Bit() + "\r\n"));
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Each dialog opens in the middle of the window, however often and wherever it was left.
  void DialogsOpenOverTheWindow() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.move(40, 30);
    ModalHandler modal;
    QList<QPoint> offsets;
    QString about_title;
    int about_width = 0;
    const auto record = [&](QWidget* dialog) {
      offsets << dialog->frameGeometry().center() - window.frameGeometry().center();
      dialog->move(dialog->pos() + QPoint(70, 50));  // the user moves it away
    };
    for (int time = 0; time < 2; ++time) {
      modal.Then([&](QWidget* dialog) {
        record(dialog);
        Click(dialog, "cancelButton");
      });
      window.findChild<QAction*>("lanItem")->trigger();
      modal.Then([&](QWidget* dialog) {
        record(dialog);
        about_title = dialog->windowTitle();
        about_width = dialog->width();
        Click(dialog, "okButton");
      });
      window.findChild<QAction*>("aboutItem")->trigger();
      QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    }
    QCOMPARE(offsets.size(), 4);
    for (const QPoint& offset : offsets)
      QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QString::number(offset.x())));
    // The title bar has room for the whole title.
    QCOMPARE(about_title, QStringLiteral("About Talvenor Orbex Updater"));
    QVERIFY(about_width >= AboutDialog::TitleWidth(about_title));
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Beside each choice, and in its tooltip, the script lines it covers.
  void ComponentChoicesNameTheirLines() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    ModalHandler modal;
    QStringList shown;
    QString mcu_tip;
    modal.Then([&](QWidget* dialog) {
      for (const char* name : {"motherboardLines", "mcuLines", "prom1Lines"})
        shown << dialog->findChild<QLabel*>(name)->text();
      mcu_tip = dialog->findChild<QCheckBox*>("mcuBox")->toolTip();
      Click(dialog, "okButton");
    });
    gui->Window().findChild<QAction*>("manualItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(shown, (QStringList{"CM", "P0-P7, V0-V7", "P8, V8"}));
    QVERIFY2(mcu_tip.contains("MB/script.ini"), qPrintable(mcu_tip));
    QCOMPARE(modal.Unexpected(), 0);
  }
};

ORBEX_GUI_TEST_MAIN(SupportToolsTest)
#include "support_tools_test.moc"
