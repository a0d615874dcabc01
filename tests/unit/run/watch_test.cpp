// Watch mode on fake serial links: a unit is updated when it answers, counted, and the link waits
// for it to go before it waits for the next; waiting is no failure, and Stop lets a unit finish
// unless it is pressed twice.
#include "run/Watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "run/DeviceSocket.h"
#include "support/FakeClock.h"
#include "support/FakeTransports.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

const std::string kPackage = ORBEX_TEST_DATA_DIR "/package";

// One serial link with a socket a device can be plugged into and pulled from.
class Line : public StationObserver, public WatchObserver {
 public:
  Line()
      : station_(transports_, *this, {Com1()}, clock_),
        watch_(station_, transports_, *this, clock_),
        socket_(transports_) {}

  static LinkSettings Com1() {
    LinkSettings link;
    link.serial_port = "COM1";
    return link;
  }
  void Plug(const std::string& device_id) { socket_.Plug(device_id); }
  void Pull() { socket_.Pull(); }
  test::ScriptedDevice* Device() { return socket_.Device(); }

  void Start(int64_t units = 0, const std::string& package = kPackage) {
    RunSettings settings;
    settings.base_folder = package;
    settings.answer_limit_ms = 5000;
    watch_.Start(settings, units);
  }
  // Runs the link's run every 10 ms and the watch every 100 ms, handing the device's answers over
  // between two steps.
  void Advance(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      clock_.Advance(10);
      socket_.Hook();
      if (station_.Running(0)) station_.Run(0).Tick();
      socket_.Deliver();
      if (clock_.NowMs() % 100 == 0 && watch_.Timer().Enabled()) {
        watch_.Tick();
        socket_.Hook();
        socket_.Deliver();
      }
    }
  }

  Watch& watch() { return watch_; }
  int Queries() const { return socket_.queries; }
  std::vector<UnitReport> units;
  std::vector<std::string> warnings;
  std::vector<std::string> package_changes;
  int run_ends = 0;
  int watch_ends = 0;

 private:
  // StationObserver
  void OnRunEnded(size_t run, const RunOutcome& outcome) override {
    ++run_ends;
    watch_.RunEnded(run, outcome);
  }
  void OnWarning(size_t /*run*/, const std::string& text) override { warnings.push_back(text); }
  // WatchObserver
  void OnUnit(const UnitReport& unit) override { units.push_back(unit); }
  void OnPackageChanged(const std::string& text) override { package_changes.push_back(text); }
  void OnWatchEnded() override { ++watch_ends; }

  FakeClock clock_;
  FakeTransportFactory transports_;
  Station station_;
  Watch watch_;
  test::DeviceSocket socket_;
};

TEST(Watch, UpdatesEachUnitOnceAndWaitsForItToGo) {
  Line line;
  line.Start();
  // Nothing on the link for 10 s: no error, no warning, the device query every 500 ms.
  line.Advance(10000);
  EXPECT_EQ(line.run_ends, 0);
  EXPECT_TRUE(line.warnings.empty());
  EXPECT_GE(line.Queries(), 18);
  EXPECT_LE(line.Queries(), 22);
  EXPECT_EQ(line.watch().Phase(0), WatchPhase::kAwaitingDevice);

  line.Plug("00A1");
  line.Advance(20000);
  ASSERT_EQ(line.units.size(), 1u);
  EXPECT_EQ(line.units[0].result, UnitResult::kPassed);
  EXPECT_EQ(line.units[0].outcome.device_id, 0x00A1);
  EXPECT_EQ(line.units[0].number, 1);
  EXPECT_TRUE(line.units[0].record.empty());  // no history kept
  // From its first answer: the 10 s before it are the line's, not the unit's.
  EXPECT_GT(line.units[0].elapsed_ms, 0u);
  EXPECT_LT(line.units[0].elapsed_ms, 10000u);
  // Left connected, it is asked whether it is still there, never updated again.
  line.Advance(30000);
  EXPECT_EQ(line.units.size(), 1u);
  EXPECT_EQ(line.Device()->Count("32"), 1);  // one boot loader handshake
  EXPECT_EQ(line.watch().Phase(0), WatchPhase::kAwaitingDeparture);

  line.Pull();
  line.Advance(3000);  // its 2 s of silence
  EXPECT_EQ(line.watch().Phase(0), WatchPhase::kAwaitingDevice);
  line.Plug("00A2");
  line.Advance(20000);
  ASSERT_EQ(line.units.size(), 2u);
  EXPECT_EQ(line.units[1].outcome.device_id, 0x00A2);
  EXPECT_EQ(line.units[1].number, 2);
  const WatchCounters& counters = line.watch().Counters(0);
  EXPECT_EQ(counters.passed, 2);
  EXPECT_EQ(counters.last_device_id, 0x00A2);
  EXPECT_DOUBLE_EQ(counters.Yield(), 1.0);
  EXPECT_TRUE(line.watch().Watching());
}

TEST(Watch, AFailedUnitIsCountedAndTheNextStartsFresh) {
  Line line;
  line.Start();
  line.Plug("00B1");
  line.Device()->refused = {"P3"};  // the erase of PSD bank 3 is refused
  line.Advance(20000);
  ASSERT_EQ(line.units.size(), 1u);
  EXPECT_EQ(line.units[0].result, UnitResult::kFailed);
  EXPECT_FALSE(line.units[0].outcome.error.text.empty());

  line.Pull();
  line.Advance(3000);
  line.Plug("00B2");
  line.Advance(20000);
  ASSERT_EQ(line.units.size(), 2u);
  EXPECT_EQ(line.units[1].result, UnitResult::kPassed);
  const WatchCounters& counters = line.watch().Counters(0);
  EXPECT_EQ(counters.failed, 1);
  EXPECT_EQ(counters.passed, 1);
  EXPECT_DOUBLE_EQ(counters.Yield(), 0.5);
}

TEST(Watch, EndsAfterTheUnitsAskedFor) {
  Line line;
  line.Start(1);
  line.Plug("00C1");
  line.Advance(20000);
  ASSERT_EQ(line.units.size(), 1u);
  EXPECT_EQ(line.watch_ends, 1);
  EXPECT_FALSE(line.watch().Watching());
  EXPECT_EQ(line.watch().Phase(0), WatchPhase::kFinished);
}

// Stop while a unit is updated, once or twice, and while the link waits.
TEST(Watch, StopLetsTheUnitUnderWayFinishUnlessPressedTwice) {
  struct Case {
    int presses;
    bool unit_under_way;
    size_t units;
    UnitResult result;
  };
  for (const Case& c : {Case{1, true, 1, UnitResult::kPassed}, Case{2, true, 1, UnitResult::kInterrupted},
                        Case{1, false, 0, UnitResult::kPassed}}) {
    SCOPED_TRACE(testing::Message() << c.presses << " presses, under way: " << c.unit_under_way);
    Line line;
    line.Start();
    line.Advance(1000);
    if (c.unit_under_way) {
      line.Plug("00D1");
      for (int i = 0; i < 2000 && !line.Device()->Heard("P3"); ++i) line.Advance(10);
      ASSERT_TRUE(line.Device()->Heard("P3"));
    }
    for (int i = 0; i < c.presses; ++i) line.watch().Stop();
    line.Advance(20000);
    EXPECT_EQ(line.watch_ends, 1);
    ASSERT_EQ(line.units.size(), c.units);
    if (c.units == 0) continue;
    EXPECT_EQ(line.units[0].result, c.result);
    EXPECT_EQ(line.units[0].outcome.partly_programmed, c.result == UnitResult::kInterrupted);
  }
}

TEST(Watch, SaysOnceWhenThePackageChangesOnDiskAndKeepsPlayingItsOwn) {
  test::ScratchDir dir("watch_package");
  const std::filesystem::path package = dir.Path() / "package";
  std::filesystem::copy(kPackage, package, std::filesystem::copy_options::recursive);
  Line line;
  line.Start(0, package.string());
  line.Advance(1000);
  EXPECT_TRUE(line.package_changes.empty());
  std::ofstream(package / "script.ini", std::ios::app) << "\n";
  line.Advance(12000);
  ASSERT_EQ(line.package_changes.size(), 1u);
  EXPECT_EQ(line.package_changes[0], kMsgPackageChanged);

  std::string problem;
  EXPECT_TRUE(line.watch().ReloadPackage(problem)) << problem;
  line.Advance(12000);
  EXPECT_EQ(line.package_changes.size(), 1u);
}

}  // namespace
}  // namespace orbex
