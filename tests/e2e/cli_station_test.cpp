// A station run: several simulated devices updated at once from one command line.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <memory>
#include <sstream>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

// Three devices over UDP, a pty and TCP, given in that order; the TCP one refuses its first bank's
// erase. The other two complete, the station ends with status 1, and its table, in the order the
// links were given, and its rerun command name the failure.
TEST(CliStation, ThreeDevicesAtOnceOneFailing) {
  TempDir dir;
  TempDir pty_dir;
  TempDir tcp_dir;
  TempDir udp_dir;
  Simulator pty(Transport::kPty, {}, pty_dir);
  Simulator tcp(Transport::kTcp, {"--refuse", "erase@P0"}, tcp_dir);
  Simulator udp(Transport::kUdp, {}, udp_dir);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--timeout", "10", "--json", "--udp",
                             udp.Address() + "/0", "--port", pty.Address(), "--tcp", tcp.Address()},
                            dir);
  ASSERT_TRUE(pty.Stop() && tcp.Stop() && udp.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 1);

  // One start for all the links; every event of a device names it; the station's table and its
  // "done" come last.
  const std::vector<QJsonObject> events = JsonLines(run.out);
  ASSERT_GE(events.size(), 3u);
  const QJsonObject start = events.front();
  EXPECT_EQ(start.value("event").toString(), "start");
  const QJsonArray links = start.value("links").toArray();
  ASSERT_EQ(links.size(), 3);
  EXPECT_EQ(links[0].toObject().value("connection").toString().toStdString(),
            "UDP " + udp.Address() + " from local port 0");
  EXPECT_EQ(links[1].toObject().value("connection").toString().toStdString(), "serial " + pty.Address());
  EXPECT_EQ(links[2].toObject().value("link").toString().toStdString(), tcp.Address());
  for (size_t i = 1; i + 2 < events.size(); ++i) EXPECT_TRUE(events[i].contains("link"));
  const QJsonObject station = events[events.size() - 2];
  ASSERT_EQ(station.value("event").toString(), "station");
  EXPECT_EQ(events.back().value("event").toString(), "done");
  EXPECT_EQ(events.back().value("exit").toInt(), 1);
  EXPECT_EQ(station.value("exit").toInt(), 1);
  const QJsonArray runs = station.value("runs").toArray();
  ASSERT_EQ(runs.size(), 3);
  EXPECT_EQ(runs[0].toObject().value("connection").toString().toStdString(), "UDP " + udp.Address());
  EXPECT_EQ(runs[0].toObject().value("result").toString(), "completed");
  EXPECT_EQ(runs[1].toObject().value("result").toString(), "completed");
  EXPECT_EQ(runs[2].toObject().value("result").toString(), "error");
  EXPECT_EQ(runs[2].toObject().value("code").toString(), "engine_failed");
  EXPECT_EQ(runs[2].toObject().value("error").toString(), "Error while erasing !!!");
  // The options' own forms, quoted only where the shell needs it.
  const std::string rerun = station.value("rerun").toString().toStdString();
  EXPECT_TRUE(rerun.ends_with(" --tcp " + tcp.Address())) << rerun;
  EXPECT_TRUE(Contains(rerun, " --base-dir " + PackageDir() + " ")) << rerun;
  EXPECT_FALSE(Contains(rerun, "--port")) << rerun;
  EXPECT_FALSE(Contains(rerun, "'")) << rerun;

  // Each device holds what its own run gave it.
  EXPECT_EQ(HexImage(pty.StateDir() + "/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
  EXPECT_EQ(HexImage(udp.StateDir() + "/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
  EXPECT_FALSE(HexImage(tcp.StateDir() + "/psd0.hex").has_value());
}

// Five devices in plain text: each says one line as it ends, a failing one its error besides;
// the table follows in the order given. What each run did line by line is in the log, and on
// stdout only with --verbose.
TEST(CliStation, FiveDevicesArePrintedCompactly) {
  TempDir dir;
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Simulator>> devices;
  std::vector<std::string> args{"--base-dir", PackageDir(), "--timeout", "10", "--log", dir / "station.log"};
  for (int i = 0; i < 5; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    const std::vector<std::string> faults =
        i == 3 ? std::vector<std::string>{"--refuse", "erase@P0"} : std::vector<std::string>{};
    devices.push_back(std::make_unique<Simulator>(Transport::kTcp, faults, *dirs.back()));
    args.insert(args.end(), {"--tcp", devices.back()->Address()});
  }
  const CliRun run = RunCli(args, dir);
  for (auto& device : devices) device->Stop();
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 1);

  const std::string all = run.out + run.err;
  EXPECT_LE(std::count(all.begin(), all.end(), '\n'), 5 * 5);
  EXPECT_FALSE(Contains(all, "Click on button START"));
  EXPECT_FALSE(Contains(all, "Synchronize..."));
  std::vector<size_t> rows;
  for (int i = 0; i < 5; ++i) {
    const std::string& address = devices[static_cast<size_t>(i)]->Address();
    const std::string end = i == 3 ? "] error, device AAAA, " : "] completed, device AAAA, ";
    EXPECT_TRUE(Contains(run.out, "\n[" + address + end) || run.out.starts_with("[" + address + end))
        << address;
    rows.push_back(run.out.find("\n  TCP " + address + " "));
    EXPECT_NE(rows.back(), std::string::npos) << address;
    if (i > 0) {
      EXPECT_GT(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(i) - 1]);
    }
  }
  const std::string failing = "[" + devices[3]->Address() + "] ";
  EXPECT_TRUE(Contains(run.err, failing + "Error: Error while erasing !!!\n")) << run.err;
  EXPECT_TRUE(Contains(run.out, "\n  " + std::string("orbex-updater-cli") + " ")) << run.out;

  const std::string log = ReadFile(dir / "station.log");
  for (const auto& device : devices) {
    EXPECT_TRUE(Contains(log, " [" + device->Address() + "] status: Synchronize...\n")) << log;
    EXPECT_TRUE(Contains(log, " [" + device->Address() + "] mode: Auto\n")) << log;
  }
}

// A device that sends garbage from the moment its link is up ends its own run at the time-out;
// the good device beside it completes and the station ends.
TEST(CliStation, AFloodingDeviceBesideAGoodOne) {
  TempDir dir;
  TempDir good_dir;
  TempDir flood_dir;
  Simulator good(Transport::kTcp, {}, good_dir);
  Simulator flood(Transport::kTcp, {"--flood-from-connect", "0"}, flood_dir);
  const CliRun run = RunCli({"--base-dir", PackageDir(), "--timeout", "3", "--json", "--tcp", good.Address(),
                             "--tcp", flood.Address()},
                            dir);
  ASSERT_TRUE(good.Stop() && flood.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);
  EXPECT_EQ(run.status, 3);
  const std::vector<QJsonObject> events = JsonLines(run.out);
  ASSERT_GE(events.size(), 2u);
  const QJsonObject station = events[events.size() - 2];
  ASSERT_EQ(station.value("event").toString(), "station");
  const QJsonArray runs = station.value("runs").toArray();
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[0].toObject().value("result").toString(), "completed");
  EXPECT_EQ(runs[1].toObject().value("result").toString(), "no answer");
  EXPECT_EQ(runs[1].toObject().value("error").toString(), "No answer from the device");
  EXPECT_EQ(runs[1].toObject().value("code").toString(), "no_answer");
  EXPECT_EQ(HexImage(good.StateDir() + "/psd0.hex"), HexImage(PackageDir() + "/MB/PSD_BANK0.HEX"));
}

}  // namespace
}  // namespace orbex::e2e
