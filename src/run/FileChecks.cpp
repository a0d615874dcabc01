/*
 * Checks the lines of HEX and effect files and lists what is wrong, by line number. A HEX line
 * must parse as a record, must not follow the end record, and must put its data inside the
 * verified area; the first test it fails gives its problem. Effect lines go through the SVF parser
 * in file order, sharing one scan state. Both checks collect into a ProblemList, which caps what
 * one file can report.
 */
#include "run/FileChecks.h"

#include <array>
#include <cstdint>

#include "engines/SvfReader.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

constexpr char kCtrlZ = 26;
// A record's count is one byte: its data and the count, address, type and checksum fields.
constexpr size_t kMaxRecordBytes = 255 + 5;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Word(uint32_t value) { return hex::WordToHex(static_cast<uint16_t>(value)); }

// Collects a file's problems up to the limit and counts the rest.
class ProblemList {
 public:
  void Add(int line, std::string why) {
    if (problems_.size() < kMaxProblemsPerFile)
      problems_.push_back({line, std::move(why)});
    else
      ++more_;
  }
  std::vector<LineProblem> Take() {
    if (more_ > 0) problems_.push_back({0, std::to_string(more_) + " more problems in this file"});
    return std::move(problems_);
  }

 private:
  std::vector<LineProblem> problems_;
  size_t more_ = 0;
};

// The accessors read fixed positions, so they mean something only after ParseRecord has accepted
// the line. CheckHexRecords reuses one Record, and bytes past size may be left from an earlier
// line.
struct Record {
  std::array<uint8_t, kMaxRecordBytes> bytes{};
  size_t size = 0;
  uint8_t Count() const { return bytes[0]; }
  uint32_t Address() const { return bytes[1] * 256u + bytes[2]; }
  uint8_t Type() const { return bytes[3]; }
};

// Parses the record's bytes; the problem with it, or an empty text.
std::string ParseRecord(std::string_view line, Record& record) {
  if (line.empty() || line[0] != ':') return "not an Intel HEX record: a record begins with ':'";
  const std::string_view digits = line.substr(1);
  // These bounds protect the loop below: an even count keeps k + 1 inside the digits, and 520
  // digits are the 260 bytes the array holds. Ten digits are the five bytes of a record without
  // data, which also keeps size - 5 from going below zero.
  if (digits.size() % 2 != 0 || digits.size() < 10 || digits.size() > 2 * kMaxRecordBytes)
    return "malformed record: an even number of hex digits, 10 to 520, must follow ':'";
  for (size_t k = 0; k < digits.size(); k += 2) {
    const int high = DigitValue(digits[k]);
    const int low = DigitValue(digits[k + 1]);
    if (high < 0 || low < 0) return "malformed record: a character that is not a hex digit";
    record.bytes[k / 2] = static_cast<uint8_t>(16 * high + low);
  }
  record.size = digits.size() / 2;
  if (record.size != record.Count() + 5u)
    return "the record holds " + std::to_string(record.size - 5) + " data bytes but its count says " +
           std::to_string(record.Count());
  uint32_t sum = 0;
  for (size_t k = 0; k + 1 < record.size; ++k) sum += record.bytes[k];
  // The checksum makes all bytes add up to a multiple of 256. For ":00000001FF" the sum is 1 and
  // the check 255, or FF; the outer remainder turns 256 into 0 when the sum is already a multiple.
  const auto check = static_cast<uint8_t>((256 - sum % 256) % 256);
  if (record.bytes[record.size - 1] != check)
    return "record checksum " + hex::ByteToHex(record.bytes[record.size - 1]) + ", expected " +
           hex::ByteToHex(check);
  return {};
}

// What a well-formed record would do wrong: land elsewhere, escape the verify record, or be unknown.
std::string RecordEffect(const Record& record, hex::AddressRange area) {
  const uint8_t type = record.Type();
  if (type == 0x02 || type == 0x04) {
    const uint32_t base = record.Count() >= 2 ? record.bytes[4] * 256u + record.bytes[5] : 0;
    // A base of zero leaves the data where its 16-bit address puts it.
    if (base == 0) return {};
    return "an extended address record (type 0" + std::to_string(type) + ") with base " + Word(base) +
           " would move the data after it: only 16-bit addresses are loaded";
  }
  if (type > 0x05)
    return "record type " + hex::ByteToHex(type) + " is none of data, end of file or address records";
  // Only data records with data can land anywhere. Leaving here on a zero count also keeps the
  // last address from falling below the first.
  if (type != 0x00 || record.Count() == 0) return {};
  const uint32_t first = record.Address();
  const uint32_t last = first + record.Count() - 1;
  // Sixteen bytes at FFF0 end at FFFF and pass; seventeen would end at 10000.
  if (last > 0xFFFF) return "the data at " + Word(first) + " runs past address FFFF";
  if (first < area.first || last > area.last)
    return "the data at " + Word(first) + "-" + Word(last) + " lies outside " + Word(area.first) + "-" +
           Word(area.last) + ", the area the verify record covers: it would not be verified";
  return {};
}

}  // namespace

int NulByteLine(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view before = bytes.substr(0, nul);
  const auto lines = static_cast<int>(hex::SplitLineViews(before).size());
  const bool line_begins = before.empty() || before.back() == '\n' || before.back() == '\r';
  return line_begins ? lines + 1 : lines;
}

std::vector<LineProblem> CheckHexRecords(std::string_view bytes, hex::RecordLines lines,
                                         hex::AddressRange area) {
  ProblemList problems;
  if (const int nul = NulByteLine(bytes); nul > 0)
    problems.Add(nul, "a NUL byte: the records after it would be left out");
  bool ended = false;
  Record record;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    std::string why = ParseRecord(lines[i], record);
    // A malformed record keeps its own message, even after the end record.
    if (why.empty() && ended) why = "a record after the end record would be sent, yet never verified";
    if (why.empty()) why = RecordEffect(record, area);
    if (!why.empty()) {
      problems.Add(number, std::move(why));
      continue;
    }
    // Reached only by a record without problems, so a damaged end record does not end the file.
    if (record.Type() == 0x01) ended = true;
  }
  return problems.Take();
}

std::vector<LineProblem> CheckEffectLines(std::string_view bytes,
                                          const std::vector<std::string_view>& lines) {
  ProblemList problems;
  // What the engine reads ends at a Ctrl-Z.
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  int number = 1;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only LF advances the number. A CR as the very last byte is let through below, as nothing
    // follows it.
    if (bytes[i] == '\n') ++number;
    if (bytes[i] == '\0') problems.Add(number, "a NUL byte");
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n')
      problems.Add(number, "a line ends in CR alone: effect file lines end in LF or CR LF");
  }
  SvfScan scan;
  std::string output;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The scan is handed on from line to line, and its refusal is read at once, before the next
    // line can replace it.
    ParseSvfStatement(lines[i], output, scan);
    if (output == kSvfError) problems.Add(static_cast<int>(i + 1), scan.refusal);
  }
  return problems.Take();
}

}  // namespace orbex
