/*
 * Turns what a run reports into short display texts and holds the status bar's change check. Each
 * text is built the same way: helpers collect its parts in a list, and Join strings them together,
 * dropping the empty ones, so callers may add a part without testing it first. A component gets
 * its label, then either its progress or its result, depending on its phase. Identities come out
 * on one line for the status bar or one part a line for the panel.
 */
#include "models/StatusTexts.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "hex/IntelHex.h"
#include "models/RunLog.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr std::string_view kStatusSeparator = "  ";

// Sizes in bytes below a kilobyte, else in kilobytes with one decimal.
std::string SizeText(double bytes, bool in_kilobytes) {
  char text[32];
  // With in_kilobytes, 12700 bytes give "12.4"; without it, "12700". The caller adds the unit, so
  // that two sizes can share one.
  if (in_kilobytes)
    std::snprintf(text, sizeof text, "%.1f", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.0f", bytes);
  return text;
}

std::string SizeUnit(bool in_kilobytes) { return in_kilobytes ? " KB" : " B"; }

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  // The separator goes in only once text holds something, so empty parts leave no doubled or
  // leading gap: "MB", "" and "P0.HEX" give "MB  P0.HEX".
  for (const std::string& part : parts)
    if (!part.empty()) text += (text.empty() ? "" : std::string(separator)) + part;
  return text;
}

// What a component under way has done, how fast and how long it still needs.
void AddProgress(const ComponentReport& report, std::vector<std::string>& parts) {
  const double rate = report.bytes_per_second;
  if (report.bytes_total > 0) {
    // The total alone picks the unit for both numbers, so it does not change midway: 512 of 32768
    // bytes show as "0.5/32.0 KB".
    const bool kb = report.bytes_total >= 1024;
    parts.push_back(SizeText(static_cast<double>(report.bytes_done), kb) + "/" +
                    SizeText(static_cast<double>(report.bytes_total), kb) + SizeUnit(kb));
    // The rate picks its own unit, apart from the sizes: 900 shows as "900 B/s", 5734 as "5.6
    // KB/s". A rate of zero is left out.
    if (rate > 0) parts.push_back(SizeText(rate, rate >= 1024) + SizeUnit(rate >= 1024) + "/s");
  } else if (report.steps_total > 0) {
    parts.push_back(std::to_string(report.steps_done) + "/" + std::to_string(report.steps_total) +
                    " records");
    if (rate > 0) parts.push_back(SizeText(rate, false) + " records/s");
  }
  // A negative time means there is no estimate; zero is still shown.
  if (report.eta_ms >= 0) parts.push_back(DurationText(report.eta_ms) + " left");
}

void AddResult(const ComponentReport& report, std::vector<std::string>& parts) {
  if (report.bytes_total > 0) {
    const bool kb = report.bytes_total >= 1024;
    parts.push_back(SizeText(static_cast<double>(report.bytes_total), kb) + SizeUnit(kb));
  }
  switch (report.result) {
    case ComponentResult::kFailed:
      parts.push_back("failed: " + report.detail);
      break;
    case ComponentResult::kSkipped:
      parts.push_back(report.detail.empty() ? std::string("skipped") : "skipped: " + report.detail);
      break;
    default:
      // The detail may be empty here, in which case Join drops it and only the label and size
      // remain.
      parts.push_back(report.detail);
  }
}

}  // namespace

// The device ID, the versions and the identities a run read, in that order.
std::string IdentityText(const DeviceIdentity& identity) {
  std::vector<std::string> parts;
  // An ID of 0 stands for none read and is left out; otherwise the low 16 bits are shown.
  if (identity.device_id != 0)
    parts.push_back(
        FormatText(kMsgDeviceId, hex::WordToHex(static_cast<uint16_t>(identity.device_id & 0xFFFF))));
  for (const auto& [part, value] : identity.versions) parts.push_back(part + " " + value);
  for (const auto& [part, value] : identity.identities) parts.push_back(part + " " + value);
  return Join(parts, kStatusSeparator);
}

std::string TimeOfDayText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // localtime_r fills the caller's own struct, where localtime would share one static buffer
  // between threads.
  localtime_r(&now, &local);
  char text[16];
  // strftime returns 0 when the text does not fit. "14:03:22" needs 9 of the 16 bytes with its
  // terminator.
  return std::strftime(text, sizeof text, "%H:%M:%S", &local) ? std::string(text) : std::string();
}

std::string IdentityPanelText(const DeviceIdentity& identity) {
  std::vector<std::string> lines;
  if (identity.device_id != 0)
    lines.push_back(
        FormatText(kMsgDeviceId, hex::WordToHex(static_cast<uint16_t>(identity.device_id & 0xFFFF))));
  if (!identity.boot_checksum.empty()) lines.push_back("Boot checksum : " + identity.boot_checksum);
  for (const auto& [part, value] : identity.versions) lines.push_back(part + " : " + value);
  for (const auto& [part, value] : identity.identities) lines.push_back(part + " : " + value);
  return Join(lines, "\n");
}

std::string ComponentLabel(const ComponentReport& report) {
  return Join({report.card, report.name, report.file}, kStatusSeparator);
}

// Without a CR, find returns npos and substr then takes the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\r')); }

std::string ComponentStatusText(const ComponentReport& report) {
  std::vector<std::string> parts{ComponentLabel(report)};
  if (report.phase == ComponentPhase::kEnded)
    AddResult(report, parts);
  else
    AddProgress(report, parts);
  return Join(parts, kStatusSeparator);
}

void StatusBarModel::Show(const std::string& text, Tone tone) {
  // Repeating the same text and tone does not call Changed; the same text in a new tone does.
  if (text == text_ && tone == tone_) return;
  text_ = text;
  tone_ = tone;
  Changed();
}

}  // namespace orbex
