/*
 * Turns what a run reports into console text: the progress line redrawn during a run, the line for
 * a finished part, the closing summary, the device's identity, and escaped forms of raw bytes. The
 * functions write to no stream and keep no state, so each result depends only on its arguments.
 * ProgressLineWidth decides first whether a progress line is shown at all, and ProgressLineText
 * then builds it from fields that are dropped in a fixed order until they fit that width. The part
 * line and the summary share one wording for details and amounts. Widths are counted in bytes, not
 * in screen columns.
 */
#include "cli/ConsoleText.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cli/EventNames.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

constexpr int kDefaultColumns = 80;
// Narrower than this, a progress line would show too little to be worth redrawing.
constexpr std::size_t kMinProgressWidth = 16;
constexpr int kComponentBarWidth = 10;
constexpr int kOverallBarWidth = 20;
constexpr std::size_t kResultColumn = 7;  // "skipped", the longest result

// The format must take exactly one double; snprintf cuts a longer result to the buffer.
std::string Printf(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Kb(int64_t bytes) { return Printf("%.1f", static_cast<double>(bytes) / 1024.0); }

// A byte count in the unit its total reads best in: bytes under a kilobyte, else KB.
std::string InUnitOf(int64_t bytes, int64_t total) {
  // The total picks the unit for both numbers, so they can be compared: 512 of 2048 bytes reads
  // "0.5 of 2.0 KB", not "512 of 2.0".
  return total < 1024 ? std::to_string(bytes) : Kb(bytes);
}
std::string UnitOf(int64_t total) { return total < 1024 ? " bytes" : " KB"; }

// "0:04", "1:02:03".
std::string ClockText(int64_t ms) {
  // Rounds up, so time still left never shows as 0:00: 1 ms gives 0:01, and 3599001 ms gives 3600
  // s, shown as 1:00:00.
  const int64_t seconds = (ms + 999) / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// The total must be above zero, as it is the divisor. A count past either end is clamped, or a
// negative fill would become a huge string length. The division rounds down, so the bar is full
// only when all is done: 12 of 32 at width 10 is 120 / 32 = 3, "[###-------]".
std::string Bar(int64_t done, int64_t total, int width) {
  const int filled = static_cast<int>(std::clamp<int64_t>(done, 0, total) * width / total);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), '-') + "]";
}

// Without a byte total, a part is measured by its steps, shown as records.
bool CountsBytes(const ComponentReport& report) { return report.bytes_total > 0; }

// "32.0 KB in 6.1 s" for a whole upload, "12.4 of 32.0 KB in 3.0 s" for one that failed; records
// for plays without bytes; empty for components that move no data. A play that completed counts
// all its records: not every line of an effect file is acknowledged one by one.
std::string AmountText(const ComponentReport& report) {
  if (!MovesData(report.kind) || report.result == ComponentResult::kSkipped) return "";
  const bool whole = report.result == ComponentResult::kDone;
  std::string amount;
  if (CountsBytes(report)) {
    const int64_t total = report.bytes_total;
    amount =
        (whole ? "" : InUnitOf(report.bytes_done, total) + " of ") + InUnitOf(total, total) + UnitOf(total);
  } else if (report.steps_total > 0) {
    amount = (whole ? "" : std::to_string(report.steps_done) + " of ") + std::to_string(report.steps_total) +
             " records";
  } else {
    // Neither total is known, so there is no amount to state, and the elapsed time is left out
    // with it.
    return "";
  }
  return amount + " in " + ElapsedText(report.elapsed_ms);
}

// The detail and the amount: "programmed and verified, 32.0 KB in 6.1 s".
std::string DetailText(const ComponentReport& report) {
  const std::string amount = AmountText(report);
  if (report.detail.empty()) return amount;
  return amount.empty() ? report.detail : report.detail + ", " + amount;
}

// Backs off to the start of a UTF-8 sequence so that a cut never splits a character, and drops
// the blanks the cut leaves at the end.
std::string CutTo(std::string text, std::size_t width) {
  if (text.size() <= width) return text;
  // text[end] is the first byte cut off. While it is a continuation byte (10xxxxxx), the cut lies
  // inside a character and moves left. With "a" and a two-byte letter at width 2, end goes from 2
  // to 1 and only "a" stays.
  std::size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  while (end > 0 && text[end - 1] == ' ') --end;
  text.resize(end);
  return text;
}

std::vector<std::string> AlignedPairs(const std::vector<std::pair<std::string, std::string>>& rows,
                                      const std::string& indent) {
  // The width counts the colon, and the longest label gets two blanks after it. With "Device ID"
  // as the longest, the width is 10: "Result" gets 10 - 6 + 1 = 5 blanks, and both values start at
  // column 12.
  std::size_t label_width = 0;
  for (const auto& [label, value] : rows) label_width = std::max(label_width, label.size() + 1);
  std::vector<std::string> lines;
  for (const auto& [label, value] : rows)
    lines.push_back(indent + label + ":" + std::string(label_width - label.size() + 1, ' ') + value);
  return lines;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative in the
    // range test below.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      // The backslash is doubled so that a received "\n" typed as two characters differs from an
      // escaped line feed.
      case '\\':
        out += "\\\\";
        break;
      default:
        // Only printable ASCII passes unchanged, so each byte of a UTF-8 character is escaped on
        // its own, unlike in EscapeNonUtf8.
        if (b >= 0x20 && b < 0x7F) {
          out += c;
        } else {
          out += "\\x";
          out += hex::ByteToHex(b);
        }
    }
  }
  return out;
}

namespace {

struct LineField {
  std::string text;
  int drop_order;  // the lowest goes first when the line is too wide
};
// FitFields never drops a field with this order; when only such fields remain, the line is cut
// instead.
constexpr int kKeep = INT_MAX;

// A part under way: card, name and file, how much of it is done, then either the device's silence
// or the rate, the time left and the bar.
std::vector<LineField> PartFields(const ComponentReport& c, const std::string& waiting) {
  // As the line narrows, the file goes first (2), then the rate (3), the time left (4) and the bar
  // (5). ProgressLineText adds the overall percentage with 1, so that goes before any of them.
  std::vector<LineField> fields;
  if (!c.card.empty()) fields.push_back({EscapeControls(c.card), kKeep});
  fields.push_back({EscapeControls(c.name), kKeep});
  if (!c.file.empty() && c.file != c.name) fields.push_back({EscapeControls(c.file), 2});
  const bool bytes = CountsBytes(c);
  const int64_t done = bytes ? c.bytes_done : c.steps_done;
  const int64_t total = bytes ? c.bytes_total : c.steps_total;
  // The total above zero also protects the division in Bar below.
  const bool counted = total > 0 && MovesData(c.kind);
  if (counted)
    fields.push_back({bytes ? InUnitOf(done, total) + "/" + InUnitOf(total, total) + UnitOf(total)
                            : std::to_string(done) + "/" + std::to_string(total) + " records",
                      kKeep});
  // While the device is silent, a rate or time left would mislead, so the waiting text takes their
  // place and the bar's.
  if (!waiting.empty()) {
    fields.push_back({waiting, kKeep});
    return fields;
  }
  if (!counted) return fields;
  // For a part counted in steps, this same field is shown as records a second.
  if (c.bytes_per_second > 0)
    fields.push_back({bytes ? Printf("%.1f KB/s", c.bytes_per_second / 1024.0)
                            : Printf("%.0f records/s", c.bytes_per_second),
                      3});
  // A negative value means that no estimate is known; zero is shown as 0:00.
  if (c.eta_ms >= 0) fields.push_back({ClockText(c.eta_ms) + " left", 4});
  fields.push_back({Bar(done, total, kComponentBarWidth), 5});
  return fields;
}

// The fields joined by two blanks, the least needed dropped until the line fits, then cut.
std::string FitFields(std::vector<LineField> fields, std::size_t width) {
  // Captures the fields by reference, so each call joins what is left after an erase.
  auto joined = [&fields] {
    std::string line;
    for (const LineField& field : fields) line += (line.empty() ? "" : "  ") + field.text;
    return line;
  };
  std::string line = joined();
  while (line.size() > width) {
    const auto least =
        std::min_element(fields.begin(), fields.end(),
                         [](const LineField& a, const LineField& b) { return a.drop_order < b.drop_order; });
    // Once the lowest order is kKeep, nothing more may go, and CutTo shortens the line. Every
    // other pass erases one field, so the loop ends.
    if (least == fields.end() || least->drop_order == kKeep) break;
    fields.erase(least);
    line = joined();
  }
  return CutTo(line, width);
}

void AppendEscapedByte(std::string& out, unsigned char b) {
  out += "\\x";
  out += hex::ByteToHex(b);
}

}  // namespace

// Copies valid UTF-8 as it is and escapes the rest byte by byte. ASCII control characters count as
// valid here and pass through unchanged.
std::string EscapeNonUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text[0]);
    const size_t length = b < 0x80 ? 1 : hex::Utf8SequenceLength(text);
    // Only the one bad byte is consumed and the scan resumes at the next, so a valid character
    // right after it is kept.
    if (length == 0) {
      AppendEscapedByte(out, b);
      text.remove_prefix(1);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out;
}

// Returns 0 when no progress line should be drawn: output is redirected, the two streams are not
// the same file, the terminal cannot redraw, or it is too narrow.
std::size_t ProgressLineWidth(const TerminalFacts& facts) {
  if (!facts.stdout_is_terminal || !facts.stderr_is_terminal || !facts.same_file) return 0;
  if (facts.term == nullptr || *facts.term == '\0' || std::strcmp(facts.term, "dumb") == 0) return 0;
  // One column short of the width: a line that fills the last column wraps on some terminals.
  const int columns = facts.columns > 0 ? facts.columns : kDefaultColumns;
  // An unknown width counts as 80 columns and gives 79. A terminal of 17 columns gives 16, the
  // least accepted; one of 16 gives 15, and so 0.
  const auto width = static_cast<std::size_t>(columns - 1);
  return width < kMinProgressWidth ? 0 : width;
}

// Whole seconds, rounded down: 3500 ms of 10000 reads "3 s of 10". A limit of 0 leaves out the
// "of" part.
std::string WaitingText(uint32_t silent_ms, uint32_t limit_ms) {
  std::string text = "waiting for the device: " + std::to_string(silent_ms / 1000) + " s";
  if (limit_ms > 0) text += " of " + std::to_string(limit_ms / 1000);
  return text;
}

std::string ProgressLineText(const ComponentReport* component, int32_t percent, const std::string& note,
                             std::size_t width) {
  std::vector<LineField> fields;
  // A negative percent means that the overall progress is not known; every form of the line then
  // leaves it out.
  const bool overall = percent >= 0;
  const std::string overall_text = "overall " + std::to_string(std::clamp(percent, 0, 100)) + "%";
  if (component == nullptr) {
    if (!note.empty()) fields.push_back({note, kKeep});
    // With a note, the percentage is the first to go; without one, it is all the line has to say,
    // so it stays and the bar goes.
    if (overall) fields.push_back({overall_text, note.empty() ? kKeep : 1});
    if (overall && note.empty()) fields.push_back({Bar(percent, 100, kOverallBarWidth), 1});
  } else if (component->kind == ComponentKind::kCommand) {
    // A plain command ("wait 100", "RS") is no part to show: its card and how far the run is.
    if (!component->card.empty()) fields.push_back({EscapeControls(component->card), kKeep});
    if (!note.empty()) fields.push_back({note, kKeep});
    if (overall) fields.push_back({overall_text, kKeep});
  } else {
    // The note is passed as the waiting text, so it hides the rate, the time left and the bar.
    fields = PartFields(*component, note);
    if (overall) fields.push_back({overall_text, 1});
  }
  return FitFields(fields, width);
}

bool IsReportedComponent(const ComponentReport& report) { return report.kind != ComponentKind::kCommand; }

std::string ComponentTitle(const ComponentReport& report) {
  return report.card.empty() ? report.name : report.card + " " + report.name;
}

// A part that is done shows its detail in place of the word "done"; any other result is named
// first, with the detail after it.
std::string ComponentLine(const ComponentReport& report) {
  const std::string detail = DetailText(report);
  std::string outcome;
  if (report.result == ComponentResult::kDone) {
    outcome = detail.empty() ? "done" : detail;
  } else {
    outcome = std::string(ComponentResultName(report.result));
    if (!detail.empty()) outcome += ", " + detail;
  }
  return ComponentTitle(report) + ": " + outcome;
}

std::string ElapsedText(int64_t ms) {
  if (ms < 60000) return Printf("%.1f s", static_cast<double>(ms) / 1000.0);
  // From a minute on, tenths are dropped and seconds round down: 61900 ms reads "1 min 01 s".
  const int64_t seconds = ms / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

std::vector<std::string> SummaryLines(const RunSummary& summary) {
  std::vector<std::pair<std::string, std::string>> facts{{"Result", summary.result},
                                                         {"Device ID", DeviceIdText(summary.device_id)}};
  // The link and the seal get a row only when they are set; the other facts are always listed.
  if (!summary.link.empty()) facts.emplace_back("Link", summary.link);
  if (!summary.seal.empty()) facts.emplace_back("Seal", summary.seal);
  facts.emplace_back("Elapsed", ElapsedText(summary.elapsed_ms));
  std::vector<std::string> lines = AlignedPairs(facts, "");
  if (summary.components.empty()) {
    lines.push_back("Components: none");
    return lines;
  }
  lines.push_back("Components:");
  // The widest title has to be known before the first row is built, so the list is walked twice.
  std::size_t title_width = 0;
  for (const ComponentReport& report : summary.components)
    title_width = std::max(title_width, ComponentTitle(report).size());
  for (const ComponentReport& report : summary.components) {
    const std::string title = ComponentTitle(report);
    std::string result(ComponentResultName(report.result));
    std::string row = "  " + title + std::string(title_width - title.size() + 2, ' ') + result;
    const std::string detail = DetailText(report);
    // "skipped" gets 2 blanks and a four-letter result 5, which lines up the details. The
    // subtraction is unsigned: a result name longer than 9 characters would wrap it, so
    // kResultColumn must grow with the names.
    if (!detail.empty()) row += std::string(kResultColumn - result.size() + 2, ' ') + detail;
    lines.push_back(row);
  }
  return lines;
}

namespace {

// The one source of rows for both IdentityLines and IdentityLine, so the block and the single line
// list the same facts in the same order. The device ID is always there; an empty boot checksum
// gets no row.
std::vector<std::pair<std::string, std::string>> IdentityRows(const DeviceIdentity& identity) {
  std::vector<std::pair<std::string, std::string>> rows{{"Device ID", DeviceIdText(identity.device_id)}};
  if (!identity.boot_checksum.empty()) rows.emplace_back("Boot checksum", identity.boot_checksum);
  for (const auto& [command, version] : identity.versions) rows.emplace_back("Version " + command, version);
  for (const auto& [part, value] : identity.identities) rows.emplace_back(part + " ID", value);
  return rows;
}

}  // namespace

std::vector<std::string> IdentityLines(const DeviceIdentity& identity) {
  return AlignedPairs(IdentityRows(identity), "");
}

std::string IdentityLine(const DeviceIdentity& identity) {
  std::string line;
  for (const auto& [label, value] : IdentityRows(identity))
    line += (line.empty() ? "" : ", ") + label + " " + value;
  return line;
}

}  // namespace orbex
