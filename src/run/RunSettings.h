// What a run is to do, built the same way by every front end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/LinkSettings.h"
#include "run/ScriptLines.h"
#include "run/Seal.h"

namespace orbex {

struct PackageReport;
class RunHistory;

struct RunSettings {
  std::string base_folder;  // the update package
  std::string script_file;  // empty: "script.ini" of the base folder
  bool read_id = false;     // run "readid.ini" of the base folder instead
  LinkSettings link;
  ManualChoice parts;  // Manual mode: only the parts chosen
  // How long the device may go without saying something the run can use while the run waits for
  // it (0: no limit). The clock runs only while the run waits: not while script lines are walked,
  // not during a "wait".
  uint32_t answer_limit_ms = 0;
  // No one is there to press STOP: past the limit the run ends with "No answer from the device",
  // and a datagram that cannot be sent ends it too. Otherwise both are only reported.
  bool silence_ends_run = true;
  // Such a run also warns once when the device has been silent this long (0: never).
  uint32_t silence_warning_ms = 10000;
  // The package as read and checked for runs started together (a station's): they share one copy.
  // Empty: the run reads its own when it starts.
  std::shared_ptr<const PackageReport> package;
  // What the package's seal must be, and the keys trusted.
  SealPolicy seal;
  // Where the run leaves its record (nullptr: nowhere), and the front end it names: "window",
  // "station window", "command line", "command-line station", "watch". Outlives the run.
  RunHistory* history = nullptr;
  std::string front_end;
  // Watch mode: the run waits for a device, asking its device query every 500 ms, and goes on as
  // START would once a device answers. Until then nothing counts as silence and a refused or
  // closed connection is no trouble: no device is there yet.
  bool await_device = false;
};

// Whether someone watches the run and can press STOP (the main window), or not (the command line,
// the station window, whose rows must not wait on one device).
enum class Attendance { kWatched, kUnattended };

// The settings of a run of `script` (empty: "script.ini") or Read Id in the package folder, over
// `link`, with the Manual-mode choice (the motherboard's parts go with it when it is left out).
// A watched run only warns after `answer_limit_ms` of silence; an unattended one ends. The seal
// policy is this machine's (MachineSealPolicy), which a front end may only make stricter.
RunSettings MakeRunSettings(const std::string& package, const std::string& script, bool read_id,
                            const LinkSettings& link, const ManualChoice& parts, Attendance attendance,
                            uint32_t answer_limit_ms);

// The seal state of the package as a run with these settings would read it ("Not sealed",
// "Sealed by ...", or why its seal refuses it): for a window to show before any run.
std::string PackageSealText(const RunSettings& settings);

// The main script a run plays: "readid.ini" for Read Id, else the script given, else
// "script.ini" of the package.
std::string MainScriptPath(const RunSettings& settings);

}  // namespace orbex
