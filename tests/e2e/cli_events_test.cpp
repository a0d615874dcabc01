// The JSON event stream as a contract: the check every JSON run of these tests goes through
// (docs/events.schema.json and the rules of docs/events.md) catches what the contract forbids, and
// runs that end in each way name their end with the codes and fields machines rely on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <memory>
#include <sstream>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

std::vector<QJsonObject> Events(const std::vector<QJsonObject>& objects, const char* name) {
  std::vector<QJsonObject> found;
  for (const QJsonObject& object : objects)
    if (object.value("event").toString() == QLatin1String(name)) found.push_back(object);
  return found;
}

const std::string kStart =
    R"({"event":"start","t":0,"schema":1,"version":"orbex-updater-cli 1.20.0.0","package":"p","script":"p/script.ini",)"
    R"("action":"update","mode":"auto","left_out":[],"seal":{"state":"not_sealed","text":"Not sealed"},)"
    R"("links":[{"link":"10.0.0.5:10500","connection":"TCP 10.0.0.5:10500"}]})";
const std::string kDone =
    R"({"event":"done","t":9,"result":"completed","device":"AAAA","partly_programmed":false,"elapsed_ms":9,"exit":0})";
// A version check's end, with `extra` fields before its time.
std::string VersionCheck(int steps_done, const std::string& extra = "") {
  return R"({"event":"component","t":5,"phase":"end","kind":"version_check","card":"MB","name":"version T0",)"
         R"("file":"","line":"T0 0102","line_number":3,"bytes_total":0,"bytes_done":0,"steps_total":2,"steps_done":)" +
         std::to_string(steps_done) + "," + extra +
         R"("elapsed_ms":0,"result":"done","detail":"device has FFFF"})";
}

std::string Progress(int t, int percent) {
  return R"({"event":"progress","t":)" + std::to_string(t) + R"(,"percent":)" + std::to_string(percent) + "}";
}

// Each stream breaks one rule; the check names it. A stream that keeps them all passes.
TEST(EventCheck, CatchesWhatTheContractForbids) {
  std::string unchecked;
  EventProblems("", &unchecked);
  if (!unchecked.empty()) GTEST_SKIP() << "the events cannot be checked: " << unchecked;
  const struct {
    const char* name;
    std::vector<std::string> lines;
    const char* problem;  // nullptr: none
  } cases[] = {
      {"a run that keeps the rules", {kStart, Progress(1, 0), Progress(8, 100), kDone}, nullptr},
      {"time before the event", {R"({"t":0,"event":"status","text":"x"})", kDone}, "the first key"},
      {"no start", {Progress(1, 0), Progress(8, 100), kDone}, "not start"},
      {"an event no one knows", {kStart, R"({"event":"bar","t":1,"bar":3})", kDone}, "line 2"},
      {"a rate for a version check",
       {kStart, VersionCheck(2, R"("bytes_per_second":1000,)"), kDone},
       "line 2"},
      {"a version check", {kStart, VersionCheck(2), kDone}, nullptr},
      {"steps short of done", {kStart, VersionCheck(1), kDone}, "1 of 2 steps"},
      {"progress going back",
       {kStart, Progress(1, 50), Progress(400, 40), Progress(800, 100), kDone},
       "went back"},
      {"five progress events in a second",
       {kStart, Progress(1, 10), Progress(200, 20), Progress(400, 30), Progress(600, 40), Progress(800, 100),
        kDone},
       "in a second"},
      {"100 before a failed run",
       {kStart, Progress(1, 100),
        R"({"event":"done","t":9,"result":"error","device":"","partly_programmed":false,"elapsed_ms":9,"exit":1})"},
       "did not complete"},
      {"the idle text after done",
       {kStart, kDone,
        R"({"event":"status","t":10,"text":"Click on button START to begin program operation"})"},
       "after the done"},
      {"an unknown error code",
       {kStart, R"({"event":"error","t":3,"code":"oops","text":"No answer from the device","file":"s"})",
        kDone},
       "line 2"},
      {"a link outside a station",
       {kStart, R"({"event":"status","t":3,"link":"10.0.0.5:10500","text":"x"})", kDone},
       "outside a station"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.lines) text += line + "\n";
    const std::vector<std::string> problems = EventProblems(text);
    if (!c.problem) {
      EXPECT_TRUE(problems.empty()) << problems.front();
      continue;
    }
    std::string all;
    for (const std::string& problem : problems) all += problem + "\n";
    EXPECT_TRUE(Contains(all, c.problem)) << all;
  }
}

// A port on the loopback that refuses connections.
int RefusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound once, never listening
  return ntohs(address.sin_port);
}

// A run that ends with an error names its code in the "error" event and in "done" whether the
// device was written to; the exit status is the one "done" gives.
TEST(CliEvents, ErrorsCarryTheirCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> simulator;  // empty: no simulator, a refused TCP port
    std::string break_package;           // a file of the package copy to remove
    int status;
    const char* code;
    bool partly;
  };
  const Case cases[] = {
      {"a refused connection", {}, "", 3, "connection_refused", false},
      {"a silent device", {"--silent-after", "0"}, "", 3, "no_answer", false},
      {"a refused record", {"--refuse", "line:3@P0"}, "", 1, "engine_failed", true},
      {"a file the package lacks", {"--cards", "0"}, "MB/BOOT.HEX", 4, "file_not_found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::unique_ptr<Simulator> device;
    std::vector<std::string> args{"--timeout", "2", "--json"};
    if (c.simulator.empty()) {
      args.insert(args.end(), {"--tcp", "127.0.0.1:" + std::to_string(RefusingPort())});
    } else {
      device = std::make_unique<Simulator>(Transport::kTcp, c.simulator, dir);
      args.insert(args.end(), {"--tcp", device->Address()});
    }
    std::string package = PackageDir();
    if (!c.break_package.empty()) {
      package = CopyPackage(dir.Path());
      std::filesystem::remove(package + "/" + c.break_package);
    }
    args.insert(args.end(), {"--base-dir", package});
    const CliRun run = RunCli(args, dir);
    if (device) device->Stop();
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<QJsonObject> events = JsonLines(run.out);
    const std::vector<QJsonObject> errors = Events(events, "error");
    ASSERT_EQ(errors.size(), 1u) << run.out;
    EXPECT_EQ(errors[0].value("code").toString().toStdString(), c.code);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("exit").toInt(), c.status);
    EXPECT_EQ(events.back().value("partly_programmed").toBool(), c.partly);
    const std::vector<QJsonObject> progress = Events(events, "progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back().value("percent").toInt(), 100);
  }
}

// An update's events from its start: the schema's number, what runs and how, then "done" with the
// device; components name their script lines.
TEST(CliEvents, AnUpdateFromStartToDone) {
  TempDir dir;
  Simulator device(Transport::kTcp, {}, dir);
  const CliRun run = RunCli(
      {"--base-dir", PackageDir(), "--json", "--manual", "--no-prom1", "--tcp", device.Address()}, dir);
  device.Stop();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<QJsonObject> events = JsonLines(run.out);
  ASSERT_FALSE(events.empty());
  const QJsonObject start = events.front();
  EXPECT_EQ(start.value("schema").toInt(), 1);
  EXPECT_EQ(start.value("action").toString(), "update");
  EXPECT_EQ(start.value("mode").toString(), "manual");
  EXPECT_EQ(start.value("left_out").toArray(), QJsonArray{"prom1"});
  EXPECT_EQ(start.value("links").toArray(),
            (QJsonArray{QJsonObject{{"link", QString::fromStdString(device.Address())},
                                    {"connection", QString::fromStdString("TCP " + device.Address())}}}));
  for (const QJsonObject& component : Events(events, "component")) {
    if (component.value("card").toString() == "MB") {
      EXPECT_GT(component.value("line_number").toInt(), 0);
    }
  }
  const QJsonObject done = events.back();
  EXPECT_EQ(done.value("event").toString(), "done");
  EXPECT_EQ(done.value("device").toString(), "AAAA");
  EXPECT_EQ(done.value("partly_programmed").toBool(true), false);
}

}  // namespace
}  // namespace orbex::e2e
