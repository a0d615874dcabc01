// The record every run leaves in a history: begun when the run starts, completed when it ends,
// built by the run itself from what it read, wrote and ended with.
#include <gtest/gtest.h>

#include <map>

#include "run/Manifest.h"
#include "run/RunHistory.h"
#include "run/RunOnItsOwn.h"

namespace orbex {
namespace {

using test::kPackage;
using test::PackageCopy;
using test::RunOnItsOwn;

// Keeps what the run begins and completes, in order.
class FakeHistory : public RunHistory {
 public:
  // Each reading moves the clock on by 1000 ms before returning it, so the first is
  // 1'700'000'001'000 and the second 1'700'000'002'000. The tests compare these exactly: one more
  // reading during a run would shift the end time they expect.
  int64_t NowUtcMs() const override { return now_ms += 1000; }
  // The id is the count after the push: "run-1" for the first record, so ids stay distinct when
  // several runs share one history.
  std::string Begin(const RunRecord& record) override {
    begun.push_back(record);
    return "run-" + std::to_string(begun.size());
  }
  void Complete(const RunRecord& record) override { completed.push_back(record); }
  void SetExitStatus(const std::string& run_id, int status) override { exits[run_id] = status; }
  std::vector<RunRecord> Query(const RunHistoryFilter&) override { return completed; }

  // Mutable because NowUtcMs() is const in the interface yet has to advance the time.
  mutable int64_t now_ms = 1'700'000'000'000;
  std::vector<RunRecord> begun;
  std::vector<RunRecord> completed;
  std::map<std::string, int> exits;
};

// The settings keep only the address of `history`, so the caller's object must outlive every run
// made with them.
RunSettings Settings(const std::string& package, FakeHistory& history) {
  RunSettings settings;
  settings.base_folder = package;
  settings.link.serial_port = "COM4";
  settings.history = &history;
  settings.front_end = "command line";
  return settings;
}

// The record of one run of `settings` (with `prepare` applied to the device first).
RunRecord RecordOf(RunSettings settings, const std::function<void(RunOnItsOwn&)>& prepare = {}) {
  RunOnItsOwn r;
  if (prepare) prepare(r);
  r.RunToEnd(settings);
  // The cast holds only for settings whose history is a FakeHistory, as Settings() makes them; a
  // null history would be dereferenced on the next line.
  auto& history = *static_cast<FakeHistory*>(settings.history);
  // Every record begun must also be completed, and only once. EXPECT is used because GoogleTest's
  // ASSERT macros return without a value, which this function cannot do.
  EXPECT_EQ(history.begun.size(), history.completed.size());
  // back() on an empty vector is undefined, so a run that completed nothing yields a default
  // record and the caller's own checks report the failure.
  if (history.completed.empty()) return {};
  EXPECT_EQ(r.run.RecordId(), history.completed.back().run_id);
  return history.completed.back();
}

TEST(RunRecord, ACompletedRunRecordsItsDeviceVersionsAndComponents) {
  FakeHistory history;
  const RunRecord record = RecordOf(Settings(kPackage, history));
  ASSERT_EQ(history.begun.size(), 1u);
  // The beginning knows the run, not yet its end.
  const RunRecord& begun = history.begun.front();
  // The fields not known yet hold "running" or zero, while the origin of the run (host, front end,
  // mode, program version) is already filled in.
  EXPECT_EQ(begun.result, "running");
  EXPECT_EQ(begun.device_id, 0);
  EXPECT_EQ(begun.ended_ms, 0);
  EXPECT_EQ(begun.started_ms, 1'700'000'001'000);
  EXPECT_FALSE(begun.host.empty());
  EXPECT_EQ(begun.front_end, "command line");
  EXPECT_EQ(begun.mode, "Auto");
  EXPECT_EQ(begun.program_version, ORBEX_VERSION);

  EXPECT_EQ(record.run_id, "run-1");
  EXPECT_EQ(record.result, "completed");
  EXPECT_EQ(record.code, "");
  // The second clock reading: the run takes the time once at its start and once at its end.
  EXPECT_EQ(record.ended_ms, 1'700'000'002'000);
  EXPECT_EQ(record.device_id, 0x00AB);
  EXPECT_EQ(record.boot_checksum, "BFFF");
  EXPECT_EQ(record.versions_read, (std::vector<std::pair<std::string, std::string>>{{"T0", "0000"}}));
  EXPECT_EQ(record.script, kPackage + "/script.ini");
  EXPECT_EQ(record.link, "serial COM4 (/dev/ttyS3)");
  EXPECT_FALSE(record.partly_programmed);
  EXPECT_EQ(record.seal_state, "not_sealed");
  EXPECT_EQ(record.package_hash_of, "files");
  // A SHA-256 is 32 bytes, written as 64 hex digits.
  EXPECT_EQ(record.package_hash.size(), 64u);
  // One row per component as it ended; a version written is on its own row.
  std::vector<std::string> rows;
  // Empty fields keep their separators, so a row without a file shows two spaces, one without a
  // version ends in a space, and one without a card begins with a space. Commands and card pings
  // are left out of the comparison.
  for (const RunRecordComponent& c : record.components)
    if (c.kind != "command" && c.kind != "card_ping")
      rows.push_back(c.card + " " + c.kind + " " + c.file + " " + std::to_string(c.bytes) + " " + c.result +
                     " " + c.version_written);
  EXPECT_EQ(rows,
            (std::vector<std::string>{
                "MB version_check  0 done ", "MB boot_area boot.hex 12 done ",
                "MB version_write  0 done 0102", "MB psd_bank bank3.hex 6 done ",
                "MB version_write  0 done 0100", "EXT identity  0 done ", "EXT jtag_chain chain.svf 0 done ",
                " boot_area BOOT_EXT_OPTION.HEX 2 done ", " version_write  0 done 0000"}));
}

TEST(RunRecord, HowTheRunEndedIsItsResult) {
  struct Case {
    const char* name;
    std::function<void(RunOnItsOwn&)> prepare;
    const char* result;
    const char* code;
    bool partly_programmed;
  };
  // The two cases differ in when the run fails: the refusal of "V8" comes after something was
  // written, so the device is left partly programmed, while a silent device fails the run before
  // any write.
  const std::vector<Case> cases = {
      {"refused after a write", [](RunOnItsOwn& r) { r.device.refused.insert("V8"); }, "error",
       "engine_failed", true},
      {"silent device", [](RunOnItsOwn& r) { r.device.silent = true; }, "error", "no_answer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHistory history;
    RunSettings settings = Settings(kPackage, history);
    settings.answer_limit_ms = 5000;
    const RunRecord record = RecordOf(settings, c.prepare);
    EXPECT_EQ(record.result, c.result);
    EXPECT_EQ(record.code, c.code);
    EXPECT_FALSE(record.text.empty());
    EXPECT_EQ(record.partly_programmed, c.partly_programmed);
    EXPECT_TRUE(RecordFailed(record));
  }
  // STOP completes the record at once.
  FakeHistory history;
  // Driven by hand, since RecordOf() would take the run to its own end and leave no moment to stop
  // it.
  RunOnItsOwn r;
  r.run.Tick();
  ASSERT_TRUE(r.run.Start(Settings(kPackage, history)));
  r.RunFor(3, [] { return false; });
  r.run.Stop();
  // No tick comes between Stop() and this check, so the record has to be completed within Stop()
  // itself.
  ASSERT_EQ(history.completed.size(), 1u);
  EXPECT_EQ(history.completed[0].result, "stopped");
  EXPECT_EQ(history.completed[0].code, "stopped");
}

TEST(RunRecord, ModeAndManualPartsComeFromTheSettings) {
  struct Case {
    bool read_id;
    ManualChoice parts;
    const char* mode;
    const char* manual_parts;
  };
  // The second flag of the parts gives "motherboard" and the third "mcu": {true, false, true,
  // true} reads "mcu prom1", with a space between the names. Reading the id names no parts.
  for (const Case& c :
       {Case{true, {}, "Read Id", ""}, Case{false, {true, false, true, true}, "Manual", "mcu prom1"},
        Case{false, {true, true, false, true}, "Manual", "motherboard prom1"}}) {
    FakeHistory history;
    RunSettings settings = Settings(kPackage, history);
    settings.read_id = c.read_id;
    settings.parts = c.parts;
    const RunRecord record = RecordOf(settings);
    EXPECT_EQ(record.mode, c.mode);
    EXPECT_EQ(record.manual_parts, c.manual_parts);
    EXPECT_EQ(record.result, "completed");
  }
}

// The package's sum: the manifest's when it has one, else over the files the run read, so that a
// changed file changes it.
TEST(RunRecord, ThePackageSumFollowsItsFilesOrItsManifest) {
  // One history serves all the runs here; RecordOf() returns the latest record by value, so
  // `original` stays valid as the history grows.
  FakeHistory history;
  const RunRecord original = RecordOf(Settings(kPackage, history));
  // One copy at a time: they share their folder.
  {
    const PackageCopy same("");
    // The copy lies in another folder than the original, so an equal sum shows that the folder's
    // path does not enter it.
    EXPECT_EQ(RecordOf(Settings(same.Folder(), history)).package_hash, original.package_hash);
  }
  {
    // The added line is only a remark: the sum follows the bytes of the files, not what the run
    // does with them.
    const PackageCopy changed("rem one more line\n");
    EXPECT_NE(RecordOf(Settings(changed.Folder(), history)).package_hash, original.package_hash);
  }
  const PackageCopy sealed("");
  // Made before it is written into the folder, so the manifest is computed from the package
  // without itself.
  const ManifestMaking manifest = MakeManifest(sealed.Folder());
  ASSERT_TRUE(manifest.error.empty());
  sealed.Write(std::string(kManifestName), manifest.text);
  // This manifest has no signature, so the run is refused before the link opens; its record
  // carries the package sum all the same. RecordOf() does not require a run to succeed.
  const RunRecord record = RecordOf(Settings(sealed.Folder(), history));
  EXPECT_EQ(record.package_hash_of, "manifest");
  EXPECT_EQ(record.package_hash, Sha256Hex(manifest.text));
}

TEST(RunRecord, ARunWithoutHistoryLeavesNoRecord) {
  RunOnItsOwn r;
  RunSettings settings;
  settings.base_folder = kPackage;
  EXPECT_EQ(r.RunToEnd(settings).end, RunEnd::kCompleted);
  // The id is the one the history's Begin() hands out, so a run without a history has none and
  // still completes.
  EXPECT_TRUE(r.run.RecordId().empty());
}

}  // namespace
}  // namespace orbex
