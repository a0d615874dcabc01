// Watch mode: one command line updates every device each simulated production line hands it, one
// after another, and waits for each to go before the next.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

// The "unit" events of a link, in order.
std::vector<QJsonObject> Units(const std::vector<QJsonObject>& events, const std::string& link) {
  std::vector<QJsonObject> units;
  for (const QJsonObject& event : events)
    if (event.value("event").toString() == "unit" && event.value("link").toString().toStdString() == link)
      units.push_back(event);
  return units;
}

std::string UnitFile(const Simulator& line, int unit) {
  return ReadFile(line.StateDir() + "/unit" + std::to_string(unit) + "/unit.txt");
}

// Three lines of three units each, over a pty, TCP and UDP: every unit is updated once, with its
// own device ID, and the watch ends with status 0 after the third unit of each link.
TEST(CliWatch, ThreeUnitsOnEachOfThreeLinks) {
  TempDir dir;
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Simulator>> lines;
  std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "10",
                                "--json",     "--watch",    "--units",   "3"};
  for (Transport transport : {Transport::kPty, Transport::kTcp, Transport::kUdp}) {
    dirs.push_back(std::make_unique<TempDir>());
    lines.push_back(
        std::make_unique<Simulator>(transport, std::vector<std::string>{"--units", "3"}, *dirs.back()));
    for (const std::string& word : lines.back()->Connection()) args.push_back(word);
  }
  const CliRun run = RunCli(args, dir, std::chrono::seconds(90));
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 0);
  const std::vector<QJsonObject> events = JsonLines(run.out);
  ASSERT_FALSE(events.empty());
  const QJsonObject done = events.back();
  EXPECT_EQ(done.value("event").toString(), "done");
  EXPECT_EQ(done.value("passed").toInt(), 9);
  EXPECT_EQ(done.value("failed").toInt(), 0);
  // Each line's events carry its link's name as the start event gives it, in the order given.
  const QJsonArray links = events.front().value("links").toArray();
  ASSERT_EQ(links.size(), 3);
  for (size_t n = 0; n < lines.size(); ++n) {
    const Simulator& line = *lines[n];
    ASSERT_TRUE(lines[n]->Stop());
    const std::string link =
        links[static_cast<qsizetype>(n)].toObject().value("link").toString().toStdString();
    const std::vector<QJsonObject> units = Units(events, link);
    ASSERT_EQ(units.size(), 3u) << link;
    const std::vector<std::string> ids{"AAAA", "AAAB", "AAAC"};
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].value("number").toInt(), static_cast<int>(i + 1));
      EXPECT_EQ(units[i].value("device").toString().toStdString(), ids[i]);
      EXPECT_EQ(units[i].value("result").toString(), "passed");
      EXPECT_EQ(UnitFile(line, static_cast<int>(i + 1)),
                "unit " + std::to_string(i + 1) + "\ndevice_id " + ids[i] + "\nupdates 1\n");
      EXPECT_EQ(HexImage(line.StateDir() + "/unit" + std::to_string(i + 1) + "/psd0.hex"),
                HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
    }
  }
}

// The first unit refuses its erase: it is counted failed with its error, the next one passes, and
// the watch ends with status 1.
TEST(CliWatch, AFailedUnitIsCountedAndTheNextPasses) {
  TempDir dir;
  TempDir line_dir;
  Simulator line(Transport::kTcp, {"--units", "2", "--fault-unit", "1", "--refuse", "erase@P0"}, line_dir);
  std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "10",
                                "--json",     "--watch",    "--units",   "2"};
  for (const std::string& word : line.Connection()) args.push_back(word);
  const History history(dir);
  const CliRun run = history.Run(args);
  ASSERT_TRUE(line.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 1);
  const std::vector<QJsonObject> events = JsonLines(run.out);
  std::vector<QJsonObject> units;
  for (const QJsonObject& event : events)
    if (event.value("event").toString() == "unit") units.push_back(event);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].value("result").toString(), "failed");
  EXPECT_EQ(units[0].value("code").toString(), "engine_failed");
  EXPECT_EQ(units[0].value("error").toString(), "Error while erasing !!!");
  EXPECT_EQ(units[0].value("device").toString(), "AAAA");
  EXPECT_EQ(units[1].value("result").toString(), "passed");
  EXPECT_EQ(units[1].value("device").toString(), "AAAB");
  EXPECT_EQ(units[1].value("failed").toInt(), 1);
  EXPECT_EQ(units[1].value("passed").toInt(), 1);
  EXPECT_DOUBLE_EQ(units[1].value("yield").toDouble(), 0.5);
  EXPECT_EQ(events.back().value("exit").toInt(), 1);
  // Each unit is a record of the run history, found by the id its event names.
  const std::vector<QJsonObject> records = history.Records();
  ASSERT_EQ(records.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const QJsonObject& record = records[1 - i];  // newest first
    EXPECT_EQ(record.value("run_id").toString(), units[i].value("record").toString());
    EXPECT_EQ(record.value("front_end").toString(), "watch");
    EXPECT_EQ(record.value("device").toString(), units[i].value("device").toString());
    EXPECT_EQ(record.value("result").toString(), i == 0 ? "error" : "completed");
  }
  EXPECT_FALSE(HexImage(line.StateDir() + "/unit1/psd0.hex").has_value());
  EXPECT_EQ(HexImage(line.StateDir() + "/unit2/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
}

// A unit stays connected for 6 s after its update, answering every device query: it is not
// updated again, and the next unit is the one updated next.
TEST(CliWatch, AUnitLeftConnectedIsNotUpdatedTwice) {
  TempDir dir;
  TempDir line_dir;
  Simulator line(Transport::kPty, {"--units", "2", "--hold-ms", "6000"}, line_dir);
  std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "10", "--watch", "--units", "2"};
  for (const std::string& word : line.Connection()) args.push_back(word);
  const CliRun run = RunCli(args, dir, std::chrono::seconds(60));
  ASSERT_TRUE(line.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "Unit 1 passed, device AAAA")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Unit 2 passed, device AAAB")) << run.out;
  EXPECT_EQ(UnitFile(line, 1), "unit 1\ndevice_id AAAA\nupdates 1\n");
  EXPECT_EQ(UnitFile(line, 2), "unit 2\ndevice_id AAAB\nupdates 1\n");
}

// Ctrl-C while a unit is updated: once, the unit finishes and the watch ends; twice, the unit is
// stopped and says it is partly programmed. Either way no further unit starts, and the exit status
// is 130.
TEST(CliWatch, CtrlCLetsTheUnitFinishUnlessPressedTwice) {
  for (const int presses : {1, 2}) {
    SCOPED_TRACE(std::to_string(presses) + " Ctrl-C");
    TempDir dir;
    TempDir line_dir;
    Simulator line(Transport::kPty, {"--units", "3", "--baud", "57600"}, line_dir);
    std::vector<std::string> args{CliPath(), "--base-dir", PackageDir(), "--timeout",
                                  "10",      "--json",     "--watch"};
    for (const std::string& word : line.Connection()) args.push_back(word);
    Process cli(args, dir / "cli.out", dir / "cli.err");
    // The first PSD bank under way: the device has taken a change.
    ASSERT_TRUE(cli.WaitForOutput("\"name\":\"PSD bank 0\"", std::chrono::seconds(30))) << cli.Err();
    // Two signals sent at once arrive as one: the second comes a moment later, as a user's would.
    for (int i = 0; i < presses; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cli.Signal(SIGINT);
    }
    const std::optional<int> status = cli.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(line.Stop());
    SCOPED_TRACE("stdout:\n" + cli.Out() + "stderr:\n" + cli.Err());
    EXPECT_EQ(status, 130);
    ExpectValidEvents(cli.Out());
    std::vector<QJsonObject> units;
    for (const QJsonObject& event : JsonLines(cli.Out()))
      if (event.value("event").toString() == "unit") units.push_back(event);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].value("result").toString(), presses == 1 ? "passed" : "interrupted");
    EXPECT_EQ(units[0].value("partly_programmed").toBool(), presses == 2);
    EXPECT_EQ(UnitFile(line, 1),
              std::string("unit 1\ndevice_id AAAA\nupdates ") + (presses == 1 ? "1" : "0") + "\n");
  }
}

}  // namespace
}  // namespace orbex::e2e
