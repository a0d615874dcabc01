/*
 * Checks the hex text helpers, the record builder and parser, the range checksum and the line
 * splitter, mostly through tables of input and expected output. The helpers are tested first
 * because the texts of the later record and sum checks are made of the same digits. The checksum
 * tests hand whole record lines to HexRangeChecksum, so they also cover parsing and loading into
 * an image filled with FF. The last test runs the same path on fixture files listed with their
 * expected sums.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"

using namespace hex;

TEST(HexDigits, ValuesAndDigits) {
  struct Case {
    char c;
    int32_t v;
  };
  // Lower-case letters give 0, just as characters that are no digits do, so a caller can't tell
  // bad input from a real zero.
  for (Case k :
       {Case{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 0}, {'f', 0}, {'G', 0}, {' ', 0}, {'\0', 0}})
    EXPECT_EQ(HexValue(k.c), k.v) << "char " << int(k.c);
  EXPECT_EQ(HexDigit(0), '0');
  EXPECT_EQ(HexDigit(10), 'A');
  // Only the low four bits choose the digit: 31 is 0x1F and gives F, 16 is 0x10 and gives 0.
  EXPECT_EQ(HexDigit(31), 'F');
  EXPECT_EQ(HexDigit(16), '0');
}

TEST(HexDigits, FixedWidthTexts) {
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(static_cast<uint8_t>(256 + 0x12)), "12");
  EXPECT_EQ(WordToHex(0), "0000");
  EXPECT_EQ(WordToHex(0xBFFF), "BFFF");
  EXPECT_EQ(WordToHex(static_cast<uint16_t>(0x12345678)), "5678");
  EXPECT_EQ(LongToHex(1000), "000003E8");
  EXPECT_EQ(LongToHex(static_cast<uint32_t>(-5)), "FFFFFFFB");
  EXPECT_EQ(HexToWord("1FFF"), 0x1FFF);
  // Four digits are read and the rest is ignored.
  EXPECT_EQ(HexToWord("ABCD99"), 0xABCD);
  EXPECT_EQ(HexToWord("1f"), 0x1000);  // lower case reads as 0; missing digits as 0
  EXPECT_EQ(HexToWord(""), 0);
}

TEST(HexRecords, Build) {
  struct Case {
    uint8_t type;
    uint16_t addr;
    std::string data;
    std::string want;
  };
  // The checksum brings the sum of all bytes to zero modulo 256. For the second row, 02 + 0C + 12
  // + 34 is 0x54, and 0x100 - 0x54 is 0xAC.
  const Case cases[] = {
      {0x01, 0, "", ":00000001FF"},
      {0x0C, 0, "1234", ":0200000C1234AC"},
      {0x00, 0x0100, "0102", ":020100000102FA"},
      {0x00, 0xABCD, "", ":00ABCD0088"},
      // Lower case is copied but counts as 0 in the sum.
      {0x00, 0, "ff", ":01000000ffFF"},
  };
  for (const Case& k : cases) EXPECT_EQ(BuildHexRecord(k.type, k.addr, k.data), k.want) << k.data;
  // 512 digits are 256 bytes, one more than the count byte can hold, so it wraps to 00 while the
  // data is still written in full: 1 + 8 + 512 + 2 = 523 characters.
  std::string big(512, '0');
  std::string r = BuildHexRecord(0x00, 0, big);
  EXPECT_EQ(r.size(), 523u);
  EXPECT_EQ(r.substr(1, 2), "00");
}

TEST(HexRecords, OddLengthChecksumIsDeterministic) {
  // 0x01 + 0x04 + 0x12 + 0x30 = 0x47 -> checksum 0xB9
  EXPECT_EQ(BuildHexRecord(0x04, 0, "123"), ":01000004123B9");
  EXPECT_EQ(BuildHexRecord(0x04, 0, "123"), BuildHexRecord(0x04, 0, "123"));
}

TEST(HexRecords, Parse) {
  HexRecord r = ParseHexRecord(":0200000C1234AC");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.type, 0x0C);
  EXPECT_EQ(r.address, 0);
  EXPECT_EQ(r.data, std::string("\x12\x34", 2));
  EXPECT_EQ(ParseHexRecord(":0200000C123400").data, r.data);  // checksum not verified
  // Unlike HexValue, the parser takes lower-case digits at their value.
  HexRecord lower = ParseHexRecord(":02abcd00fe0a00");
  EXPECT_EQ(lower.address, 0xABCD);
  EXPECT_EQ(lower.data, std::string("\xFE\x0A", 2));
  // A line cut short keeps only whole bytes and never reads past its end.
  HexRecord cut = ParseHexRecord(":04000000AABBC");
  // The count stays as the line declares it, so it can exceed the size of data; the lone last
  // digit is dropped.
  EXPECT_EQ(cut.count, 4);
  EXPECT_EQ(cut.data, std::string("\xAA\xBB", 2));
  EXPECT_EQ(ParseHexRecord(":").data, "");
}

TEST(HexRecords, RangeChecksum) {
  const std::vector<std::string> lines = {
      "",
      "not a record",
      ":020000040001F9",  // extended linear address: skipped, data stays at 16-bit addresses
      ":0240000001027B",  // 0x4000: 01 02
      ":0240000003047B",  // overwrites with 03 04
      ":00000001FF",
      ":01400200AA00",  // after the end record: ignored
  };
  // 03 + 04 is 7; the overwritten 01 and 02 don't count.
  EXPECT_EQ(HexRangeChecksum(lines, 0x4000, 0x4001), 0x0007);
  // An address no record wrote counts as FF. The record behind the end record would have made this
  // AA.
  EXPECT_EQ(HexRangeChecksum(lines, 0x4002, 0x4002), 0x00FF);
  // A range whose end lies before its start sums to 0.
  EXPECT_EQ(HexRangeChecksum(lines, 0x4001, 0x4000), 0);
  // 0x2000 unwritten bytes of FF add up to 0x1FE000, of which the low 16 bits, E000, remain.
  EXPECT_EQ(HexRangeChecksum({}, 0x4000, 0x5FFF), 0xE000);
  EXPECT_EQ(HexRangeChecksum({}, 0x0000, 0x7FFF), 0x8000);
  EXPECT_EQ(HexRangeChecksum({}, 0x8000, 0xFFFF), 0x8000);
  // No end record: every line loads.
  EXPECT_EQ(HexRangeChecksum({":0100000011EE", ":0100010022DD"}, 0, 1), 0x33);
}

TEST(HexRecords, RecordPastTopIsCutNotWrapped) {
  const std::vector<std::string> lines = {
      ":04FFFE0011223344"
      "00"};
  // The record holds four bytes from FFFE on. Two fit; wrapped around, 33 and 44 would show up at
  // 0 and 1.
  std::vector<uint8_t> image = LoadHexImage(lines);
  EXPECT_EQ(image[0xFFFE], 0x11);
  EXPECT_EQ(image[0xFFFF], 0x22);
  EXPECT_EQ(image[0x0000], 0xFF);
  EXPECT_EQ(image[0x0001], 0xFF);
}

TEST(TextLines, Split) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // CR LF counts as one line end, CR or LF alone as one too, and an end at the very end adds no
  // empty line. A zero byte ends the text, a leading byte order mark is dropped, and other bytes
  // above 7F pass unchanged.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {"\xEF\xBB\xBFSYN\r\n", {"SYN"}},
      {"x\xE9y", {"x\xE9y"}},
  };
  for (const Case& k : cases) EXPECT_EQ(SplitLines(k.text), k.want) << k.text;
  EXPECT_FALSE(ReadTextLines("/nonexistent/file.ini").has_value());
}

// Range sums of public HEX files, against the sums of an independent reader.
TEST(HexFixtures, RangeSumsMatchIndependentReader) {
  const std::string dir = std::string(ORBEX_FIXTURES_DIR) + "/hex/";
  std::ifstream sums(dir + "SUMS");
  ASSERT_TRUE(sums) << "missing " << dir << "SUMS";
  std::string line;
  int files = 0;
  while (std::getline(sums, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::string want[4];
    // A row with too few sums leaves the others empty, which then fail the comparison with a
    // four-digit text.
    fields >> name >> want[0] >> want[1] >> want[2] >> want[3];
    auto lines = ReadTextLines(dir + name);
    ASSERT_TRUE(lines.has_value()) << name;
    // The order must match that of the sum columns in SUMS.
    const uint16_t ranges[4][2] = {{0x4000, 0x5FFF}, {0x0000, 0x7FFF}, {0x8000, 0xFFFF}, {0x0000, 0xFFFF}};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(WordToHex(HexRangeChecksum(*lines, ranges[i][0], ranges[i][1])), want[i])
          << name << " range " << i;
    ++files;
  }
  // Keeps an empty or shortened list from passing unnoticed.
  EXPECT_GE(files, 9);
}
