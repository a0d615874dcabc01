// The Qt timer host of RunTimer: it ticks while the model is enabled, stops when it is disabled, and
// starts a full interval afresh whenever the model is enabled again or re-timed.
#include <memory>

#include "platform/QtTimerHost.h"
#include "support/GuiTestSupport.h"

using namespace orbex;

class TimerHostTest : public QObject {
  Q_OBJECT

 private slots:
  void TicksWhileEnabledOnly() {
    TimerModel model;
    model.SetInterval(10);
    int ticks = 0;
    QtTimerHost host(model, [&ticks] { ++ticks; });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
    model.SetEnabled(false);
    QVERIFY(!host.Active());
    const int stopped = ticks;
    QTest::qWait(100);
    QCOMPARE(ticks, stopped);
  }

  void EnablingAgainRestartsTheCount() {
    TimerModel model;
    model.SetInterval(10000);
    QtTimerHost host(model, [] {});
    QTest::qWait(300);
    QVERIFY(host.RemainingTime() < 9800);
    model.SetEnabled(false);
    model.SetEnabled(true);
    QVERIFY(host.RemainingTime() > 9900);
    QTest::qWait(300);
    model.SetInterval(20000);
    QVERIFY(host.RemainingTime() > 19900);
  }

  void ATickHandlerMayStopAndRetimeAroundItsWork() {
    // The way Tick works: off, a step that changes the interval, on again.
    TimerModel model;
    model.SetInterval(10);
    int ticks = 0;
    std::unique_ptr<QtTimerHost> host;
    host = std::make_unique<QtTimerHost>(model, [&] {
      model.SetEnabled(false);
      ++ticks;
      model.SetInterval(10000);
      model.SetEnabled(true);
    });
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 1, 10000);
    QCOMPARE(host->Interval(), 10000);
    QVERIFY(host->RemainingTime() > 9000);
    QCOMPARE(ticks, 1);
  }

  void ReleasesTheModel() {
    TimerModel model;
    {
      QtTimerHost host(model, [] {});
    }
    QVERIFY(!model.HasListeners());
  }
};

ORBEX_GUI_TEST_MAIN(TimerHostTest)
#include "timer_test.moc"
