#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engines/JtagEngine.h"
#include "engines/SvfReader.h"
#include "hex/TextLines.h"

using namespace orbex;

namespace {

struct ReadCase {
  std::string line;
  std::string output;  // the record, "Error", or empty
  // Scan fields checked when given.
  std::optional<std::string> tdi = std::nullopt;
  std::optional<std::string> tdo = std::nullopt;
  std::optional<bool> long_data = std::nullopt;
  std::optional<std::string> mask = std::nullopt;
};

}  // namespace

TEST(SvfReader, StatementsToRecords) {
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const ReadCase cases[] = {
      // The records the device is known to take.
      {"ENDIR IDLE;", ":0100000601F8"},
      {"ENDDR DRPAUSE;", ":0100000706F2"},
      {"STATE RESET IDLE;", ":020000050001F8"},
      {"STATE;", ":00000005FB"},
      {"RUNTEST 1000 TCK;", ":05000004000003E8010B"},
      {"RUNTEST DRPAUSE 20 TCK;", ":050000040000001406DD"},
      {"SIR 8 TDI (ff);", ":01000862FF96"},
      {"SIR 16 TDI (12AB);", ":02001062AB12CF"},
      {"SDR 32 TDI (00000000);", ":010020E300FC", "00000000", "", false},
      {"SDR 16 TDI (1234) TDO (ABCD);", ":010010730676", "341246", "CDAB", true},
      {"SDRS 8 TDI (A5);", ":0100082304D0", "A5A5", "", true},
      // Lines outside the subset, and lines skipped.
      {"", "Error"},
      {" \t ", "Error"},
      {"! a comment", "Error"},
      {"HDR 0;", "Error"},
      {"FREQUENCY 1E6 HZ;", "Error"},
      {"TRST OFF;", ""},
      {"// any text", ""},
      {"   // indented comment", ""},
      {"endir idle;", "Error"},
      {"ENDIR idle;", "Error"},
      {"ENDIR IDLE", "Error"},
      {"ENDIRX IDLE;", "Error"},
      {"  ENDDR DRPAUSE ;", ":0100000706F2"},
      {"STATE IDLE", ""},
      {"STATE", ""},
      {"STATE IRPAUSE", ""},
      {"STATE IRPAUSE;", ":010000050DED"},
      {"STATE IDLE XYZ;", "Error"},
      // RUNTEST: only the form with a TCK count, and the integer forms.
      {"RUNTEST 100TCK;", "Error"},
      {"RUNTEST 1.0E-3 SEC;", "Error"},
      {"RUNTEST 100 SCK;", "Error"},
      {"RUNTEST 100 TCK", "Error"},
      {"RUNTEST IDLE 100 TCK ENDSTATE IDLE;", "Error"},
      {"RUNTEST DRPAUSE 100 TCK;", ":0500000400000064068D"},
      {"RUNTEST $10 TCK;", ":050000040000001001E6"},
      {"RUNTEST 0x10 TCK;", ":050000040000001001E6"},
      {"RUNTEST x1f TCK;", ":050000040000001F01D7"},
      {"RUNTEST +16 TCK;", ":050000040000001001E6"},
      {"RUNTEST -1 TCK;", "Error"},
      {"RUNTEST 2147483647 TCK;", ":050000047FFFFFFF017A"},
      {"RUNTEST 2147483648 TCK;", "Error"},
      {"RUNTEST $80000000 TCK;", "Error"},
      {"RUNTEST $100000000 TCK;", "Error"},
      {"RUNTEST $ TCK;", "Error"},
      {"RUNTEST 1O TCK;", "Error"},
      // Scans.
      {"SIR", "Error"},
      {"SIR 8;", "Error"},
      {"SIR 8 ;", ":0000086296"},
      {"SIR\t8\tTDI (FF);", "Error"},
      {"SIRE 8 TDI (A5);", ":01000842A510"},
      {"SDRC 8 TDI (A5);", ":0100080304F0", "A5A5", "", true},
      {"SDR 513 TDI (00);", "Error"},
      {"SDR 512 TDI (00);", ":010200E3001A"},
      {"SDR -1 TDI (12);", "Error"},
      // Lengths and counts are never negative; 0 is a length and a count.
      {"SIR -1 TDI (FF);", "Error"},
      {"SDR 0x80000000 TDI (00);", "Error"},
      {"SDR -0 TDI (00);", ":010000E3001C"},
      {"SIR 0 ;", ":000000629E"},
      {"RUNTEST 0 TCK;", ":050000040000000001F6"},
      {"RUNTEST $7FFFFFFF TCK;", ":050000047FFFFFFF017A"},
      {"RUNTEST x80000000 TCK;", "Error"},
      {"RUNTEST IDLE -16 TCK;", "Error"},
      // A value holds hex digits of either case only, wherever the others stand; empty is allowed.
      {"SIR 8 TDI (1Z);", "Error"},
      {"SDR 512 TDI (1xyz-not-hex...);", "Error"},
      {"SIR -1 TDI (anything at all: %$#@!);", "Error"},
      {"SIR 8 TDI (F\x1B);", "Error"},
      {"SIR 8 TDI (F F);", "Error"},
      {"SIR 8 TDI ( FF);", "Error"},
      {"SIR 8 TDI (FF\r);", "Error"},
      {"SDR 16 TDI (1234) TDO (1Z);", "Error"},
      {"SDR 16 TDI (1234) TDO (ABCD) MASK (0g);", "Error"},
      {"SDR 8 TDI (FF) SMASK (-1);", "Error"},
      {"SIR 8 TDI (ab);", ":01000862ABEA"},
      {"SIR 8 TDI ();", ":0000086296"},
      // A statement is never joined with the next line.
      {"SDR 64 TDI (0123456789ABCDEF)", ""},
      {";", "Error"},
      {"SDR 1024 TDI (0123456789ABCDEF", "Error"},
      {"SDR 8 TDI (FF", "Error"},
      {"SIR 8 TDI (FF) XYZ;", "Error"},
      {"SDR 8 TDI (12) TDI (34);", ":010008630490", "3434", "", true},
      {"SDR 8 TDI (FF) SMASK (0F);", ":010008630490", "0F0F", "", true},
      {"SDR 16 TDI (1234) TDO (abcd) MASK (0ff0);", ":010010730676", "341246", "CDAB", true, "F00F"},
      // TDI and SMASK values of an even number of digits are sent as written, whatever the scan's
      // length: the device takes the scan's bits.
      {"SIR 8 TDI (00FF);", ":02000862FF0095"},
      {"SIR 4 TDI (1F);", ":010004621F7A"},
      {"SDR 16 TDI (FF);", ":010010E3FF0D", "FF", "", false},
      {"SIR 8 TDI (" + std::string(510, '0') + ");", ":FF000862" + std::string(510, '0') + "97"},
      {"SIR 8 TDI (" + std::string(512, '0') + ");", "Error"},
      // An odd number of digits gets leading zeros up to the scan's whole bytes, or one when the
      // value already has that many.
      {"SIR 10 TDI (3FF);", ":02000A62FF0390"},
      {"SDR 4 TDI (F);", ":010004630494", "0F0F", "", true},
      {"SIR 10 TDI (7FF);", ":02000A62FF078C"},
      {"SDR 16 TDI (0FFFF);", ":010010630884", "FFFF00FE", "", true},
      {"SDR 16 TDI (1FFFF);", ":010010630884", "FFFF01FF", "", true},
      // SMASK masks TDI only when both have the same number of digits.
      {"SDR 8 TDI (FF) SMASK (00F);", ":010008E3FF15", "FF", "", false},
      {"SDR 8 TDI (FF) SMASK (10F);", ":010008E3FF15", "FF", "", false},
      {"SDR 16 TDI (00FF) SMASK (0F0F);", ":010010630686", "0F000F", "", true},
      // TDO and MASK are brought to the scan's whole bytes, being compared with its captured data.
      {"SDR 16 TDI (1234) TDO (CD) MASK (FF);", ":010010730676", "341246", "CD00", true, "FF00"},
      {"SDR 16 TDI (0) TDO (1) MASK (F);", ":010010F300FC", "0000", "0100", false, "0F00"},
      // A long SDR's TDI text, sum digits included, is at most 254 characters.
      {"SDR 8 TDI (" + std::string(250, '0') + "56);", ":01000863FE96", "56" + std::string(250, '0') + "56",
       "", true},
      {"SDR 8 TDI (" + std::string(251, '5') + "6);", ":01000863FE96", "56" + repeated("55", 125) + "D7", "",
       true},
      {"SDR 8 TDI (" + std::string(253, '5') + "6);", "Error"},
      {"SDR 8 TDI (" + std::string(253, '5') + ");", "Error"},
      {"SDR 16 TDI (" + repeated("56", 1'000'000) + ");", "Error"},
      // One digit repeated is the short form at any length.
      {"SDR 16 TDI (" + std::string(2'000'000, '5') + ");", ":010010E355B7"},
      {"SIR 8 TDI (" + std::string(600, '5') + ");", "Error"},
      // TDO and MASK: leading zeros above the scan's length are dropped, any other digit refuses
      // the line.
      {"SDR 16 TDI (1234) TDO (000ABCD);", ":010010730676", "341246", "CDAB", true},
      {"SDR 16 TDI (1234) TDO (1ABCD);", "Error"},
      {"SDR 16 TDI (1234) TDO (ABCD) MASK (0FFFF);", ":010010730676", "341246", "CDAB", true, "FFFF"},
      {"SDR 16 TDI (1234) TDO (ABCD) MASK (10FF0);", "Error"},
      // A record's byte count is one byte: 255 state codes fit, 256 do not.
      {"STATE" + repeated(" IDLE", 255) + ";", ":FF000005" + repeated("01", 255) + "FD"},
      {"STATE" + repeated(" IDLE", 256) + ";", "Error"},
  };
  SvfScan scan;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 100));  // some lines run to megabytes
    // Each reading starts afresh: reading twice gives the same output and fields.
    for (int pass = 0; pass < 2; ++pass) {
      std::string output = "stale";
      ParseSvfStatement(c.line, output, scan);
      EXPECT_EQ(output, c.output);
      if (c.tdi) {
        EXPECT_EQ(scan.tdi, *c.tdi);
      }
      if (c.tdo) {
        EXPECT_EQ(scan.tdo, *c.tdo);
      }
      if (c.long_data) {
        EXPECT_EQ(scan.long_data, *c.long_data);
      }
      if (c.mask) {
        EXPECT_EQ(scan.mask, *c.mask);
      }
    }
  }
}

TEST(SvfReader, ScanFieldsDoNotCarryOver) {
  SvfScan scan;
  std::string output;
  ParseSvfStatement("SDR 16 TDI (1234) TDO (ABCD) MASK (FFFF) SMASK (FFFF);", output, scan);
  EXPECT_EQ(scan.bit_length, 16);
  EXPECT_EQ(scan.scan_type, 0x73u);
  ParseSvfStatement("SIR 8 TDI (01);", output, scan);
  EXPECT_EQ(output, ":010008620194");
  EXPECT_EQ(scan.bit_length, 8);
  EXPECT_EQ(scan.scan_type, 0x62u);
  EXPECT_EQ(scan.tdo, "");
  EXPECT_EQ(scan.mask, "");
  EXPECT_EQ(scan.smask, "");
  EXPECT_FALSE(scan.long_data);
  ParseSvfStatement("ENDIR IDLE;", output, scan);
  EXPECT_EQ(scan.scan_type, 0u);
  EXPECT_EQ(scan.tdi, "");
}

TEST(SvfReader, TextFunctions) {
  const std::pair<std::string, std::string> reversed[] = {
      {"12AB", "AB12"}, {"12345678", "78563412"}, {"123456", "563412"},
      {"3FF", "3FF"},   {"12345", "45312"},       {"1", "1"},
      {"", ""},
  };
  for (const auto& [in, out] : reversed) EXPECT_EQ(ReverseHexBytes(in), out) << in;

  std::string text = "FF3C";
  MaskHex("0F9A", text);
  EXPECT_EQ(text, "0F18");
  MaskHex("00", text);  // lengths differ: unchanged
  EXPECT_EQ(text, "0F18");

  char digit = 0;
  EXPECT_TRUE(IsRepeatedDigit("0000", digit));
  EXPECT_EQ(digit, '0');
  EXPECT_TRUE(IsRepeatedDigit("FF", digit));
  EXPECT_EQ(digit, 'F');
  EXPECT_FALSE(IsRepeatedDigit("F", digit));
  EXPECT_FALSE(IsRepeatedDigit("", digit));
  EXPECT_FALSE(IsRepeatedDigit("FFFE", digit));

  const std::pair<std::string, std::string> sums[] = {
      {"A5", "A5A5"}, {"3412", "341246"}, {"F", "FF0"}, {"", "00"}, {"FF01", "FF0100"}, {"8080", "808000"},
  };
  for (const auto& [in, out] : sums) {
    std::string t = in;
    AppendHexSum(t);
    EXPECT_EQ(t, out) << in;
  }
}

TEST(SvfReader, TapStateNames) {
  const char* names[] = {"RESET",   "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT",   "DREXIT1",
                         "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                         "IREXIT1", "IRPAUSE", "IREXIT2",  "IRUPDATE"};
  const char* codes[] = {"00", "01", "02", "03", "04", "05", "06", "07",
                         "08", "09", "0A", "0B", "0C", "0D", "0E", "0F"};
  for (int i = 0; i < 16; ++i) {
    const std::string line = std::string(" \t") + names[i] + " rest";
    std::string_view text = line;
    std::string code;
    ASSERT_TRUE(TapStateCode(text, code)) << names[i];
    EXPECT_EQ(code, codes[i]);
    EXPECT_EQ(text, " rest");
  }
  std::string_view text = "IDLE;";
  std::string code;
  EXPECT_TRUE(TapStateCode(text, code));
  EXPECT_EQ(text, ";");
  text = "  idle;";
  code = "xx";
  EXPECT_FALSE(TapStateCode(text, code));
  EXPECT_EQ(code, "");
  EXPECT_EQ(text, "idle;");
}

// Real SVF files, read line by line as the JTAG engine reads them: each either reads whole or
// stops at the first line outside the subset.
TEST(SvfReader, RealFiles) {
  const std::string dir = std::string(ORBEX_FIXTURES_DIR) + "/svf/";
  std::ifstream expected(dir + "EXPECTED");
  ASSERT_TRUE(expected) << dir;
  std::string row;
  int files = 0;
  while (std::getline(expected, row)) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string name, first_error;
    int line_count = 0, records_before = 0;
    ASSERT_TRUE(fields >> name >> first_error >> line_count >> records_before) << row;
    SCOPED_TRACE(name);
    ++files;

    const std::optional<std::string> bytes = hex::ReadFileBytes(dir + name);
    ASSERT_TRUE(bytes);
    const std::vector<std::string_view> lines = SplitEffectLines(*bytes);
    ASSERT_EQ(static_cast<int>(lines.size()), line_count);
    SvfScan scan;
    int records = 0;
    int error_line = 0;
    for (int no = 1; no <= line_count && error_line == 0; ++no) {
      std::string output;
      ParseSvfStatement(lines[static_cast<size_t>(no - 1)], output, scan);
      if (output == kSvfError)
        error_line = no;
      else if (!output.empty())
        ++records;
    }
    EXPECT_EQ(first_error == "none" ? 0 : std::stoi(first_error), error_line);
    EXPECT_EQ(records, records_before);
  }
  EXPECT_EQ(files, 4);
}
