// A full update run through the window: the sample package against the device simulator on
// loopback TCP, started with the START button, ending in "Program operation completed".
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <memory>

#include "gui/HistoryWindow.h"
#include "gui/UpdaterGui.h"
#include "gui/ViewHelpers.h"
#include "support/GuiTestSupport.h"
#include "support/SimulatedDevice.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;
constexpr int kRunWait = 120000;  // the whole package, on a possibly busy machine

std::unique_ptr<UpdaterGui> OpenWindow(const BaseFolder& base, const QByteArray& port) {
  return OpenWindowOnTcpDevice(base, QStringLiteral(ORBEX_PACKAGE_DIR), port);
}

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private slots:
  void SamplePackageRunsToCompletion() {
    SimulatedDevice device;
    const QByteArray port = device.Port();
    QVERIFY(!port.isEmpty());
    BaseFolder base;
    auto gui = OpenWindow(base, port);
    MainWindow& window = gui->Window();
    QStringList captions;
    connect(&window, &QWidget::windowTitleChanged, this,
            [&captions](const QString& title) { captions << title; });
    window.show();
    ModalHandler modal;

    auto* start = window.findChild<QPushButton*>("startButton");
    auto* memo = window.findChild<QPlainTextEdit*>("statusBox");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("STOP"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(
        memo->toPlainText().contains("Program operation completed") || modal.Unexpected() > 0, kRunWait);
    QVERIFY2(modal.Unexpected() == 0, qPrintable(memo->toPlainText()));

    const QStringList lines = memo->toPlainText().split('\n');
    QVERIFY(lines.contains("Synchronize..."));
    QVERIFY(lines.contains("Device ID : AAAA"));
    QVERIFY(captions.contains("Talvenor Orbex Updater Device ID : AAAA"));
    for (const char* name : {"operationBar", "cardScriptBar", "mainScriptBar"}) {
      auto* bar = window.findChild<QProgressBar*>(name);
      QCOMPARE(bar->value(), bar->maximum());
    }
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QVERIFY2(window.findChild<QLabel*>("statusLine")->toolTip().startsWith("Completed in "),
             qPrintable(window.findChild<QLabel*>("statusLine")->toolTip()));

    // The run is on record: About > Run history... finds it by its device, with its components.
    const std::string record_id = gui->Program().Model().RecordId();
    QVERIFY(!record_id.empty());
    HistoryWindow* history = window.OpenHistory(QStringLiteral("aaaa"));
    QVERIFY(history);
    const auto found = [history, &record_id]() -> const RunRecord* {
      for (const RunRecord& record : history->Browser().Runs())
        if (record.run_id == record_id) return &record;
      return nullptr;
    };
    const RunRecord* record = found();
    QVERIFY(record);
    QCOMPARE(record->device_id, 0xAAAA);
    QCOMPARE(record->result, std::string(kRecordCompleted));
    QCOMPARE(record->front_end, std::string(kFrontEndWindow));
    QCOMPARE(record->mode, std::string("Auto"));
    QVERIFY(record->components.size() > 5);
    QVERIFY(QString::fromStdString(history->Browser().Csv()).contains(QString::fromStdString(record_id)));
    auto* filter = history->findChild<QLineEdit*>("deviceFilter");
    filter->setText(QStringLiteral("BBBB"));
    QTest::keyClick(filter, Qt::Key_Return);
    QVERIFY(!found());
    filter->setText(QStringLiteral("not hex"));
    QTest::keyClick(filter, Qt::Key_Return);
    QVERIFY(history->findChild<QLabel*>("runCount")->text().contains("is no device ID"));
  }

  void FailureInACardScriptNamesTheCardScript() {
    SimulatedDevice device({"--refuse", "erase@P1"});
    const QByteArray port = device.Port();
    QVERIFY(!port.isEmpty());
    BaseFolder base;
    auto gui = OpenWindow(base, port);
    MainWindow& window = gui->Window();
    window.show();
    ModalHandler modal;
    SeenBox box;
    modal.Then(RecordAndAccept(box));

    auto* start = window.findChild<QPushButton*>("startButton");
    auto* memo = window.findChild<QPlainTextEdit*>("statusBox");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!box.text.isEmpty(), kRunWait);

    // The error's text, CR LF and the card sub-script that was running; under them the warning
    // that the device holds part of the update (the boot area was written before the failure).
    const QStringList parts = box.text.split(QStringLiteral("\r\n"));
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[1], base.File("MB/script.ini"));
    QCOMPARE(
        box.informative,
        QStringLiteral("The device is partly programmed: run the update again before switching it off."));
    QVERIFY2(memo->toPlainText().split('\n').contains(parts[0]), qPrintable(box.text));
    QVERIFY(!memo->toPlainText().contains("Program operation completed"));
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QCOMPARE(window.findChild<QLabel*>("statusLine")->toolTip(), "Failed: " + parts[0]);
    QCOMPARE(modal.Unexpected(), 0);
  }

  // STOP after the device took the boot area: no box; the status bar says in red that the device is
  // partly programmed, and keeps saying it after the idle steps.
  void StopAfterAWriteOpensNoBox() {
    SimulatedDevice device({"--turnaround-ms", "5"});  // slow enough to stop in the first bank
    const QByteArray port = device.Port();
    QVERIFY(!port.isEmpty());
    BaseFolder base;
    auto gui = OpenWindow(base, port);
    MainWindow& window = gui->Window();
    window.show();
    ModalHandler modal;

    auto* start = window.findChild<QPushButton*>("startButton");
    auto* status = window.findChild<QLabel*>("statusLine");
    QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("START"), kWait);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(status->toolTip().startsWith("MB  PSD bank 0"), kRunWait);
    QTest::mouseClick(start, Qt::LeftButton);  // STOP
    QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QPlainTextEdit*>("statusBox")->document()->lastBlock().text(),
                              QStringLiteral("Click on button START to begin program operation"), kWait);
    QCOMPARE(start->text(), QStringLiteral("START"));
    QCOMPARE(
        status->toolTip(),
        QStringLiteral("The device is partly programmed: run the update again before switching it off."));
    QCOMPARE(status->styleSheet(), ToneStyle(StatusBarModel::Tone::kFailure));
    QCOMPARE(modal.Unexpected(), 0);
  }
};

ORBEX_GUI_TEST_MAIN(RunTest)
#include "run_test.moc"
