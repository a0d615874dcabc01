// The station window against simulated devices: links added through its dialogs, every device
// updated at once, a failed row retried alone, the row's log, closing while runs go, and the main
// window's Port > Station... item.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "gui/HistoryWindow.h"
#include "gui/StationWindow.h"
#include "support/GuiTestSupport.h"
#include "support/SimulatedDevice.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;
constexpr int kRunWait = 180000;  // two devices at once, on a possibly busy machine

std::unique_ptr<StationWindow> OpenStation(const BaseFolder& base) {
  base.CopyFrom(QStringLiteral(ORBEX_PACKAGE_DIR));
  StationWindowOptions options;
  options.base_dir = base.PathText();
  options.links_path = base.PathText() + "/station-links";
  auto window = std::make_unique<StationWindow>(options);
  window->show();
  return window;
}

QVariant Cell(StationWindow& window, int row, int column, int role = Qt::DisplayRole) {
  QAbstractItemModel* table = window.Table()->model();
  return table->data(table->index(row, column), role);
}

QString Result(StationWindow& window, int row) {
  return Cell(window, row, StationWindow::kResultColumn).toString();
}

// Whether every row's result is final (or a box nobody expected came up).
bool AllEnded(StationWindow& window, const ModalHandler& modal) {
  if (modal.Unexpected() > 0) return true;
  for (int row = 0; row < window.Table()->model()->rowCount(); ++row)
    if (Result(window, row) == "Running") return false;
  return true;
}

void Press(StationWindow& window, const char* name) {
  auto* button = window.findChild<QPushButton*>(name);
  QVERIFY2(button && button->isEnabled(), name);
  QTest::mouseClick(button, Qt::LeftButton);
}

// "Add LAN device...": the address and port typed into the LAN dialog, TCP chosen.
void AddTcpLink(StationWindow& window, ModalHandler& modal, const QByteArray& port) {
  modal.Then([port](QWidget* dialog) {
    Click(dialog, "tcpButton");
    Retype(dialog, "remoteAddressBox", "127.0.0.1");
    Retype(dialog, "remotePortBox", QString::fromLatin1(port));
    Click(dialog, "applyButton");
  });
  Press(window, "addLanButton");
  QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
}

// "Add serial port...": a device path typed in.
void AddSerialLink(StationWindow& window, ModalHandler& modal, const QString& path) {
  modal.Then([path](QWidget* dialog) {
    Retype(dialog, "pathEdit", path);
    Click(dialog, "okButton");
  });
  Press(window, "addSerialButton");
  QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
}

long Counter(const QString& state_dir, const QByteArray& name) {
  QFile file(state_dir + "/counters.txt");
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith(name + ' ')) return line.mid(name.size() + 1).toLong();
  return -1;
}

}  // namespace

class StationTest : public QObject {
  Q_OBJECT

 private slots:
  // A device on a pseudo-terminal and one on TCP, added through the window's dialogs, both
  // updated by one Start all; the link list is written as the command line takes it.
  void AllDevicesComplete() {
    // Switched on in its boot loader: the handshake waits for it, whereas a device code that a
    // loaded machine delivers after the 500 ms the run gives it would leave the run waiting for a
    // device that is never switched on again.
    SimulatedDevice serial({"--silent-until-sync"}, SimulatedDevice::Link::kPty);
    SimulatedDevice tcp;
    const QByteArray pty = serial.Address();
    const QByteArray port = tcp.Port();
    QVERIFY(!pty.isEmpty() && !port.isEmpty());
    BaseFolder base;
    auto window = OpenStation(base);
    ModalHandler modal;
    AddSerialLink(*window, modal, QString::fromLocal8Bit(pty));
    AddTcpLink(*window, modal, port);
    QCOMPARE(window->Table()->model()->rowCount(), 2);
    QCOMPARE(Cell(*window, 0, StationWindow::kLinkColumn).toString(), QString::fromLocal8Bit(pty));
    QCOMPARE(Cell(*window, 1, StationWindow::kLinkColumn).toString(), "127.0.0.1:" + port + " (TCP)");
    QCOMPARE(Result(*window, 0), QStringLiteral("Ready"));
    const QByteArray links = base.Read("station-links");
    QVERIFY2(links.contains("\n--port " + pty + "\n--tcp 127.0.0.1:" + port + "\n"), links.constData());

    Press(*window, "startAllButton");
    QCOMPARE(Result(*window, 0), QStringLiteral("Running"));
    QVERIFY(window->findChild<QPushButton*>("stopAllButton")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(AllEnded(*window, modal), kRunWait);
    QCOMPARE(modal.Unexpected(), 0);
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(Result(*window, row), QStringLiteral("Completed"));
      QCOMPARE(Cell(*window, row, StationWindow::kDeviceColumn).toString(), QStringLiteral("AAAA"));
      QCOMPARE(Cell(*window, row, StationWindow::kStepColumn).toString(),
               QStringLiteral("Program operation completed"));
      QCOMPARE(Cell(*window, row, StationWindow::kProgressColumn, Qt::UserRole).toInt(), kStationProgressMax);
      QCOMPARE(Cell(*window, row, StationWindow::kResultColumn, Qt::ForegroundRole).value<QColor>(),
               QColor(0x1b, 0x7a, 0x2e));
      QVERIFY(!Cell(*window, row, StationWindow::kElapsedColumn).toString().isEmpty());
    }
    QVERIFY(window->findChild<QPushButton*>("startAllButton")->isEnabled());
    QVERIFY(!window->findChild<QPushButton*>("retryFailedButton")->isEnabled());

    // Each row's run is on record; History... opens on the selected row's device.
    window->Table()->selectRow(1);
    HistoryWindow* history = window->OpenHistory();
    QVERIFY(history);
    QCOMPARE(history->findChild<QLineEdit*>("deviceFilter")->text(), QStringLiteral("AAAA"));
    for (size_t row = 0; row < 2; ++row) {
      const std::string& record_id = window->Model().Row(row).record_id;
      QVERIFY(!record_id.empty());
      const std::vector<RunRecord>& runs = history->Browser().Runs();
      const auto record = std::find_if(runs.begin(), runs.end(),
                                       [&record_id](const RunRecord& r) { return r.run_id == record_id; });
      QVERIFY(record != runs.end());
      QCOMPARE(record->front_end, std::string(kFrontEndStationWindow));
      QCOMPARE(record->result, std::string(kRecordCompleted));
      QCOMPARE(record->device_id, 0xAAAA);
    }
  }

  // The second device refuses its first bank's erase once: its row fails while the other
  // completes. Retry failed runs that row alone; the completed row, its result, its log and its
  // device are left as they were.
  void RetryFailedRerunsOnlyTheFailedRow() {
    BaseFolder base;
    const QString good_state = base.File("good-state");
    const QString refusing_state = base.File("refusing-state");
    SimulatedDevice good({"--state-dir", good_state});
    SimulatedDevice refusing({"--refuse", "erase@P0", "--state-dir", refusing_state});
    const QByteArray good_port = good.Port();
    const QByteArray refusing_port = refusing.Port();
    QVERIFY(!good_port.isEmpty() && !refusing_port.isEmpty());
    auto window = OpenStation(base);
    ModalHandler modal;
    AddTcpLink(*window, modal, good_port);
    AddTcpLink(*window, modal, refusing_port);

    Press(*window, "startAllButton");
    QTRY_VERIFY_WITH_TIMEOUT(AllEnded(*window, modal), kRunWait);
    QCOMPARE(modal.Unexpected(), 0);
    QCOMPARE(Result(*window, 0), QStringLiteral("Completed"));
    QCOMPARE(Result(*window, 1), QStringLiteral("Failed: Error while erasing !!!"));
    QCOMPARE(Cell(*window, 1, StationWindow::kResultColumn, Qt::ForegroundRole).value<QColor>(),
             QColor(0xc0, 0x23, 0x1c));

    // The failed row's log: what it did, its error, and that the device holds part of the update.
    QTableView* table = window->Table();
    const QPoint cell = table->visualRect(table->model()->index(1, 0)).center();
    // A double-click as the system delivers it: the first click, then the double-click event.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    QVERIFY(window->LogDialog() && window->LogDialog()->isVisible());
    const QString log = window->LogDialog()->findChild<QPlainTextEdit*>("logText")->toPlainText();
    QVERIFY2(log.contains("Error: Error while erasing !!!"), qPrintable(log));
    QVERIFY2(log.contains("Warning: The device is partly programmed"), qPrintable(log));
    QVERIFY(log.startsWith("--- Update from " + base.Path()));
    window->LogDialog()->hide();

    const StationRow completed = window->Model().Row(0);
    Press(*window, "retryFailedButton");
    QCOMPARE(Result(*window, 0), QStringLiteral("Completed"));
    QCOMPARE(Result(*window, 1), QStringLiteral("Running"));
    QTRY_VERIFY_WITH_TIMEOUT(AllEnded(*window, modal), kRunWait);
    QCOMPARE(modal.Unexpected(), 0);
    QCOMPARE(Result(*window, 1), QStringLiteral("Completed"));
    const StationRow& after = window->Model().Row(0);
    QCOMPARE(after.result_text, completed.result_text);
    QVERIFY(after.log == completed.log);
    QCOMPARE(after.started_ms, completed.started_ms);
    QCOMPARE(after.ended_ms, completed.ended_ms);
    QVERIFY(!window->findChild<QPushButton*>("retryFailedButton")->isEnabled());

    // The good device was reached once; the refusing one twice, and holds the bank now.
    window.reset();
    QVERIFY(good.Stop() && refusing.Stop());
    QCOMPARE(Counter(good_state, "sessions"), 1L);
    QCOMPARE(Counter(refusing_state, "sessions"), 2L);
    QVERIFY(QFile::exists(refusing_state + "/psd0.hex"));
  }

  // Closing while a device is being updated asks first: No keeps the window and the run, Yes stops
  // every run as STOP does and closes.
  void ClosingWhileRunningAsks() {
    SimulatedDevice device({"--baud", "9600"});
    const QByteArray port = device.Port();
    QVERIFY(!port.isEmpty());
    BaseFolder base;
    auto window = OpenStation(base);
    ModalHandler modal;
    AddTcpLink(*window, modal, port);
    Press(*window, "startAllButton");
    QTRY_VERIFY_WITH_TIMEOUT(!Cell(*window, 0, StationWindow::kStepColumn).toString().isEmpty(), kWait);

    SeenBox question;
    modal.Then([&question](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      question.text = box ? box->text() : QString();
      if (box) box->button(QMessageBox::No)->click();
    });
    QVERIFY(!window->close());
    QCOMPARE(question.text, QStringLiteral("Updates are in progress. Stop them all and close?"));
    QVERIFY(window->isVisible());
    QCOMPARE(Result(*window, 0), QStringLiteral("Running"));

    modal.Then([](QWidget* widget) {
      if (auto* box = qobject_cast<QMessageBox*>(widget)) box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(window->close());
    QCOMPARE(Result(*window, 0), QStringLiteral("Stopped"));
    QCOMPARE(Cell(*window, 0, StationWindow::kResultColumn, Qt::ForegroundRole).value<QColor>(),
             QColor(0x80, 0x80, 0x80));
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Watch on two TCP lines of two units each: every unit is updated without a click after Watch,
  // each row counts its own, the header the totals.
  void WatchUpdatesEachUnitItIsHanded() {
    SimulatedDevice first({"--units", "2", "--gap-ms", "2500", "--hold-ms", "500"});
    SimulatedDevice second({"--units", "2", "--gap-ms", "2500", "--hold-ms", "500", "--device-id", "B000"});
    const QByteArray first_port = first.Port();
    const QByteArray second_port = second.Port();
    QVERIFY(!first_port.isEmpty() && !second_port.isEmpty());
    BaseFolder base;
    auto window = OpenStation(base);
    ModalHandler modal;
    AddTcpLink(*window, modal, first_port);
    AddTcpLink(*window, modal, second_port);

    Press(*window, "watchButton");
    QVERIFY(window->findChild<QPushButton*>("watchButton")->isChecked());
    QVERIFY(!window->findChild<QPushButton*>("startAllButton")->isEnabled());
    auto units = [&window](int row) { return Cell(*window, row, StationWindow::kUnitsColumn).toString(); };
    QTRY_VERIFY_WITH_TIMEOUT(modal.Unexpected() > 0 || (units(0).startsWith("2 passed, 0 failed") &&
                                                        units(1).startsWith("2 passed, 0 failed")),
                             kRunWait);
    QCOMPARE(modal.Unexpected(), 0);
    QCOMPARE(units(0), QStringLiteral("2 passed, 0 failed, 0 interrupted, last AAAB"));
    QCOMPARE(units(1), QStringLiteral("2 passed, 0 failed, 0 interrupted, last B001"));
    const QString totals = window->findChild<QLabel*>("watchTotals")->text();
    QVERIFY2(totals.startsWith("Units: 4 passed, 0 failed, 0 interrupted, yield 100 %"), qPrintable(totals));

    // The watch goes on until it is switched off; no unit was under way, so it ends at once.
    QVERIFY(window->Model().Watching());
    Press(*window, "watchButton");
    QVERIFY(!window->Model().Watching());
    QVERIFY(window->findChild<QPushButton*>("startAllButton")->isEnabled());
  }

  // Port > Station... opens one station window on the main window's package folder, however often
  // it is chosen.
  void MainWindowOpensOneStation() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    QAction* item = gui->Window().findChild<QAction*>("stationItem");
    QVERIFY(item);
    item->trigger();
    item->trigger();
    int stations = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      stations += dynamic_cast<StationWindow*>(widget) != nullptr && widget->isVisible();
    QCOMPARE(stations, 1);
    StationWindow* station = gui->Window().OpenStation();
    QCOMPARE(station->Model().package_folder.Text(), gui->Program().Model().BaseFolder());
  }
};

ORBEX_GUI_TEST_MAIN(StationTest)
#include "station_test.moc"
