// How the command line words a run for a person: the live progress line and when a terminal gets
// one, the line of each component as it ends, the Read Id block and the end summary. Plain
// functions of what the run reported, so that their wording and widths can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hex/TextLines.h"
#include "run/Components.h"
#include "run/RunLogFormat.h"

namespace orbex {

// Device bytes as printable ASCII: \r \n \t \\ and \xNN for every other byte outside 0x20..0x7E.
std::string EscapeBytes(std::string_view bytes);
using hex::EscapeControls;
// A text for a JSON string, which must be UTF-8: well-formed UTF-8 stays as it is (controls too,
// JSON escapes them), and each byte that is no part of it (a path's 0xFF) is written \xNN, as the
// terminal shows it. A text that holds a backslash, "x" and two hex digits of its own reads the same.
std::string EscapeNonUtf8(std::string_view text);

// What the program knows of where its output goes.
struct TerminalFacts {
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;
  bool same_file = false;      // fds 1 and 2 are one file (same st_dev and st_ino)
  const char* term = nullptr;  // TERM; nullptr when unset
  int columns = 0;             // the terminal's width; 0 when unknown
  int rows = 0;                // its height; 0 when unknown
};

// The width the progress line is cut to, or 0 for none: it is drawn only where the person reading
// stdout also sees it (stdout and stderr one terminal) and the terminal takes CR and erase-to-end
// (TERM set, not "dumb").
std::size_t ProgressLineWidth(const TerminalFacts& facts);

// "waiting for the device: 12 s of 30" (limit 0: without "of").
std::string WaitingText(uint32_t silent_ms, uint32_t limit_ms);

// The progress line without CR or escape sequences: the component under way (nullptr: none) with
// its amount and then either `note` (the device's silence, or with no component the run's step;
// when not empty) or its rate, time left and bar, and the run's overall percentage (-1: none yet).
// A plain command shows only its card. Cut to `width`, the least needed fields first.
std::string ProgressLineText(const ComponentReport* component, int32_t percent, const std::string& note,
                             std::size_t width);

// Whether a component ending gets its own line and a row in the summary: not plain commands.
bool IsReportedComponent(const ComponentReport& report);

// "MB PSD bank 0"; "version T0" in the main script.
std::string ComponentTitle(const ComponentReport& report);

// "MB PSD bank 0: programmed and verified, 32.0 KB in 6.1 s"; "MB version V0: skipped, device has 0102".
std::string ComponentLine(const ComponentReport& report);

// "6.1 s", "2 min 05 s".
std::string ElapsedText(int64_t ms);

// What the end summary tells.
struct RunSummary {
  std::string result;  // "completed", "error", "timeout", "stopped"
  int32_t device_id = 0;
  std::string link;  // empty: not shown
  std::string seal;  // the seal's state text; empty: not shown
  int64_t elapsed_ms = 0;
  std::vector<ComponentReport> components;  // those that ended with a line of their own
};

std::vector<std::string> SummaryLines(const RunSummary& summary);

// The Read Id block: device ID, boot checksum, each version read and each identity.
std::vector<std::string> IdentityLines(const DeviceIdentity& identity);
// The same on one line: "Device ID AAAA, Boot checksum E000, Version T0 FFFF, PSD 0 ID A1".
std::string IdentityLine(const DeviceIdentity& identity);

}  // namespace orbex
