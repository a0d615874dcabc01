// The window driven from the keyboard against the device simulator, as a technician at the
// bench does: Return starts, Escape stops, and a Read Id leaves the device's whole identity in a
// panel that can be read and copied.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

#include "gui/ElidedLabel.h"
#include "gui/IdentityDialog.h"
#include "gui/UpdaterGui.h"
#include "support/GuiTestSupport.h"
#include "support/SimulatedDevice.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;
constexpr int kRunWait = 120000;  // on a possibly busy machine

std::unique_ptr<UpdaterGui> OpenWindow(const BaseFolder& base, const QByteArray& port) {
  return OpenWindowOnTcpDevice(base, QStringLiteral(ORBEX_PACKAGE_DIR), port);
}

QWidget* Focused() { return QApplication::focusWidget(); }

}  // namespace

class KeysTest : public QObject {
  Q_OBJECT

 private slots:
  // Return on the opened window starts the update; Escape stops it; START has the focus again.
  void ReturnStartsAndEscapeStops() {
    SimulatedDevice device({"--turnaround-ms", "5"});  // slow enough to stop in the first bank
    const QByteArray port = device.Port();
    QVERIFY(!port.isEmpty());
    BaseFolder base;
    auto gui = OpenWindow(base, port);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ModalHandler modal;
    auto* start = window.findChild<QPushButton*>("startButton");
    auto* status = window.findChild<QLabel*>("statusLine");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QCOMPARE(Focused(), start);

    QTest::keyClick(Focused(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(status->toolTip().startsWith("MB  PSD bank 0") || modal.Unexpected() > 0,
                             kRunWait);
    // Escape stops wherever the focus is: here in the status box.
    window.findChild<QPlainTextEdit*>("statusBox")->setFocus();
    QTest::keyClick(Focused(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QCOMPARE(gui->Program().Model().State(), RunState::kIdle);
    QCOMPARE(
        status->toolTip(),
        QStringLiteral("The device is partly programmed: run the update again before switching it off."));
    QCOMPARE(Focused(), start);
    // Out of a run Escape does nothing.
    QTest::keyClick(Focused(), Qt::Key_Escape);
    QCOMPARE(gui->Program().Model().State(), RunState::kIdle);
    // The status bar keeps the device the run met until the next START.
    QVERIFY2(window.findChild<ElidedLabel*>("deviceLine")->FullText().startsWith("Device ID : AAAA"),
             qPrintable(window.findChild<ElidedLabel*>("deviceLine")->FullText()));
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Tab goes through the form as it reads: the status box, Read Id, START, Quit.
  void TabFollowsTheForm() {
    SimulatedDevice device;
    BaseFolder base;
    auto gui = OpenWindow(base, device.Port());
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QStringList order;
    window.findChild<QPlainTextEdit*>("statusBox")->setFocus();
    for (int i = 0; i < 4; ++i) {
      order << Focused()->objectName();
      QTest::keyClick(Focused(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"statusBox", "readIdButton", "startButton", "quitButton"}));
  }

  // Read Id: the caption goes back to unknown as always, and the identity panel opens with the
  // whole identity, which Copy puts on the clipboard.
  void ReadIdOpensTheIdentityPanel() {
    SimulatedDevice device;
    const QByteArray port = device.Port();
    QVERIFY(!port.isEmpty());
    BaseFolder base;
    auto gui = OpenWindow(base, port);
    MainWindow& window = gui->Window();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ModalHandler modal;
    auto* start = window.findChild<QPushButton*>("startButton");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QTest::mouseClick(window.findChild<QPushButton*>("readIdButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        (window.IdentityPanel() && window.IdentityPanel()->isVisible()) || modal.Unexpected() > 0, kRunWait);
    QCOMPARE(modal.Unexpected(), 0);
    const QStringList lines =
        window.IdentityPanel()->findChild<QPlainTextEdit*>("identityText")->toPlainText().split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Device ID : AAAA"));
    // A fresh simulated device: nothing programmed, its versions erased.
    for (const char* line : {"T0 : FFFF", "T8 : FFFF", "JTAG : 2A5C3E1B"})
      QVERIFY2(lines.contains(QString::fromLatin1(line)), qPrintable(lines.join(" | ")));
    QVERIFY2(lines.filter(QRegularExpression("^PSD 0 : \\S+$")).size() == 1, qPrintable(lines.join(" | ")));
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(),
                              QStringLiteral("Talvenor Orbex Updater (Device Id Unknown)"), kWait);
    // The form keeps the focus: Return would start the update.
    QTRY_COMPARE_WITH_TIMEOUT(Focused(), start, kWait);

    QTest::mouseClick(window.IdentityPanel()->findChild<QPushButton*>("copyButton"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), lines.join('\n') + '\n');
    // Closed, it opens again from the status bar's device.
    window.IdentityPanel()->hide();
    QTest::mouseClick(window.findChild<QLabel*>("deviceLine"), Qt::LeftButton);
    QVERIFY(window.IdentityPanel()->isVisible());
  }
};

ORBEX_GUI_TEST_MAIN(KeysTest)
#include "keys_test.moc"
