#include "engines/SvfReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "hex/IntelHex.h"

namespace orbex {

namespace {

struct TapState {
  std::string_view name;
  std::string_view code;
};

// The system's own numbering of the TAP states, shared with the device (not the IEEE encoding).
constexpr std::array<TapState, 16> kTapStates{{
    {"RESET", "00"},
    {"IDLE", "01"},
    {"DRSELECT", "02"},
    {"DRCAPTURE", "03"},
    {"DRSHIFT", "04"},
    {"DREXIT1", "05"},
    {"DRPAUSE", "06"},
    {"DREXIT2", "07"},
    {"DRUPDATE", "08"},
    {"IRSELECT", "09"},
    {"IRCAPTURE", "0A"},
    {"IRSHIFT", "0B"},
    {"IREXIT1", "0C"},
    {"IRPAUSE", "0D"},
    {"IREXIT2", "0E"},
    {"IRUPDATE", "0F"},
}};

constexpr std::string_view kRunTestIdleCode = "01";

void Strip(std::string_view& text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Everything before the first space, removed from the text; empty (and nothing removed) when the
// text holds no space.
std::string_view TakeWord(std::string_view& text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return {};
  std::string_view word = text.substr(0, space);
  text.remove_prefix(space);
  return word;
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  return v < base ? v : -1;
}

// An optional sign, then decimal digits, or hex digits of either case after '$', 'x', 'X', '0x' or
// '0X'; nothing may follow. Decimal values stay within 32-bit signed; hex values may use all 32
// bits (the top bit set reads as negative). A count or length read with it must not be negative.
std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (TakePrefix(text, "$") || TakePrefix(text, "x") || TakePrefix(text, "X") || TakePrefix(text, "0x") ||
      TakePrefix(text, "0X")) {
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Hex digits of either case only; true for an empty text.
bool IsHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return DigitValue(c, 16) >= 0; });
}

// True when no bit of the written value (hex digits) lies above the scan's length; leading zeros
// may.
bool FitsScan(std::string_view written, int32_t bits) {
  const size_t first = written.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  const int top = DigitValue(written[first], 16);
  const size_t value_bits =
      4 * (written.size() - first - 1) + static_cast<size_t>(std::bit_width(static_cast<unsigned>(top)));
  return value_bits <= static_cast<size_t>(bits);
}

// The hex digits a scan of `bits` bits takes in whole bytes.
size_t WholeByteDigits(int32_t bits) { return static_cast<size_t>((bits + 7) / 8) * 2; }

// Upper case, with leading zeros up to `digits` digits, least significant byte first.
std::string Widened(std::string_view written, size_t digits) {
  std::string value(digits > written.size() ? digits - written.size() : 0, '0');
  value += UpperCase(written);
  return ReverseHexBytes(value);
}

// TDO and MASK are compared with the scan's captured bytes: SVF lets a value drop its leading
// zeros, so bring it to the scan's whole bytes (leading zeros added, or ones beyond the length
// dropped), and to an even number of digits, so that every byte keeps its real bits once the byte
// order is reversed. An empty value stays empty.
std::string ComparedValue(std::string_view written, int32_t bits) {
  if (written.empty()) return {};
  size_t digits = written.size() + written.size() % 2;
  if (bits > 0) {
    digits = WholeByteDigits(bits);
    if (written.size() > digits) written.remove_prefix(written.size() - digits);
  }
  return Widened(written, digits);
}

// TDI and SMASK go to the device as written, the device taking the scan's bits; only a value with
// an odd number of digits gets leading zeros: up to the scan's whole bytes, or one when it already
// has that many digits.
std::string SentValue(std::string_view written, int32_t bits) {
  if (written.size() % 2 == 0) return Widened(written, 0);
  return Widened(written, std::max(WholeByteDigits(bits), written.size() + 1));
}

// The longest TDI text, sum digits included, whose length a long SDR record can carry.
constexpr size_t kMaxLongTdiText = 254;

// A record announces its data length in one byte.
constexpr size_t kMaxRecordBytes = 255;

// The line gives kSvfError, for this reason.
void Refuse(std::string& output, SvfScan& scan, std::string why) {
  output = kSvfError;
  scan.refusal = std::move(why);
}

// Every record of the reader is built here, so that none can wrap its byte count or carry anything
// but whole bytes of hex digits.
std::string Record(uint8_t type, uint16_t address, std::string_view data, SvfScan& scan) {
  std::string output;
  if (data.size() / 2 > kMaxRecordBytes)
    Refuse(output, scan,
           "a record of " + std::to_string(data.size() / 2) + " bytes exceeds the " +
               std::to_string(kMaxRecordBytes) + " a record can carry");
  else if (data.size() % 2 != 0 || !IsHexText(data))
    Refuse(output, scan, "the record's data is not whole bytes of hex digits");
  else
    output = hex::BuildHexRecord(type, address, data);
  return output;
}

void FinishScan(SvfScan& scan, std::string& output) {
  const bool hex_only =
      IsHexText(scan.tdi) && IsHexText(scan.tdo) && IsHexText(scan.mask) && IsHexText(scan.smask);
  if (!hex_only) {
    Refuse(output, scan, "a value holds characters other than hex digits");
    return;
  }
  if (!FitsScan(scan.tdo, scan.bit_length) || !FitsScan(scan.mask, scan.bit_length)) {
    Refuse(output, scan,
           "a TDO or MASK value has bits above the scan's " + std::to_string(scan.bit_length) + " bits");
    return;
  }
  scan.tdi = SentValue(scan.tdi, scan.bit_length);
  scan.smask = SentValue(scan.smask, scan.bit_length);
  scan.tdo = ComparedValue(scan.tdo, scan.bit_length);
  scan.mask = ComparedValue(scan.mask, scan.bit_length);
  if (!scan.smask.empty()) MaskHex(scan.smask, scan.tdi);
  if (!scan.tdo.empty()) scan.scan_type |= kSvfScanHasTdo;
  const auto address = static_cast<uint16_t>(scan.bit_length);
  if ((scan.scan_type & kSvfScanKindMask) == kSvfScanSir) {
    output = Record(static_cast<uint8_t>(scan.scan_type), address, scan.tdi, scan);
    return;
  }
  char digit = 0;
  if (IsRepeatedDigit(scan.tdi, digit)) {
    scan.scan_type |= kSvfScanShortForm;
    output = Record(static_cast<uint8_t>(scan.scan_type), address, std::string(2, digit), scan);
    return;
  }
  AppendHexSum(scan.tdi);
  // The record carries the text's length in one byte: refuse a text it cannot announce.
  if (scan.tdi.size() > kMaxLongTdiText) {
    Refuse(output, scan,
           "a TDI text of " + std::to_string(scan.tdi.size()) + " digits with its sum exceeds the " +
               std::to_string(kMaxLongTdiText) + " a scan record can announce");
    return;
  }
  output = Record(static_cast<uint8_t>(scan.scan_type), address,
                  hex::ByteToHex(static_cast<uint8_t>(scan.tdi.size())), scan);
  scan.long_data = true;
}

void ReadEndState(std::string_view rest, uint8_t type, std::string& output, SvfScan& scan) {
  Strip(rest);
  std::string code;
  if (!TapStateCode(rest, code)) {
    Refuse(output, scan, "no TAP state name (in upper case) follows the keyword");
    return;
  }
  output = Record(type, 0, code, scan);
  Strip(rest);
  if (!rest.starts_with(';')) Refuse(output, scan, "no \";\" follows the state");
}

void ReadState(std::string_view rest, std::string& output, SvfScan& scan) {
  Strip(rest);
  std::string codes;
  while (!rest.empty()) {
    std::string code;
    if (TapStateCode(rest, code)) {
      codes += code;
    } else {
      if (rest.starts_with(';'))
        output = Record(kSvfStateType, 0, codes, scan);
      else
        Refuse(output, scan, "something other than TAP state names (in upper case) before the \";\"");
      rest = {};
    }
    Strip(rest);
  }
}

void ReadRunTest(std::string_view rest, std::string& output, SvfScan& scan) {
  Strip(rest);
  std::string code;
  if (!TapStateCode(rest, code)) code = kRunTestIdleCode;
  Strip(rest);
  const std::optional<int32_t> count = ParseInteger(TakeWord(rest));
  if (count && *count >= 0)
    output = Record(kSvfRunTestType, 0, hex::LongToHex(static_cast<uint32_t>(*count)) + code, scan);
  else
    Refuse(output, scan, "the count is no integer from 0 up, followed by a space");
  Strip(rest);
  if (!TakePrefix(rest, "TCK")) {
    Refuse(output, scan, "only RUNTEST with a count of TCK is read");
    return;
  }
  Strip(rest);
  if (!rest.starts_with(';')) Refuse(output, scan, "no \";\" follows TCK");
}

// The letter right after the keyword selects the two flag bits; white space is the standard form.
uint32_t ScanType(char letter, uint32_t kind) {
  switch (letter) {
    case 'C':
      return kind;
    case 'S':
      return kind | 0x20;
    case 'E':
      return kind | 0x40;
    default:
      return kind | 0x60;
  }
}

// The operands after the length ("TDI (...) TDO (...) ..."), up to the closing semicolon.
void ReadScanOperands(std::string_view rest, SvfScan& scan, std::string& output) {
  struct Operand {
    std::string_view keyword;
    std::string SvfScan::*field;
  };
  static constexpr std::array<Operand, 4> kOperands{{
      {"TDI", &SvfScan::tdi},
      {"TDO", &SvfScan::tdo},
      {"MASK", &SvfScan::mask},
      {"SMASK", &SvfScan::smask},
  }};
  while (!rest.empty()) {
    const auto operand = std::find_if(kOperands.begin(), kOperands.end(),
                                      [rest](const Operand& o) { return rest.starts_with(o.keyword); });
    if (operand == kOperands.end()) {
      if (rest.starts_with(';'))
        FinishScan(scan, output);
      else
        Refuse(output, scan,
               "an operand other than TDI, TDO, MASK and SMASK, or a value not closed by \")\"");
      return;
    }
    rest.remove_prefix(operand->keyword.size());
    Strip(rest);
    if (!rest.empty()) rest.remove_prefix(1);  // the opening parenthesis, not tested
    const size_t close = rest.find(')');
    if (close == std::string_view::npos) {
      // A value continued on the next line: its digits meet the next pass and give "Error".
      (scan.*(operand->field)).clear();
    } else {
      scan.*(operand->field) = rest.substr(0, close);
      rest.remove_prefix(close + 1);
    }
    Strip(rest);
  }
}

void ReadScan(std::string_view rest, uint32_t kind, SvfScan& scan, std::string& output) {
  if (rest.empty()) {
    Refuse(output, scan, "nothing follows the keyword");
    return;
  }
  scan.scan_type = ScanType(rest.front(), kind);
  rest.remove_prefix(1);
  Strip(rest);
  const std::optional<int32_t> length = ParseInteger(TakeWord(rest));
  if (!length || *length < 0 || *length > kSvfMaxScanBits) {
    Refuse(output, scan,
           "the length is no integer from 0 to " + std::to_string(kSvfMaxScanBits) + ", followed by a space");
    return;
  }
  scan.bit_length = *length;
  Strip(rest);
  ReadScanOperands(rest, scan, output);
}

}  // namespace

void ParseSvfStatement(std::string_view line, std::string& output, SvfScan& scan) {
  scan = SvfScan{};
  output.clear();
  std::string_view rest = line;
  Strip(rest);
  if (rest.starts_with("//") || rest.starts_with("TRST")) return;
  if (TakePrefix(rest, "ENDIR")) return ReadEndState(rest, kSvfEndIrType, output, scan);
  if (TakePrefix(rest, "ENDDR")) return ReadEndState(rest, kSvfEndDrType, output, scan);
  if (TakePrefix(rest, "STATE")) return ReadState(rest, output, scan);
  if (TakePrefix(rest, "RUNTEST")) return ReadRunTest(rest, output, scan);
  if (TakePrefix(rest, "SIR")) return ReadScan(rest, kSvfScanSir, scan, output);
  if (TakePrefix(rest, "SDR")) return ReadScan(rest, kSvfScanSdr, scan, output);
  Refuse(output, scan,
         rest.empty()
             ? "an empty line"
             : "no statement the reader takes: ENDIR, ENDDR, STATE, RUNTEST, SIR, SDR and TRST, in upper "
               "case, and // comments");
}

bool TapStateCode(std::string_view& text, std::string& code) {
  Strip(text);
  for (const TapState& state : kTapStates) {
    if (TakePrefix(text, state.name)) {
      code = state.code;
      return true;
    }
  }
  code.clear();
  return false;
}

}  // namespace orbex
