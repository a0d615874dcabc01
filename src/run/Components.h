// What a run programs, checks or reads, one script line at a time: the components the hosts show
// beside the status box, with their files, sizes, progress, rate and result. Reported from what
// the run and its engines know, never read back out of status texts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orbex {

enum class ComponentKind {
  kBootArea,      // PB: the boot area from a HEX image
  kPsdBank,       // P0..P7: a PSD flash bank from a HEX image
  kJtagChain,     // P8: the JTAG chain played from an SVF file
  kVersionCheck,  // T<c>: the version the device holds
  kVersionWrite,  // V<c>, UV, OP: a version written
  kIdentity,      // D0..D8: a PSD's or the JTAG chain's identity
  kCardPing,      // M<c>: whether a card answers
  kCommand,       // anything else an engine takes: wait, prompt, RS, F<n> ...
};

enum class ComponentPhase { kStarted, kProgress, kEnded };
enum class ComponentResult { kNone, kDone, kSkipped, kFailed };

struct ComponentReport {
  ComponentPhase phase = ComponentPhase::kStarted;
  ComponentKind kind = ComponentKind::kCommand;
  std::string card;         // the card's folder ("MB", "EXT"); empty for the main script
  std::string name;         // "boot area", "PSD bank 0", "JTAG chain", "version V0", "card 0" ...
  std::string file;         // the file it uploads or plays, as the script names it
  std::string line;         // the script line
  int32_t line_number = 0;  // its number in its script (from 1); 0 for the run's own closing lines
  int64_t bytes_total = 0;  // HEX uploads: data bytes
  int64_t bytes_done = 0;
  // The acknowledgements the engine counts: records of an upload or a play (and an upload's
  // erase and verify), a command's exchanges; all of them once the component is done.
  int32_t steps_total = 0;
  int32_t steps_done = 0;
  // Components that move data only: over the last few seconds, records per second for a play;
  // 0 until measured, and always for the others.
  double bytes_per_second = 0;
  int64_t eta_ms = -1;  // -1 until a rate is known, and always for components that move no data
  int64_t elapsed_ms = 0;
  ComponentResult result = ComponentResult::kNone;
  // Ended: what happened ("programmed and verified", "device has 0102"), or the error.
  std::string detail;
};

// What Read Id (or any run) learnt of the device.
struct DeviceIdentity {
  int32_t device_id = 0;
  std::string boot_checksum;
  std::vector<std::pair<std::string, std::string>> versions;    // "T0" -> "0102"
  std::vector<std::pair<std::string, std::string>> identities;  // "PSD 0" -> "A1", "JTAG" -> ...
  bool Empty() const { return device_id == 0 && versions.empty() && identities.empty(); }
};

// Whether a component moves data to the device (uploads and plays), and so has a rate.
bool MovesData(ComponentKind kind);

// Follows the component of the script line under way and reports its start, progress (at most
// four times a second) and end.
class ComponentTracker {
 public:
  using Report = std::function<void(const ComponentReport&)>;
  ComponentTracker(std::function<uint32_t()> now_ms, Report report)
      : now_ms_(std::move(now_ms)), report_(std::move(report)) {}

  void Begin(const std::string& card, const std::string& line, int32_t line_number);
  bool Active() const { return active_; }
  void SetSteps(int32_t total);
  void StepDone();
  void SetBytes(int64_t total);
  void AddBytes(int64_t bytes);
  // Reports the progress held back by the rate limit now (the device has gone quiet, say).
  void ReportProgressNow();
  // What the device answered, for the end's detail.
  void Note(std::string detail) { note_ = std::move(detail); }
  // Ends the component under way; an empty detail takes the note or the kind's usual words.
  void End(ComponentResult result, std::string detail = "");
  // A line the run will not offer: reported as ended, after the component under way ends.
  void Skip(const std::string& card, const std::string& line, int32_t line_number, const std::string& detail);

 private:
  void Progress();
  void UpdateRate(uint32_t now);

  std::function<uint32_t()> now_ms_;
  Report report_;
  bool active_ = false;
  ComponentReport current_;
  uint32_t started_ms_ = 0;
  uint32_t last_progress_ms_ = 0;
  bool unreported_ = false;  // progress made since the last report
  std::string note_;
  std::vector<ComponentReport> skipped_;              // reported when the component under way ends
  std::deque<std::pair<uint32_t, int64_t>> samples_;  // (time, amount done) over the rate's window
};

// The kind, name and file of a script line, from the line alone.
ComponentReport DescribeLine(const std::string& line);

}  // namespace orbex
