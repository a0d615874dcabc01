// One format for the logs of runs, whichever front end keeps them (the command line's --log, the
// window's and the station window's runs.log): every line stamped and tagged, a header that says
// what ran where, and a footer that says how it ended and on which device.
//
//   2026-12-16 06:30:00.123 [ttyUSB0] start: Update, orbex-updater-cli 1.20.0.0
//   2026-12-16 06:30:00.123 [ttyUSB0] mode: Auto
//   2026-12-16 06:30:41.870 [ttyUSB0] end: completed, device 1231, not partly programmed, exit status 0, 0:42
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/ScriptLines.h"
#include "run/Seal.h"
#include "run/UpdateRun.h"

namespace orbex {

struct RunLogHeader {
  std::string kind;  // "Update", "Read Id", "Package check"
  std::string version;
  std::string package;
  std::string script;
  std::string link;  // as users read it; empty for a package check
  std::string mode;  // RunModeText
  std::string seal;  // the package's seal as the run read it
};

struct RunLogFooter {
  std::string result;                // "completed", "error", "stopped", "no answer" ...
  std::optional<int32_t> device_id;  // absent where no device is concerned (a package check)
  bool partly_programmed = false;
  std::optional<int> exit_status;  // the command line's
  int64_t elapsed_ms = 0;
};

// "Auto", "Manual (no MCU, no PROM 1)", "Read Id"; a package check adds ", package check". The
// parts left out are named as the command line names them: "motherboard", "mcu", "prom1".
std::string RunModeText(bool read_id, bool manual, const std::vector<std::string>& left_out,
                        bool check = false);

// The parts Manual mode leaves out, as RunModeText names them (the motherboard alone when it goes,
// its parts with it).
std::vector<std::string> LeftOutParts(const ManualChoice& parts);

// The seal as a log's header says it: the report's text, "refused, " before it when it refused.
std::string SealLogText(const SealReport& seal);

// How a run ended, in one word: "completed", "error", "timeout" (the device stopped answering) or
// "stopped".
std::string RunResultName(RunEnd end, RunErrorCode code);

// The header's lines as kind and text, in order: start, package, script, link (when given), mode,
// seal (when known: a window's run learns it only once it has read its package, and logs it then).
std::vector<std::pair<std::string, std::string>> RunLogHeaderEntries(const RunLogHeader& header);
// The footer's text, logged under the kind "end".
std::string RunLogFooterText(const RunLogFooter& footer);

// One line: local date and time to the millisecond, the tag in brackets when there is one (the
// link's name in a station), the kind and the text, control bytes escaped; no line end.
std::string RunLogLine(std::chrono::system_clock::time_point when, std::string_view tag,
                       std::string_view kind, std::string_view text);

// "1:23", or "1:02:03" from an hour on, to the nearest second.
std::string DurationText(int64_t ms);

// A device ID as logs and summaries show it: four hex digits, "none" for 0.
std::string DeviceIdText(int32_t id);

}  // namespace orbex
