// Runs side by side in one process: each keeps its own link, engines and state.
#include "run/Station.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "run/ScriptedDevice.h"
#include "support/FakeClock.h"
#include "support/FakeTransports.h"

namespace orbex {
namespace {

const std::string kPackage = ORBEX_TEST_DATA_DIR "/package";

struct Recorder : StationObserver {
  void OnRunEnded(size_t run, const RunOutcome& outcome) override { outcomes[run] = outcome; }
  void OnStationEnded() override { ++station_ends; }
  std::array<std::optional<RunOutcome>, 2> outcomes;
  int station_ends = 0;
};

TEST(Station, RunsKeepTheirStatesApart) {
  FakeTransportFactory transports;
  Recorder recorder;
  LinkSettings first;
  first.serial_port = "COM1";
  LinkSettings second;
  second.serial_port = "COM2";
  FakeClock clock;
  Station station(transports, recorder, {first, second}, clock);
  ASSERT_EQ(transports.serials.size(), 2u);

  std::array<test::ScriptedDevice, 2> devices;
  devices[0].device_id = "00AB";
  devices[1].device_id = "00CD";
  devices[1].device_code = 33;
  for (size_t i = 0; i < 2; ++i) {
    transports.serials[i]->responder = [&devices, i](const std::string& text) { devices[i].Hear(text); };
  }
  RunSettings settings;
  settings.base_folder = kPackage;
  station.StartAll(settings);
  EXPECT_TRUE(station.Running());
  // The runs started together read the package once.
  ASSERT_NE(station.Run(0).Package(), nullptr);
  EXPECT_EQ(station.Run(0).Package(), station.Run(1).Package());

  // The second run is stopped as soon as its device has taken the boot area; the first goes on.
  for (int tick = 0; tick < 20000 && station.Running(); ++tick) {
    clock.Advance(10);
    for (size_t i = 0; i < 2; ++i) {
      if (station.Outcome(i)) continue;
      station.Run(i).Tick();
      while (!devices[i].outbox.empty() && !station.Outcome(i)) {
        const std::string answer = devices[i].outbox.front();
        devices[i].outbox.pop_front();
        transports.serials[i]->Receive(answer);
        if (i == 1 && devices[1].Heard("V0")) station.Run(1).Stop();
      }
    }
  }
  ASSERT_TRUE(recorder.outcomes[0] && recorder.outcomes[1]);
  EXPECT_EQ(recorder.outcomes[0]->end, RunEnd::kCompleted);
  EXPECT_EQ(recorder.outcomes[0]->device_id, 0x00AB);
  EXPECT_EQ(recorder.outcomes[1]->end, RunEnd::kStopped);
  EXPECT_EQ(recorder.outcomes[1]->device_id, 0x00CD);
  EXPECT_TRUE(recorder.outcomes[1]->partly_programmed);
  EXPECT_EQ(recorder.station_ends, 1);
  // Each device went through its own handshake, on its own port.
  EXPECT_EQ(transports.serials[0]->port, "COM1");
  EXPECT_EQ(transports.serials[1]->port, "COM2");
  EXPECT_TRUE(devices[0].Heard("32"));
  EXPECT_TRUE(devices[1].Heard("33"));
  EXPECT_TRUE(devices[0].Heard("OP"));  // the closing version: the first run completed
  EXPECT_FALSE(devices[1].Heard("P3"));
}

// Links come and go beside a run that is going: it is never disturbed, a going run cannot be
// removed, and the runs after a removed one report under their new index.
TEST(Station, LinksComeAndGoBesideRunningOnes) {
  FakeTransportFactory transports;
  struct Ends : StationObserver {
    void OnRunEnded(size_t run, const RunOutcome& outcome) override { ended.emplace_back(run, outcome.end); }
    std::vector<std::pair<size_t, RunEnd>> ended;
  } ends;
  LinkSettings first;
  first.serial_port = "COM1";
  Station station(transports, ends, {first});
  RunSettings settings;
  settings.base_folder = kPackage;
  station.StartAll(settings);
  ASSERT_TRUE(station.Running(0));

  LinkSettings second;
  second.serial_port = "COM2";
  LinkSettings third;
  third.serial_port = "COM3";
  EXPECT_EQ(station.Add(second), 1u);
  EXPECT_EQ(station.Add(third), 2u);
  EXPECT_FALSE(station.Running(1));
  EXPECT_FALSE(station.Remove(0));
  EXPECT_TRUE(station.Remove(1));
  ASSERT_EQ(station.Size(), 2u);
  EXPECT_EQ(station.Link(1).serial_port, "COM3");
  // A started run takes its first step at once; starting all again leaves the going run as it is.
  EXPECT_EQ(transports.serials[0]->opens, 1);
  EXPECT_EQ(transports.serials[2]->opens, 0);
  station.StartAll(settings);
  EXPECT_EQ(transports.serials[0]->opens, 1);
  EXPECT_EQ(transports.serials[2]->port, "COM3");
  EXPECT_EQ(transports.serials[2]->opens, 1);

  station.Run(1).Stop();
  station.StopAll();
  EXPECT_EQ(ends.ended,
            (std::vector<std::pair<size_t, RunEnd>>{{1, RunEnd::kStopped}, {0, RunEnd::kStopped}}));
  EXPECT_TRUE(station.Remove(0));
  EXPECT_EQ(station.Link(0).serial_port, "COM3");
}

}  // namespace
}  // namespace orbex
