// The SVF reader: one line of an effect file (SVF) becomes one device record, an Intel HEX line
// whose type names a JTAG operation. Only a subset of SVF is read, one statement per line, with
// upper-case keywords; the JTAG engine plays the records and finishes the scans they announce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbex {

// What a line that the reader does not accept turns into.
inline constexpr std::string_view kSvfError = "Error";

// The longest scan, in bits.
inline constexpr int32_t kSvfMaxScanBits = 512;

// Record types of the JTAG operations; a scan's type also carries the flag bits below.
inline constexpr uint8_t kSvfRunTestType = 0x04;
inline constexpr uint8_t kSvfStateType = 0x05;
inline constexpr uint8_t kSvfEndIrType = 0x06;
inline constexpr uint8_t kSvfEndDrType = 0x07;
inline constexpr uint32_t kSvfScanSir = 0x02;
inline constexpr uint32_t kSvfScanSdr = 0x03;
inline constexpr uint32_t kSvfScanKindMask = 0x0F;
inline constexpr uint32_t kSvfScanHasTdo = 0x10;     // the device returns the captured data
inline constexpr uint32_t kSvfScanShortForm = 0x80;  // SDR whose TDI is one repeated digit

// The scan fields of the statement read last, cleared at the start of every read.
struct SvfScan {
  int32_t bit_length = 0;
  uint32_t scan_type = 0;  // the record type in the low 8 bits
  // Upper case, least significant byte first, an even number of digits. TDI and SMASK are sent
  // as written, an odd-length value widened with leading zeros to the scan's whole bytes (or by
  // one); TDO and MASK are brought to the scan's whole bytes. TDI is masked with SMASK (when both
  // have the same length) and, for a long SDR, followed by its two sum digits.
  std::string tdi;
  std::string tdo;
  std::string mask;
  std::string smask;
  bool long_data = false;  // the record announces TDI text that the engine sends separately
  std::string refusal;     // why the line gives kSvfError, for the package check
};

// Reads one line into `output`: a record, kSvfError, or nothing (a skipped line, or a STATE, SIR
// or SDR statement without its ";"). Sets every field of `scan`. The JTAG engine's
// ParseSvfStatement reads into its own fields through this. Besides lines outside the subset,
// kSvfError is the output for:
// - a TDI, TDO, MASK or SMASK value holding anything but hex digits (an empty value is allowed);
// - a negative scan length or RUNTEST count;
// - a TDO or MASK value with bits above the scan's length (TDI and SMASK may be wider: the device
//   takes the scan's bits);
// - a record of more than 255 bytes, or a long SDR whose TDI text, sum digits included, is longer
//   than 254 characters.
void ParseSvfStatement(std::string_view line, std::string& output, SvfScan& scan);

// Strips leading white space; when the text then begins with a TAP state name, sets `code` to its
// two-digit code, removes the name and returns true. Otherwise `code` is empty and false returned.
bool TapStateCode(std::string_view& text, std::string& code);

// Reverses the order of the two-character groups; for an odd length the middle character stays.
std::string ReverseHexBytes(std::string_view text);

// Digit-wise AND of `text` with `mask`, only when both have the same length.
void MaskHex(std::string_view mask, std::string& text);

// True, with the digit, when the text has at least two characters, all equal.
bool IsRepeatedDigit(std::string_view text, char& digit);

// Appends the two-digit plain sum (modulo 256) of the text's byte pairs.
void AppendHexSum(std::string& text);

}  // namespace orbex
