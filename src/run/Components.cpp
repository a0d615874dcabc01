/*
 * Turns script lines into component reports and follows the one line under way. Begin describes
 * the line and reports its start, the step and byte counters refresh the rate and report progress
 * at a limited pace, and End reports the result. Between Begin and End the tracker keeps one
 * running report in current_; counts that arrive outside that span are ignored. Lines skipped
 * meanwhile wait until End has reported, so their reports never fall inside another component's.
 */
#include "run/Components.h"

#include <cctype>

#include "engines/Engine.h"

namespace orbex {

namespace {

// Rates are taken over this much of the recent past, and reported this often at most.
constexpr uint32_t kRateWindowMs = 3000;
constexpr uint32_t kProgressEveryMs = 250;

// The rest of the line after `skip` characters, without blanks at either end.
std::string Rest(const std::string& line, size_t skip) {
  // The size test comes first because substr throws when skip lies past the end of the line.
  return skip >= line.size() ? std::string() : TrimText(std::string_view(line).substr(skip));
}

std::string UsualDetail(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::kBootArea:
    case ComponentKind::kPsdBank:
      return "programmed and verified";
    case ComponentKind::kJtagChain:
      return "played";
    case ComponentKind::kVersionWrite:
      return "written";
    default:
      return "done";
  }
}

}  // namespace

// Goes by the first two characters. "P0 bank.hex" becomes a PSD bank named "PSD bank 0" with file
// "bank.hex"; a line no branch matches stays a kCommand with the whole line as its name.
ComponentReport DescribeLine(const std::string& line) {
  ComponentReport report;
  report.line = line;
  report.name = line;
  const char first = line.empty() ? '\0' : line[0];
  const char second = line.size() > 1 ? line[1] : '\0';
  // The cast matters: isxdigit is undefined for the negative values a plain char can hold. Letters
  // count too, so "TA" is a version check.
  const bool digit = std::isxdigit(static_cast<unsigned char>(second)) != 0;
  if (first == 'P' && Rest(line, 1).starts_with('B')) {  // blanks may stand between "P" and "B"
    report.kind = ComponentKind::kBootArea;
    report.name = "boot area";
    const std::string rest = Rest(line, line.find('B') + 1);
    // The file ends at the first blank here, while the P0 to P8 lines take the whole rest of the
    // line. Without a blank, find gives npos and substr keeps everything.
    report.file = rest.substr(0, rest.find(' '));
  } else if (first == 'P' && second == '8') {
    report.kind = ComponentKind::kJtagChain;
    report.name = "JTAG chain";
    report.file = Rest(line, 2);
  } else if (first == 'P' && second >= '0' && second <= '7') {
    report.kind = ComponentKind::kPsdBank;
    report.name = std::string("PSD bank ") + second;
    report.file = Rest(line, 2);
  } else if (first == 'D' && second == '8') {
    report.kind = ComponentKind::kIdentity;
    report.name = "JTAG chain identity";
  } else if (first == 'D' && second >= '0' && second <= '7') {
    report.kind = ComponentKind::kIdentity;
    report.name = std::string("PSD ") + second + " identity";
  } else if (first == 'T' && digit) {
    report.kind = ComponentKind::kVersionCheck;
    report.name = std::string("version T") + second;
  } else if ((first == 'V' && digit) || line.starts_with("UV") || line.starts_with("OP")) {
    report.kind = ComponentKind::kVersionWrite;
    report.name = "version " + line.substr(0, 2);
  } else if (first == 'M' && digit) {
    report.kind = ComponentKind::kCardPing;
    report.name = std::string("card ") + second;
  }
  return report;
}

bool MovesData(ComponentKind kind) {
  return kind == ComponentKind::kBootArea || kind == ComponentKind::kPsdBank ||
         kind == ComponentKind::kJtagChain;
}

void ComponentTracker::Begin(const std::string& card, const std::string& line, int32_t line_number) {
  // A component still under way is closed as done, so its end is reported before the next start.
  if (active_) End(ComponentResult::kDone);
  current_ = DescribeLine(line);
  current_.card = card;
  current_.line_number = line_number;
  current_.phase = ComponentPhase::kStarted;
  active_ = true;
  unreported_ = false;
  note_.clear();
  samples_.clear();
  started_ms_ = now_ms_();
  // Counting from the start holds back progress reports during the component's first 250 ms.
  last_progress_ms_ = started_ms_;
  report_(current_);
}

void ComponentTracker::SetSteps(int32_t total) {
  if (!active_) return;
  current_.steps_total = total;
  current_.steps_done = 0;
}

void ComponentTracker::StepDone() {
  if (!active_) return;
  ++current_.steps_done;
  Progress();
}

void ComponentTracker::SetBytes(int64_t total) {
  if (!active_) return;
  current_.bytes_total = total;
  current_.bytes_done = 0;
}

void ComponentTracker::AddBytes(int64_t bytes) {
  if (!active_) return;
  current_.bytes_done += bytes;
  Progress();
}

// Also run by End, so that the last report carries the final elapsed time and rate. Times are
// unsigned, so the differences stay right when the millisecond clock wraps around.
void ComponentTracker::UpdateRate(uint32_t now) {
  current_.elapsed_ms = now - started_ms_;
  // A version check's exchange or a ping moves nothing: a rate of it would mean nothing.
  if (!MovesData(current_.kind)) return;
  // Bytes are preferred when their total is known. Otherwise steps are counted, and
  // bytes_per_second then holds steps per second.
  const bool by_bytes = current_.bytes_total > 0;
  const int64_t done = by_bytes ? current_.bytes_done : current_.steps_done;
  const int64_t total = by_bytes ? current_.bytes_total : current_.steps_total;
  samples_.emplace_back(now, done);
  while (samples_.size() > 2 && now - samples_.front().first > kRateWindowMs) samples_.pop_front();
  const uint32_t span = now - samples_.front().first;
  // The first sample, or a second one in the same millisecond, gives no span to divide by; the
  // earlier rate stands.
  if (span == 0) return;
  // With 2000 bytes done at the oldest sample and 8000 now, 3000 ms later, the rate is 6000 * 1000
  // / 3000 = 2000 per second; of a total of 12000, the 4000 left take 2000 ms.
  current_.bytes_per_second = static_cast<double>(done - samples_.front().second) * 1000.0 / span;
  current_.eta_ms =
      current_.bytes_per_second > 0
          ? static_cast<int64_t>(static_cast<double>(total - done) * 1000.0 / current_.bytes_per_second)
          : -1;
}

void ComponentTracker::Progress() {
  const uint32_t now = now_ms_();
  UpdateRate(now);
  unreported_ = true;
  // Progress held back here stays marked in unreported_ until later progress, ReportProgressNow or
  // End reports it.
  if (now - last_progress_ms_ < kProgressEveryMs) return;
  ReportProgressNow();
}

void ComponentTracker::ReportProgressNow() {
  if (!active_ || !unreported_) return;
  const uint32_t now = now_ms_();
  UpdateRate(now);
  last_progress_ms_ = now;
  unreported_ = false;
  current_.phase = ComponentPhase::kProgress;
  report_(current_);
}

void ComponentTracker::End(ComponentResult result, std::string detail) {
  if (!active_) return;
  // Cleared before reporting, so a second End does nothing.
  active_ = false;
  UpdateRate(now_ms_());
  current_.phase = ComponentPhase::kEnded;
  current_.result = result;
  if (!detail.empty()) {
    current_.detail = std::move(detail);
  } else if (!note_.empty()) {
    current_.detail = note_;
  } else {
    current_.detail = UsualDetail(current_.kind);
  }
  report_(current_);
  // Taken out before the loop, so a report callback that begins a component and skips lines adds
  // to a fresh list, not to the one being walked.
  std::vector<ComponentReport> skipped = std::move(skipped_);
  skipped_.clear();
  for (const ComponentReport& report : skipped) report_(report);
}

void ComponentTracker::Skip(const std::string& card, const std::string& line, int32_t line_number,
                            const std::string& detail) {
  ComponentReport report = DescribeLine(line);
  report.card = card;
  report.line_number = line_number;
  report.phase = ComponentPhase::kEnded;
  report.result = ComponentResult::kSkipped;
  report.detail = detail;
  if (active_) {
    skipped_.push_back(std::move(report));
  } else {
    report_(report);
  }
}

}  // namespace orbex
