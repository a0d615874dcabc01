/*
 * Builds the texts of the run log: the header entries, the stamped lines and the closing summary.
 * RunLogFooterText draws on DeviceIdText and DurationText for its parts. RunLogLine puts local
 * time in front of an entry, unlike the run history's UTC, and escapes control bytes in the tag
 * and text.
 */
#include "run/RunLogFormat.h"

#include <cstdio>
#include <ctime>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "run/RunNames.h"

namespace orbex {

namespace {

// A part without a special label uses its own name, so "motherboard" becomes "no motherboard".
std::string LeftOutText(const std::string& part) {
  if (part == "mcu") return "no MCU";
  if (part == "prom1") return "no PROM 1";
  return "no " + part;
}

}  // namespace

// Reading the id overrides all else. A manual check without mcu and prom1 reads "Manual (no MCU,
// no PROM 1), package check".
std::string RunModeText(bool read_id, bool manual, const std::vector<std::string>& left_out, bool check) {
  if (read_id) return "Read Id";
  std::string mode = manual ? "Manual" : "Auto";
  std::string parts;
  for (const std::string& part : left_out) parts += (parts.empty() ? "" : ", ") + LeftOutText(part);
  if (!parts.empty()) mode += " (" + parts + ")";
  return check ? mode + ", package check" : mode;
}

// Leaving out the motherboard is reported alone, whatever the mcu and prom1 choices say. An
// automatic run leaves out nothing.
std::vector<std::string> LeftOutParts(const ManualChoice& parts) {
  if (!parts.manual) return {};
  if (!parts.motherboard) return {"motherboard"};
  std::vector<std::string> left_out;
  if (!parts.mcu) left_out.emplace_back("mcu");
  if (!parts.prom1) left_out.emplace_back("prom1");
  return left_out;
}

// An error caused by a missing answer is called "timeout"; other errors keep the general name of
// their end.
std::string RunResultName(RunEnd end, RunErrorCode code) {
  return end == RunEnd::kError && code == RunErrorCode::kNoAnswer ? "timeout" : std::string(RunEndName(end));
}

std::string SealLogText(const SealReport& seal) {
  return seal.state == SealState::kRefused ? "refused, " + seal.text : seal.text;
}

// The entries come in the order they are logged. Link and seal are dropped when empty, the others
// stay even then.
std::vector<std::pair<std::string, std::string>> RunLogHeaderEntries(const RunLogHeader& header) {
  std::vector<std::pair<std::string, std::string>> entries{
      {"start", header.kind + ", " + header.version}, {"package", header.package}, {"script", header.script}};
  if (!header.link.empty()) entries.emplace_back("link", header.link);
  entries.emplace_back("mode", header.mode);
  if (!header.seal.empty()) entries.emplace_back("seal", header.seal);
  return entries;
}

std::string RunLogFooterText(const RunLogFooter& footer) {
  std::string text = footer.result;
  // Whether the device is partly programmed is mentioned only together with a device id. An id of
  // 0 is still present here and reads "device none".
  if (footer.device_id) {
    text += ", device " + DeviceIdText(*footer.device_id);
    text += footer.partly_programmed ? ", partly programmed" : ", not partly programmed";
  }
  if (footer.exit_status) text += ", exit status " + std::to_string(*footer.exit_status);
  return text + ", " + DurationText(footer.elapsed_ms);
}

std::string RunLogLine(std::chrono::system_clock::time_point when, std::string_view tag,
                       std::string_view kind, std::string_view text) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[48];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // strftime has no milliseconds, so they are appended; the double modulo keeps them from going
  // negative before 1970.
  std::snprintf(stamp + length, sizeof stamp - length, ".%03lld",
                static_cast<long long>((since_epoch.count() % 1000 + 1000) % 1000));
  std::string line = stamp;
  if (!tag.empty()) line += " [" + hex::EscapeControls(tag) + "]";
  return line + " " + std::string(kind) + ": " + hex::EscapeControls(text);
}

std::string DurationText(int64_t ms) {
  // Rounds to the nearest second, and negative times count as 0: 1499 ms gives 0:01 and 1500 ms
  // gives 0:02. Rounding comes before the hour test, so 3599500 ms shows as 1:00:00, not 60:00.
  const int64_t seconds = ms <= 0 ? 0 : (ms + 500) / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

std::string DeviceIdText(int32_t id) {
  // Zero is tested on the full value, then the low 16 bits are printed: 0x12345 is shown as 0x2345
  // would be.
  return id == 0 ? "none" : hex::WordToHex(static_cast<uint16_t>(id & 0xFFFF));
}

}  // namespace orbex
