// The run history from the command line: every run leaves one record (a single run, Read Id, each
// device of a station), a run killed outright is found interrupted by the next start, writers at
// once lose nothing, and a floor's PostgreSQL server gets every record once, also after it was down.
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "E2eSupport.h"
#include "PgCluster.h"

namespace orbex::e2e {
namespace {

using namespace std::chrono_literals;

std::string Text(const QJsonObject& object, const char* key) {
  return object.value(key).toString().toStdString();
}

std::vector<std::string> UdpLinks(const std::vector<std::unique_ptr<Simulator>>& devices) {
  std::vector<std::string> links;
  for (const auto& device : devices) links.insert(links.end(), {"--udp", device->Address() + "/0"});
  return links;
}

// UDP simulators with the device IDs given, one failing its first bank's erase when `failing` >= 0.
// The simulator shares its UDP address (SO_REUSEADDR), so the system may hand two of them one port:
// a simulator on an address already `taken` is started again.
struct Devices {
  explicit Devices(const std::vector<std::string>& ids, int failing = -1,
                   std::set<std::string>* taken = nullptr) {
    std::set<std::string> own;
    if (!taken) taken = &own;
    for (size_t i = 0; i < ids.size(); ++i) {
      std::vector<std::string> options{"--device-id", ids[i]};
      if (static_cast<int>(i) == failing) options.insert(options.end(), {"--refuse", "erase@P0"});
      do {
        if (!devices.empty() && devices.size() > i) {
          devices.back()->Stop();
          devices.pop_back();
        }
        dirs.push_back(std::make_unique<TempDir>());
        devices.push_back(std::make_unique<Simulator>(Transport::kUdp, options, *dirs.back()));
      } while (!taken->insert(devices.back()->Address()).second);
    }
  }
  ~Devices() {
    for (auto& device : devices) device->Stop();
  }
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Simulator>> devices;
};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(CliHistory, SingleRunReadIdAndStationEachLeaveACompleteRecord) {
  TempDir dir;
  const History history(dir);
  const std::vector<std::string> package{"--base-dir", PackageDir(), "--timeout", "10"};
  {
    Devices one({"1111"});
    EXPECT_EQ(history.Run(With(package, UdpLinks(one.devices))).status, 0);
    EXPECT_EQ(history.Run(With(package, With({"--read-id"}, UdpLinks(one.devices)))).status, 0);
  }
  Devices three({"3331", "3332", "3333"}, 2);
  EXPECT_EQ(history.Run(With(package, UdpLinks(three.devices))).status, 1);

  const std::vector<QJsonObject> all = history.Records();
  ASSERT_EQ(all.size(), 5u);
  std::map<std::string, QJsonObject> by_device;
  for (const QJsonObject& record : all)
    by_device[Text(record, "device") + " " + Text(record, "mode")] = record;
  struct Expected {
    const char* key;
    const char* front_end;
    const char* result;
    const char* code;
    int exit;
  };
  for (const Expected& e : {Expected{"1111 Auto", "command line", "completed", "", 0},
                            Expected{"1111 Read Id", "command line", "completed", "", 0},
                            Expected{"3331 Auto", "command-line station", "completed", "", 0},
                            Expected{"3333 Auto", "command-line station", "error", "engine_failed", 1}}) {
    SCOPED_TRACE(e.key);
    ASSERT_TRUE(by_device.contains(e.key));
    const QJsonObject& record = by_device[e.key];
    EXPECT_EQ(Text(record, "front_end"), e.front_end);
    EXPECT_EQ(Text(record, "result"), e.result);
    EXPECT_EQ(Text(record, "code"), e.code);
    EXPECT_FALSE(Text(record, "ended").empty());
    EXPECT_EQ(Text(record, "package"), PackageDir());
    EXPECT_EQ(Text(record, "package_sha256").size(), 64u);
    EXPECT_FALSE(record.value("components").toArray().isEmpty());
    // Each run's own exit status, as the station's table gives it.
    EXPECT_EQ(record.value("exit").toInt(-1), e.exit);
  }
  // The failed run names the component it failed in.
  bool failed_bank = false;
  for (const QJsonValue& c : by_device["3333 Auto"].value("components").toArray())
    failed_bank |= c["kind"].toString() == "psd_bank" && c["result"].toString() == "failed";
  EXPECT_TRUE(failed_bank);
  EXPECT_TRUE(by_device["3333 Auto"].value("partly_programmed").toBool());
  // The update wrote its versions; Read Id read them.
  bool wrote = false;
  for (const QJsonValue& c : by_device["1111 Auto"].value("components").toArray())
    wrote |= c["kind"].toString() == "version_write" && c["version_written"].toString() == "0102";
  EXPECT_TRUE(wrote);
  EXPECT_EQ(by_device["1111 Read Id"].value("versions").toObject().value("T0").toString(), "0102");

  // --device: that device's runs only, newest first; --failed: the failed one.
  const std::vector<QJsonObject> mine = history.Records({"--device", "1111"});
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(Text(mine[0], "mode"), "Read Id");
  EXPECT_EQ(Text(mine[1], "mode"), "Auto");
  const std::vector<QJsonObject> failed = history.Records({"--failed"});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(Text(failed[0], "device"), "3333");
  EXPECT_TRUE(history.Records({"--since", "2999-01-01"}).empty());
  const CliRun csv = history.Run({"--history", "--csv", "--device", "3332"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;
}

// Cut off mid-upload: a stop signal completes the record as stopped, with the exit status; after
// kill -9 nothing can, and the next start finds the record interrupted.
TEST(CliHistory, ARunCutOffMidUploadIsStoppedOrInterrupted) {
  struct Case {
    int signal;
    int status;
    const char* result;
    bool ended;
  };
  for (const Case& c :
       {Case{SIGINT, 130, "stopped", true}, Case{SIGKILL, 128 + SIGKILL, "interrupted", false}}) {
    SCOPED_TRACE(strsignal(c.signal));
    TempDir dir;
    TempDir device_dir;
    const History history(dir);
    Simulator device(Transport::kPty, {"--silent-after", "70", "--device-id", "4444"}, device_dir);
    Process cli(history.Command(With({"--base-dir", PackageDir(), "--timeout", "0"}, device.Connection())),
                dir / "cut.out", dir / "cut.err");
    ASSERT_TRUE(cli.WaitForOutput("Upload Bank0\n", 60s)) << cli.Err();
    cli.Signal(c.signal);
    EXPECT_EQ(cli.Wait(10s), c.status);
    device.Stop();
    const std::vector<QJsonObject> records = history.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(records[0], "result"), c.result);
    EXPECT_EQ(!Text(records[0], "ended").empty(), c.ended);
    if (c.ended) {
      EXPECT_EQ(records[0].value("exit").toInt(), c.status);
      EXPECT_EQ(Text(records[0], "device"), "4444");
      EXPECT_TRUE(records[0].value("partly_programmed").toBool());
    } else {
      EXPECT_TRUE(records[0].value("exit").isNull());
    }
  }
}

// Four stations of 25 devices each write into one history at once: 100 records, none lost.
TEST(CliHistory, FourStationsAtOnceLoseNoRecord) {
  TempDir dir;
  const History history(dir);
  std::vector<std::unique_ptr<Devices>> floors;
  std::vector<std::unique_ptr<Process>> stations;
  std::set<std::string> addresses;
  for (int s = 0; s < 4; ++s) {
    std::vector<std::string> ids;
    for (int d = 0; d < 25; ++d) ids.push_back(std::to_string(1000 * (s + 1) + d));
    floors.push_back(std::make_unique<Devices>(ids, -1, &addresses));
  }
  for (int s = 0; s < 4; ++s)
    stations.push_back(std::make_unique<Process>(
        history.Command(
            With({"--base-dir", PackageDir(), "--read-id", "--quiet"}, UdpLinks(floors[s]->devices))),
        dir / ("station" + std::to_string(s) + ".out"), dir / ("station" + std::to_string(s) + ".err")));
  for (auto& station : stations) EXPECT_EQ(station->Wait(120s), 0) << station->Err();
  const std::vector<QJsonObject> records = history.Records();
  std::set<std::string> devices;
  for (const QJsonObject& record : records) {
    devices.insert(Text(record, "device"));
    EXPECT_EQ(Text(record, "result"), "completed");
  }
  EXPECT_EQ(records.size(), 100u);
  EXPECT_EQ(devices.size(), 100u);
}

TEST(CliHistory, ADamagedHistoryIsSetAsideWithAWarning) {
  TempDir dir;
  const History history(dir);
  std::filesystem::create_directories(dir / "state/orbex-updater");
  WriteFile(history.Path(), std::string(4096, '\x5a'));
  Devices one({"5555"});
  const CliRun run = history.Run(With({"--base-dir", PackageDir(), "--read-id"}, UdpLinks(one.devices)));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.err, "warning: The run history " + history.Path() + " could not be read"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "set aside as " + history.Path() + ".corrupt-")) << run.err;
  EXPECT_EQ(history.Records().size(), 1u);
}

}  // namespace
}  // namespace orbex::e2e
