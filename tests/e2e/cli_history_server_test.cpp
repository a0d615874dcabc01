// A floor's PostgreSQL server for the run history: a station's records reach it, and records made
// while it is down wait in the station's own file and reach it once it is back, each once.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <memory>
#include <set>

#include "E2eSupport.h"
#include "PgCluster.h"

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Env(const TempDir& dir) {
  return {"/usr/bin/env", "XDG_STATE_HOME=" + dir / "state", "XDG_CONFIG_HOME=" + dir / "config",
          "PGCONNECT_TIMEOUT=2"};
}

std::vector<std::string> Station(const std::vector<std::unique_ptr<Simulator>>& devices,
                                 const std::string& url) {
  std::vector<std::string> args{CliPath(), "--base-dir", PackageDir(),   "--timeout",
                                "10",      "--verbose",  "--history-db", url};
  for (const auto& device : devices) args.insert(args.end(), {"--udp", device->Address() + "/0"});
  return args;
}

std::set<std::string> RunIds(const std::string& jsonl) {
  std::set<std::string> ids;
  for (const QJsonObject& record : JsonLines(jsonl))
    ids.insert(record.value("run_id").toString().toStdString());
  return ids;
}

TEST(CliHistoryServer, StationRecordsReachTheServerOnceAlsoAfterItWasDown) {
  PgCluster server;
  if (!server.Unavailable().empty()) GTEST_SKIP() << server.Unavailable();
  TempDir dir;
  // Three fresh devices for each station: each programs them whole.
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Simulator>> devices;
  const auto station_argv = [&] {
    devices.clear();
    std::set<std::string> addresses;
    for (const char* id : {"6661", "6662", "6663"}) {
      // Slow enough for the server to go away while the runs go on. The simulator shares its UDP
      // address, so the system may hand two of them one port: such a one is started again.
      do {
        if (devices.size() > addresses.size()) devices.pop_back();
        dirs.push_back(std::make_unique<TempDir>());
        devices.push_back(std::make_unique<Simulator>(
            Transport::kUdp, std::vector<std::string>{"--device-id", id, "--turnaround-ms", "10"},
            *dirs.back()));
      } while (!addresses.insert(devices.back()->Address()).second);
    }
    std::vector<std::string> argv = Env(dir);
    const std::vector<std::string> station = Station(devices, server.Url());
    argv.insert(argv.end(), station.begin(), station.end());
    return argv;
  };

  // Up: the three records are there when the station ends.
  {
    Process first(station_argv(), dir / "first.out", dir / "first.err");
    EXPECT_EQ(first.Wait(120s), 0) << first.Err();
    EXPECT_TRUE(Contains(first.Err(), "History: 0 records wait to be forwarded")) << first.Err();
  }
  EXPECT_EQ(server.Query("SELECT COUNT(*), COUNT(DISTINCT run_id) FROM runs WHERE result = 'completed'"),
            "3|3\n");
  EXPECT_EQ(server.Query("SELECT COUNT(*) > 0 FROM run_components"), "t\n");

  // Down mid-station: the records wait, and the station says how many.
  {
    Process second(station_argv(), dir / "second.out", dir / "second.err");
    ASSERT_TRUE(second.WaitForOutput("Upload", 60s)) << second.Err();
    ASSERT_TRUE(server.Stop());
    EXPECT_EQ(second.Wait(120s), 0) << second.Err();
    EXPECT_TRUE(Contains(second.Err(), "History: 3 records wait to be forwarded")) << second.Err();
  }
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.Query("SELECT COUNT(*) FROM runs"), "3\n");

  // Back: the next start forwards them; the floor's list has all six, each once, as the station's own.
  std::vector<std::string> list = Env(dir);
  list.insert(list.end(), {CliPath(), "--history", "--json", "--history-db", server.Url()});
  Process from_server(list, dir / "server.out", dir / "server.err");
  ASSERT_EQ(from_server.Wait(60s), 0) << from_server.Err();
  std::vector<std::string> local = Env(dir);
  local.insert(local.end(), {CliPath(), "--history", "--json"});
  Process from_file(local, dir / "local.out", dir / "local.err");
  ASSERT_EQ(from_file.Wait(60s), 0) << from_file.Err();
  EXPECT_EQ(JsonLines(from_server.Out()).size(), 6u);
  EXPECT_EQ(RunIds(from_server.Out()), RunIds(from_file.Out()));
  EXPECT_EQ(server.Query("SELECT COUNT(*), COUNT(DISTINCT run_id), SUM(exit_status) FROM runs"), "6|6|0\n");
  EXPECT_EQ(server.Query("SELECT COUNT(*) FROM run_components WHERE run_id NOT IN (SELECT run_id FROM runs)"),
            "0\n");
}

TEST(CliHistoryServer, APasswordInTheAddressIsRefused) {
  TempDir dir;
  const CliRun run =
      RunCli({"--history", "--history-db", "postgresql://line:secret@db/records"}, dir, 30s, Env(dir));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "password")) << run.err;
  EXPECT_FALSE(Contains(run.err, "secret")) << run.err;
}

}  // namespace
}  // namespace orbex::e2e
