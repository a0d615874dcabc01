// The station window's logic: its link list, kept between sessions in the user's configuration
// folder, and its rows following their runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "models/StationLinks.h"
#include "models/StationModel.h"
#include "run/DeviceSocket.h"
#include "support/FakeClock.h"
#include "support/FakeTransports.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

const std::string kPackage = ORBEX_TEST_DATA_DIR "/package";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> LinkTexts(const StationModel& model) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < model.RowCount(); ++i) texts.push_back(model.Row(i).link_text);
  return texts;
}

struct StationFixture {
  explicit StationFixture(std::string links_path, std::string run_log_path = {}) {
    StationModelSetup setup;
    setup.transports = &transports;
    setup.ui = &ui;
    setup.base_dir = kPackage;
    setup.links_path = std::move(links_path);
    setup.run_log_path = std::move(run_log_path);
    setup.clock = &clock;
    model = std::make_unique<StationModel>(setup);
  }
  FakeClock clock{1000};
  FakeTransportFactory transports;
  RecordingUserInterface ui;
  std::unique_ptr<StationModel> model;
};

LinkSettings Lan(ConnectionType type, const std::string& address, int32_t port, int32_t local = 0) {
  LinkSettings link;
  link.type = type;
  link.remote_address = address;
  link.remote_port = port;
  link.local_port = local;
  return link;
}

TEST(StationLinks, LinesReadAsTheCommandLineWritesThem) {
  struct Case {
    const char* line;
    const char* kept_as;  // nullptr: not a link (blank or comment)
  };
  const Case cases[] = {
      {"--port COM3", "--port COM3"},
      {"--port=com7   # bench 2", "--port COM7"},
      {"--port /dev/serial/by-id/usb-FTDI#1", "--port /dev/serial/by-id/usb-FTDI#1"},
      {"  --tcp 10.0.0.5:10500\r", "--tcp 10.0.0.5:10500"},
      {"--tcp=010.000.0.5:10500", "--tcp 10.0.0.5:10500"},
      {"--udp 192.168.0.10:10500/10100", "--udp 192.168.0.10:10500/10100"},
      {"--udp=192.168.0.10:10500/0", "--udp 192.168.0.10:10500/0"},
      {"", nullptr},
      {"   # --tcp 10.0.0.5:10500", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const StationLinkLineRead read = ReadStationLinkLine(c.line);
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(read.is_link, c.kept_as != nullptr);
    if (c.kept_as) {
      EXPECT_EQ(StationLinkLine(read.link), c.kept_as);
    }
  }
}

TEST(StationLinks, LinesThatCannotBeReadSayWhy) {
  struct Case {
    const char* line;
    const char* error_part;
  };
  const Case cases[] = {
      {"--port ttyUSB0", "device path that starts with /"},
      {"--port COM0", "device path that starts with /"},
      {"--port", "expected one option and its value"},
      {"--port /dev/a /dev/b", "expected one option and its value"},
      {"--serial /dev/ttyUSB0", "unknown option --serial"},
      {"--tcp 10.0.0.5", "--tcp takes HOST:PORT"},
      {"--tcp 10.0.0.5:70000", "--tcp takes HOST:PORT"},
      {"--tcp 10.0.0.5:0", "Remote Port"},
      {"--tcp 10.0.0.256:10500", "Remote IP address not Valid"},
      {"--tcp device.local:10500", "Remote IP address not Valid"},
      {"--udp 10.0.0.5:10500", "--udp takes HOST:PORT/LOCAL"},
      {"--udp 10.0.0.5:10500/65536", "--udp takes HOST:PORT/LOCAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const StationLinkLineRead read = ReadStationLinkLine(c.line);
    EXPECT_FALSE(read.is_link);
    EXPECT_NE(read.error.find(c.error_part), std::string::npos) << read.error;
  }
}

// The list lives in $XDG_CONFIG_HOME/orbex-updater/station-links, in a folder private to the user,
// and a later session finds every link as it was added; removing one rewrites the file.
TEST(StationModel, LinkListIsKeptBetweenSessions) {
  test::ScratchDir scratch("station_links");
  test::ScopedEnv xdg("XDG_CONFIG_HOME", (scratch.Path() / "config").string());
  const std::string path = DefaultStationLinksPath();
  ASSERT_EQ(path, (scratch.Path() / "config" / "orbex-updater" / "station-links").string());

  std::vector<std::string> added;
  {
    StationFixture first(path);
    EXPECT_EQ(first.model->RowCount(), 0u);
    EXPECT_TRUE(first.model->AddSerialLink("com3"));
    EXPECT_TRUE(first.model->AddSerialLink("/dev/ttyACM0"));
    EXPECT_TRUE(first.model->AddLink(Lan(ConnectionType::kTcp, "10.0.0.5", 4001)));
    EXPECT_TRUE(first.model->AddLink(Lan(ConnectionType::kUdp, "10.0.0.6", 4001, 10100)));
    // The same device twice is refused, with a box and in the status line.
    EXPECT_FALSE(first.model->AddSerialLink("COM3"));
    EXPECT_EQ(first.ui.warnings.size(), 1u);
    EXPECT_EQ(first.model->status.Text(), "COM3 (/dev/ttyS2) is in the list already");
    added = LinkTexts(*first.model);
  }
  EXPECT_EQ(added, (std::vector<std::string>{"COM3 (/dev/ttyS2)", "/dev/ttyACM0", "10.0.0.5:4001 (TCP)",
                                             "10.0.0.6:4001 (UDP)"}));
  struct stat folder {};
  ASSERT_EQ(::stat((scratch.Path() / "config" / "orbex-updater").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("\n--port COM3\n--port /dev/ttyACM0\n--tcp 10.0.0.5:4001\n--udp 10.0.0.6:4001/10100\n"),
            std::string::npos)
      << text;

  {
    StationFixture second(path);
    EXPECT_EQ(LinkTexts(*second.model), added);
    EXPECT_EQ(second.model->status.Text(), "");
    EXPECT_TRUE(second.model->RemoveRow(1));
  }
  StationFixture third(path);
  EXPECT_EQ(LinkTexts(*third.model),
            (std::vector<std::string>{"COM3 (/dev/ttyS2)", "10.0.0.5:4001 (TCP)", "10.0.0.6:4001 (UDP)"}));
}

// A line that cannot be read (or names a link again) is reported, left out of the list, and kept
// in the file as a comment when the list is written again, so that the user can put it right.
TEST(StationModel, UnreadableLinesAreReportedAndLeftOut) {
  test::ScratchDir scratch("station_bad_links");
  const std::string path = (scratch.Path() / "station-links").string();
  scratch.Write("station-links",
                "# bench\n--port /dev/ttyUSB0\n--tcp 10.0.0.300:4001\n--tcp 10.0.0.5:4001\n"
                "--udp 10.0.0.5:4001\n--port=/dev/ttyUSB0\n");
  StationFixture fixture(path);
  EXPECT_EQ(LinkTexts(*fixture.model), (std::vector<std::string>{"/dev/ttyUSB0", "10.0.0.5:4001 (TCP)"}));
  EXPECT_EQ(fixture.model->status.Text(),
            "station-links line 3: Remote IP address not Valid: 10.0.0.300 (left out, with 2 more lines)");
  EXPECT_EQ(fixture.model->status.TextTone(), StatusBarModel::Tone::kWarning);

  EXPECT_TRUE(fixture.model->AddSerialLink("COM1"));
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("# unreadable: --tcp 10.0.0.300:4001\n# unreadable: --udp 10.0.0.5:4001\n"
                      "# unreadable: --port=/dev/ttyUSB0\n"),
            std::string::npos)
      << text;
  StationFixture again(path);
  EXPECT_EQ(again.model->RowCount(), 3u);
  EXPECT_EQ(again.model->status.Text(), "");
}

// The bars as a run moves them: two main-script lines that pass at once, a card sub-script of ten
// lines whose fifth uploads in four steps, then the last line. The card takes all but an eleventh
// of the figure, lines that pass at once take none, and bars emptying between steps never pull
// the figure back.
TEST(DeviceProgress, CardSubScriptsWeighByTheirLines) {
  using Level = ProgressLevel;
  DeviceProgress progress;
  std::vector<int32_t> seen;
  const auto follow = [&](Level level, int32_t position, int32_t max) {
    seen.push_back(progress.Follow(level, position, max));
  };
  follow(Level::kMainScript, 0, 4);
  for (int32_t line = 1; line <= 2; ++line) {
    follow(Level::kOperation, 0, 100);
    follow(Level::kCardScript, 0, 1);
    follow(Level::kOperation, 100, 100);
    follow(Level::kCardScript, 1, 1);
    follow(Level::kMainScript, line, 4);
  }
  EXPECT_EQ(progress.Value(), 0);
  follow(Level::kCardScript, 0, 11);  // the card's ten lines, plus one
  for (int32_t card_line = 0; card_line < 10; ++card_line) {
    if (card_line == 4) {
      follow(Level::kOperation, 0, 4);
      follow(Level::kOperation, 2, 4);
      // Half way through the fifth line: 4.5 of 11 parts, of the card's 10 of 11.
      EXPECT_EQ(progress.Value(), static_cast<int32_t>(4.5 / 11 * 10 / 11 * kStationProgressMax));
      follow(Level::kOperation, 4, 4);
    }
    follow(Level::kCardScript, card_line + 1, 11);
  }
  follow(Level::kCardScript, 11, 11);
  follow(Level::kMainScript, 3, 4);
  follow(Level::kOperation, 0, 100);
  follow(Level::kCardScript, 0, 1);
  EXPECT_LT(progress.Value(), kStationProgressMax);
  follow(Level::kMainScript, 4, 4);
  EXPECT_EQ(progress.Value(), kStationProgressMax);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// A row that fails can be retried alone; a running row cannot be removed; Stop all stops the rest.
// Every run goes to the run log, its lines tagged with its row's link.
TEST(StationModel, RowsFollowTheirRuns) {
  const test::ScratchDir scratch("station_run_log");
  const std::string run_log = (scratch.Path() / "runs.log").string();
  StationFixture fixture("", run_log);
  StationModel& model = *fixture.model;
  ASSERT_TRUE(model.AddSerialLink("COM1"));
  ASSERT_TRUE(model.AddSerialLink("COM2"));
  ASSERT_EQ(fixture.transports.serials.size(), 2u);
  fixture.transports.serials[0]->fail_open = true;

  model.OnStartAllClicked();
  EXPECT_FALSE(model.start_all.Enabled());
  EXPECT_TRUE(model.stop_all.Enabled());
  for (int tick = 0; tick < 10 && model.Running(0); ++tick) model.Tick(0);
  model.Tick(1);
  ASSERT_EQ(model.Row(0).result, StationResult::kFailed);
  EXPECT_EQ(model.Row(0).result_text.rfind("Failed: Error while opening COM1", 0), 0u)
      << model.Row(0).result_text;
  EXPECT_EQ(model.Row(1).result_text, "Running");
  EXPECT_TRUE(model.retry_failed.Enabled());

  model.Select(1);
  EXPECT_FALSE(model.remove.Enabled());
  EXPECT_FALSE(model.RemoveRow(1));
  EXPECT_EQ(model.RowCount(), 2u);

  // Only the failed row starts again; the one still going is not disturbed.
  const std::deque<std::string> second_log = model.Row(1).log;
  fixture.transports.serials[0]->fail_open = false;
  model.OnRetryFailedClicked();
  EXPECT_EQ(model.Row(0).result_text, "Running");
  EXPECT_EQ(model.Row(1).log, second_log);
  model.Tick(0);
  EXPECT_EQ(fixture.transports.serials[0]->opens, 1);
  EXPECT_EQ(fixture.transports.serials[1]->opens, 1);

  fixture.clock.Advance(65000);
  EXPECT_EQ(model.ElapsedMs(1), 65000);
  model.OnStopAllClicked();
  fixture.clock.Advance(5000);
  EXPECT_EQ(model.ElapsedMs(1), 65000);
  EXPECT_EQ(model.Row(0).result_text, "Stopped");
  EXPECT_EQ(model.Row(1).result_text, "Stopped");
  EXPECT_EQ(model.status.Text(), "0 completed, 2 stopped");
  EXPECT_TRUE(model.remove.Enabled());
  EXPECT_TRUE(model.start_all.Enabled());
  // A run's error never reaches a box: it is the row's.
  EXPECT_TRUE(fixture.ui.errors.empty());
  EXPECT_NE(std::find(model.Row(0).log.begin(), model.Row(0).log.end(), "Stopped after 1:05"),
            model.Row(0).log.end());

  // Each line is stamped to the millisecond; the frames of the runs are what this test reads.
  std::vector<std::string> frames;
  std::istringstream lines(ReadFile(run_log));
  for (std::string line; std::getline(lines, line);) {
    const std::string entry = line.substr(24);
    for (const char* kind : {"] start: ", "] link: ", "] mode: ", "] seal: ", "] end: "})
      if (entry.find(kind) != std::string::npos) frames.push_back(entry);
  }
  const std::string first = "[COM1 (/dev/ttyS0)] ";
  const std::string second = "[COM2 (/dev/ttyS1)] ";
  const std::vector<std::string> expected{
      first + "start: Update, Talvenor Orbex Updater " ORBEX_VERSION,
      first + "link: COM1 (/dev/ttyS0)",
      first + "mode: Auto",
      second + "start: Update, Talvenor Orbex Updater " ORBEX_VERSION,
      second + "link: COM2 (/dev/ttyS1)",
      second + "mode: Auto",
      first + "seal: Not sealed",
      second + "seal: Not sealed",
      first + "end: error, device none, not partly programmed, 0:00",
      first + "start: Update, Talvenor Orbex Updater " ORBEX_VERSION,
      first + "link: COM1 (/dev/ttyS0)",
      first + "mode: Auto",
      first + "seal: Not sealed",
      first + "end: stopped, device none, not partly programmed, 1:05",
      second + "end: stopped, device none, not partly programmed, 1:05",
  };
  EXPECT_EQ(frames, expected) << ReadFile(run_log);
}

// A datagram that cannot be sent fails its row at once, naming the socket's error, rather than at
// the end of the device's time-out; no box stops the other rows.
TEST(StationModel, AFailedSendFailsItsRowAtOnce) {
  StationFixture fixture("");
  StationModel& model = *fixture.model;
  ASSERT_TRUE(model.AddLink(Lan(ConnectionType::kUdp, "127.0.0.1", 10500, 10100)));
  ASSERT_TRUE(model.AddSerialLink("COM2"));
  model.OnStartAllClicked();
  ASSERT_EQ(fixture.transports.udps.size(), 2u);
  fixture.transports.udps[0]->send_errors.push_back({10065, "No route to host"});
  for (int tick = 0; tick < 5 && model.Running(0); ++tick) {
    fixture.clock.Advance(10);
    model.Tick(0);
  }
  ASSERT_EQ(model.Row(0).result, StationResult::kFailed);
  EXPECT_EQ(model.Row(0).result_text, "Failed: Socket Error # 10065: No route to host");
  EXPECT_TRUE(model.Running(1));
  EXPECT_TRUE(fixture.ui.errors.empty());
  model.OnStopAllClicked();
}

// The clock wraps at 2^32 ms: a run that spans the wrap still shows the time it took.
TEST(StationModel, ElapsedTimeSpansTheClockWrap) {
  StationFixture fixture("");
  fixture.clock.Set(0xFFFFFFFFu - 4999);
  StationModel& model = *fixture.model;
  ASSERT_TRUE(model.AddSerialLink("COM1"));
  model.OnStartAllClicked();
  ASSERT_EQ(model.Row(0).result_text, "Running");
  fixture.clock.Advance(65000);
  EXPECT_EQ(model.ElapsedMs(0), 65000);
  model.OnStopAllClicked();
  fixture.clock.Advance(5000);
  EXPECT_EQ(model.ElapsedMs(0), 65000);
}

// Watch mode: a failed unit's row stays failed, with its error, while its device is connected; once
// it has been removed the row waits for the next device afresh. Rows and header count the units.
TEST(StationModel, AWatchedFailedUnitStaysFailedUntilItsDeviceIsRemoved) {
  StationFixture station("");
  StationModel& model = *station.model;
  ASSERT_TRUE(model.AddSerialLink("COM1"));
  test::DeviceSocket socket(station.transports);
  auto advance = [&](uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      station.clock.Advance(10);
      socket.Hook();
      if (model.Running(0)) model.Tick(0);
      socket.Deliver();
      if (station.clock.NowMs() % 100 == 0 && model.StationWatch().Timer().Enabled()) {
        model.StationWatch().Tick();
        socket.Hook();
        socket.Deliver();
      }
    }
  };
  model.SetWatch(true);
  EXPECT_TRUE(model.watch_mode.Checked());
  EXPECT_FALSE(model.start_all.Enabled());
  advance(1000);
  EXPECT_EQ(model.Row(0).result_text, "Waiting for a device");

  socket.Plug("00AB").refused = {"P3"};
  advance(20000);
  const StationRow& row = model.Row(0);
  EXPECT_EQ(row.result, StationResult::kFailed);
  EXPECT_EQ(row.result_text, "Failed: Instruction unknown; remove the device");
  EXPECT_EQ(row.units, "0 passed, 1 failed, 0 interrupted, last 00AB");
  EXPECT_EQ(model.watch_totals.Text().rfind("Units: 0 passed, 1 failed, 0 interrupted, yield 0 %", 0), 0u)
      << model.watch_totals.Text();
  advance(10000);
  EXPECT_EQ(model.Row(0).result, StationResult::kFailed);

  socket.Pull();
  advance(3000);
  EXPECT_EQ(model.Row(0).result, StationResult::kReady);
  EXPECT_EQ(model.Row(0).result_text, "Waiting for a device");
  EXPECT_TRUE(model.Row(0).device_id.empty());

  // Off: nothing was under way, so the watch ends at once.
  model.SetWatch(false);
  EXPECT_FALSE(model.Watching());
  EXPECT_TRUE(model.start_all.Enabled());
}

}  // namespace
}  // namespace orbex
