// The history of runs: one record per run of any front end, which device got which firmware,
// from which package, and how it ended. The run begins its record when it starts and completes it
// when it ends (UpdateRun); a store behind this interface keeps the records (src/platform).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbex {

// One component of the run, as it ended.
struct RunRecordComponent {
  std::string card;             // "MB", "EXT"; empty for the main script
  std::string kind;             // "boot_area", "psd_bank", ... (ComponentKindName)
  std::string file;             // the file uploaded or played, as the script names it
  int64_t bytes = 0;            // HEX uploads: data bytes
  std::string result;           // "done", "skipped", "failed"
  std::string version_written;  // V<c>, UV, OP: the version written
};

// What a record's result is: "running" until the run ends, then "completed", "error" or
// "stopped"; "interrupted" when its process went away before the run ended.
inline constexpr std::string_view kRecordRunning = "running";
inline constexpr std::string_view kRecordCompleted = "completed";
inline constexpr std::string_view kRecordInterrupted = "interrupted";

// The front ends as records name them (RunSettings::front_end).
inline constexpr std::string_view kFrontEndWindow = "window";
inline constexpr std::string_view kFrontEndStationWindow = "station window";
inline constexpr std::string_view kFrontEndCommandLine = "command line";
inline constexpr std::string_view kFrontEndCommandLineStation = "command-line station";
inline constexpr std::string_view kFrontEndWatch = "watch";

struct RunRecord {
  std::string run_id;      // unique on every machine (a UUID)
  int64_t started_ms = 0;  // UTC, milliseconds since 1970
  int64_t ended_ms = 0;    // 0 while running
  std::string host;        // the machine's name
  std::string user;        // the account the front end runs as
  int64_t pid = 0;         // the process that runs it: a record whose process is gone is interrupted
  std::string front_end;   // "window", "station window", "command line", "command-line station", ...
  std::string program_version;
  std::string link;        // the link as described to users
  std::string package;     // the package folder
  std::string seal_state;  // "not_sealed", "sealed", "unknown_key", "refused" (SealStateName)
  // The SHA-256 of the manifest when the package is sealed, else of the files the run read.
  std::string package_hash;
  std::string package_hash_of;  // "manifest" or "files"; empty when the package was never read
  std::string script;
  std::string mode;          // "Auto", "Manual" or "Read Id"
  std::string manual_parts;  // Manual: the parts chosen ("motherboard mcu prom1"), else empty
  int32_t device_id = 0;     // 0: the device reported none
  std::string boot_checksum;
  std::vector<std::pair<std::string, std::string>> versions_read;  // "T0" -> "0102"
  std::vector<RunRecordComponent> components;
  bool partly_programmed = false;
  std::string result = std::string(kRecordRunning);
  std::string code;  // the error's code as the JSON events name it ("no_answer"); empty when completed
  std::string text;  // the error's text
  std::optional<int> exit_status;  // set by a front end that has one, after the run
};

// Which records a query returns, newest first.
struct RunHistoryFilter {
  std::optional<int32_t> device_id;
  std::optional<int64_t> since_ms;  // started at or after (UTC ms)
  bool failed_only = false;         // only runs that ended otherwise than completed
  size_t limit = 0;                 // 0: all
};

class RunHistory {
 public:
  virtual ~RunHistory() = default;
  // The calendar time records are stamped with (UTC ms).
  virtual int64_t NowUtcMs() const;
  // Stores the record of a run that starts (result "running") and returns its id (a new UUID,
  // also in the record it completes later).
  virtual std::string Begin(const RunRecord& record) = 0;
  // Stores the whole record of a run that ended, in place of its beginning.
  virtual void Complete(const RunRecord& record) = 0;
  // The exit status a front end gave the run after its end.
  virtual void SetExitStatus(const std::string& run_id, int status) = 0;
  virtual std::vector<RunRecord> Query(const RunHistoryFilter& filter) = 0;
};

// What every record of this process shares: host, user, pid and program version.
void StampProcess(RunRecord& record);

// True when a record of this filter's kind: failed_only takes error, stopped and interrupted.
bool RecordFailed(const RunRecord& record);

}  // namespace orbex
