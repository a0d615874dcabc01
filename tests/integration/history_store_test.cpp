// The run history's SQLite file: records written whole, read back by a filter, records of processes
// that went away marked interrupted, a damaged file set aside, and the schema's migrations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/HistoryConfig.h"
#include "platform/HistoryStore.h"
#include "platform/SqlRunHistory.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScratchDir;

RunRecord Record(int32_t device, int64_t started_ms, const std::string& result) {
  RunRecord r;
  StampProcess(r);
  r.started_ms = started_ms;
  r.ended_ms = started_ms + 500;
  r.front_end = "command line";
  r.link = "UDP 127.0.0.1:1234, \"quoted\"";
  r.mode = "Auto";
  r.device_id = device;
  r.boot_checksum = "E000";
  r.versions_read = {{"T0", "0102"}, {"T8", "0100"}};
  r.components = {{"MB", "boot_area", "BOOT.HEX", 512, "done", ""},
                  {"MB", "version_write", "", 0, "done", "0102"}};
  r.result = result;
  r.code = result == "error" ? "no_answer" : "";
  return r;
}

// A pid no process has: a child that has ended and been reaped.
int64_t EndedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"history"};
  ScopedEnv state_{"XDG_STATE_HOME", dir_.Path().string() + "/state"};
  std::string path_ = DefaultHistoryPath();
};

TEST_F(HistoryStoreTest, RecordsAreWrittenWholeAndFoundByTheirFilter) {
  std::vector<std::string> warnings;
  {
    SqlRunHistory history(path_, std::nullopt, warnings);
    for (const auto& [device, started, result] :
         {std::tuple{0x1234, 1000, "completed"}, std::tuple{0x1234, 3000, "error"},
          std::tuple{0x5678, 2000, "completed"}, std::tuple{0x1234, 4000, "completed"}}) {
      RunRecord record = Record(device, started, result);
      record.run_id = history.Begin(record);
      record.exit_status = std::nullopt;
      history.Complete(record);
      history.SetExitStatus(record.run_id, std::string(result) == "error" ? 3 : 0);
    }
  }
  EXPECT_TRUE(warnings.empty());
  // The folder and the file are the user's alone.
  EXPECT_EQ(fs::status(fs::path(path_).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  SqlRunHistory history(path_, std::nullopt, warnings);
  struct Case {
    RunHistoryFilter filter;
    std::vector<int64_t> started;  // newest first
  };
  for (const Case& c : {Case{{}, {4000, 3000, 2000, 1000}}, Case{{0x1234, {}, false, 0}, {4000, 3000, 1000}},
                        Case{{0x1234, 2000, false, 0}, {4000, 3000}}, Case{{{}, {}, true, 0}, {3000}},
                        Case{{{}, {}, false, 2}, {4000, 3000}}, Case{{0x9999, {}, false, 0}, {}}}) {
    const HistoryQueryResult found = history.Find(c.filter);
    EXPECT_EQ(found.error, "");
    std::vector<int64_t> started;
    for (const RunRecord& r : found.records) started.push_back(r.started_ms);
    EXPECT_EQ(started, c.started);
  }
  // Every field comes back as written, the components in their order.
  const RunRecord expected = Record(0x1234, 3000, "error");
  const RunRecord found = history.Find({0x1234, 3000, true, 0}).records.at(0);
  EXPECT_EQ(found.link, expected.link);
  EXPECT_EQ(found.versions_read, expected.versions_read);
  EXPECT_EQ(found.code, "no_answer");
  EXPECT_EQ(found.exit_status, 3);
  EXPECT_EQ(found.pid, ::getpid());
  ASSERT_EQ(found.components.size(), 2u);
  EXPECT_EQ(found.components[0].file, "BOOT.HEX");
  EXPECT_EQ(found.components[0].bytes, 512);
  EXPECT_EQ(found.components[1].version_written, "0102");
}

// A record left "running" by a process that went away (kill -9, a power cut) is interrupted at
// the next start; one whose process still runs is left alone.
TEST_F(HistoryStoreTest, RunsOfProcessesGoneAreMarkedInterrupted) {
  std::vector<std::string> warnings;
  {
    SqlRunHistory history(path_, std::nullopt, warnings);
    RunRecord gone = Record(0x1111, 1000, "running");
    gone.pid = EndedPid();
    RunRecord alive = Record(0x2222, 2000, "running");
    alive.pid = ::getppid();
    RunRecord elsewhere = Record(0x3333, 3000, "running");
    elsewhere.pid = gone.pid;
    elsewhere.host = "another-station";
    for (const RunRecord& r : {gone, alive, elsewhere}) history.Begin(r);
  }
  SqlRunHistory history(path_, std::nullopt, warnings);
  std::map<int32_t, std::string> results;
  for (const RunRecord& r : history.Find({}).records) results[r.device_id] = r.result;
  EXPECT_EQ(results, (std::map<int32_t, std::string>{
                         {0x1111, "interrupted"}, {0x2222, "running"}, {0x3333, "running"}}));
}

TEST_F(HistoryStoreTest, ADamagedFileIsSetAsideAndANewOneStarted) {
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(path_, std::ios::binary) << std::string(8192, 'x');
  std::vector<std::string> warnings;
  SqlRunHistory history(path_, std::nullopt, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("could not be read"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("set aside as " + path_ + ".corrupt-"), std::string::npos) << warnings[0];
  // The damaged bytes are kept beside the new file, which takes records.
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path()))
    if (entry.path().string().starts_with(path_ + ".corrupt-")) aside.push_back(entry.path().string());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::file_size(aside[0]), 8192u);
  history.Begin(Record(0x1234, 1000, "running"));
  EXPECT_EQ(history.Find({}).records.size(), 1u);
}

// The schema goes up one numbered step at a time and keeps the records; a file of a newer program
// is refused, not set aside.
TEST_F(HistoryStoreTest, MigrationsTakeAnOlderFileUpToDate) {
  fs::create_directories(fs::path(path_).parent_path());
  std::string error;
  {
    std::unique_ptr<HistoryStore> v1 = HistoryStore::Open(SqliteFile(path_), error);
    ASSERT_TRUE(v1) << error;
    EXPECT_EQ(v1->SchemaVersion(), 1);
    RunRecord record = Record(0x1234, 1000, "completed");
    record.run_id = "kept";
    ASSERT_TRUE(v1->Save(record, error)) << error;
  }
  std::vector<HistoryMigration> newer = HistoryMigrations();
  newer.push_back({2, {"ALTER TABLE runs ADD COLUMN station TEXT NOT NULL DEFAULT ''"}});
  {
    std::unique_ptr<HistoryStore> v2 = HistoryStore::Open(SqliteFile(path_), error, nullptr, newer);
    ASSERT_TRUE(v2) << error;
    EXPECT_EQ(v2->SchemaVersion(), 2);
    const std::vector<RunRecord> records = v2->Query({}, error);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].run_id, "kept");
  }
  bool corrupt = true;
  EXPECT_FALSE(HistoryStore::Open(SqliteFile(path_), error, &corrupt));
  EXPECT_FALSE(corrupt);
  EXPECT_NE(error.find("newer than this program's (1)"), std::string::npos) << error;
}

// Store and forward, with a second SQLite file standing in for the floor's server: records made
// while it cannot be reached wait and are counted, then reach it once, each with its last revision.
TEST_F(HistoryStoreTest, RecordsWaitForTheServerAndReachItOnce) {
  const std::string server_folder = dir_.Path().string() + "/server";
  const std::string server_path = server_folder + "/records.sqlite";
  std::vector<std::string> warnings;
  auto write = [](SqlRunHistory& history, int32_t device) {
    RunRecord record = Record(device, 1000 + device, "completed");
    record.run_id = history.Begin(record);
    history.Complete(record);
    history.SetExitStatus(record.run_id, 0);
  };
  {
    SqlRunHistory history(path_, SqliteFile(server_path), warnings);
    for (int32_t device = 1; device <= 5; ++device) write(history, device);
    EXPECT_FALSE(history.Forward(std::chrono::seconds(10)));  // its folder is not there yet
    EXPECT_EQ(history.WaitingToForward(), 5);
    EXPECT_NE(history.LastError().find("cannot reach " + server_path), std::string::npos)
        << history.LastError();
    fs::create_directories(server_folder);
    EXPECT_TRUE(history.Forward(std::chrono::seconds(10)));
    EXPECT_EQ(history.WaitingToForward(), 0);
    write(history, 6);  // sent by the last pass, as the history closes
  }
  {
    // A later start has nothing left to send.
    SqlRunHistory again(path_, SqliteFile(server_path), warnings);
    EXPECT_TRUE(again.Forward(std::chrono::seconds(10)));
  }
  EXPECT_TRUE(warnings.empty());
  std::string error;
  std::unique_ptr<HistoryStore> server = HistoryStore::Open(SqliteFile(server_path), error);
  ASSERT_TRUE(server) << error;
  const std::vector<RunRecord> records = server->Query({}, error);
  std::set<std::string> ids;
  for (const RunRecord& r : records) {
    ids.insert(r.run_id);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.components.size(), 2u);
  }
  EXPECT_EQ(records.size(), 6u);
  EXPECT_EQ(ids.size(), 6u);
}

TEST(HistoryServerAddress, IsReadFromItsUrlAndNeverHoldsAPassword) {
  struct Case {
    const char* text;
    const char* address;  // as AddressText writes it; "" when refused
    const char* error;    // part of the error
  };
  for (const Case& c :
       {Case{"postgresql://line@db.floor/records", "postgresql://line@db.floor:5432/records", ""},
        Case{"postgres://line@10.0.0.9:6543/records", "postgresql://line@10.0.0.9:6543/records", ""},
        Case{"postgresql://line:secret@db/records", "", "password"},
        Case{"postgresql://db/records", "", "USER@HOST"},
        Case{"postgresql://line@db:99999/records", "", "port"},
        Case{"mysql://line@db/records", "", "USER@HOST"}}) {
    SCOPED_TRACE(c.text);
    const HistoryServerParse parse = ParseHistoryServer(c.text);
    EXPECT_EQ(parse.address ? AddressText(*parse.address) : "", c.address);
    EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
    EXPECT_EQ(parse.error.find("secret"), std::string::npos);
  }
}

TEST(HistoryServerAddress, TheUsersConfigComesBeforeTheSystems) {
  ScratchDir dir("history_config");
  ScopedEnv config("XDG_CONFIG_HOME", dir.Path().string());
  const std::string system = dir.Path().string() + "/system.conf";
  std::ofstream(system) << "# the floor's\nhistory-db = postgresql://a@floor/records\n";
  EXPECT_EQ(ConfiguredHistoryServer(system), "postgresql://a@floor/records");
  fs::create_directories(dir.Path() / "orbex-updater");
  std::ofstream(dir.Path() / "orbex-updater/updater.conf") << "history-db=postgresql://b@bench/mine # mine\n";
  EXPECT_EQ(ConfiguredHistoryServer(system), "postgresql://b@bench/mine");
}

}  // namespace
}  // namespace orbex
