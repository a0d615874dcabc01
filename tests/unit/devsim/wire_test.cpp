#include "wire.h"

#include <gtest/gtest.h>

#include "hex/IntelHex.h"

using namespace orbex::devsim;

namespace {

// The updater's reading of a TDO reply, written here from its description and not from the device's
// encoder: ESC ESC is 1B, ESC '0' is 00, ESC '.' ends the data, ESC before anything else is dropped;
// the last digit pair is the sum of the pairs before it.
struct Decoded {
  std::string digits;
  bool sum_ok = false;
};
Decoded DecodeTdo(const std::string& in) {
  std::string text;
  for (size_t i = 0; i + 1 < in.size(); ++i) {
    if (in[i] != kEsc) {
      text += in[i];
      continue;
    }
    const char next = in[i + 1];
    if (next == kEsc) {
      text += "1B";
      ++i;
    } else if (next == '0') {
      text += "00";
      ++i;
    } else if (next == '.') {
      break;
    }
  }
  Decoded d;
  if (text.size() < 2) return d;
  int sum = 0;
  for (size_t i = 0; i + 2 < text.size(); i += 2)
    sum += 16 * hex::HexValue(text[i]) + hex::HexValue(text[i + 1]);
  d.digits = text.substr(0, text.size() - 2);
  d.sum_ok = sum % 256 == 16 * hex::HexValue(text[text.size() - 2]) + hex::HexValue(text.back());
  return d;
}

}  // namespace

TEST(DevsimWire, RecordLinesAreCheckedWhole) {
  struct Case {
    std::string line;
    bool ok;
  };
  const Case cases[] = {
      {":0200000C1234AC", true},
      {":0200000c1234ac", true},   // either case
      {":0200000C1234AD", false},  // checksum
      {":0200000C1234", false},    // too short for its count
      {":0300000C1234AC", false},  // count does not match the length
      {":0200000C12G4AC", false},  // not a hex digit
      {"0200000C1234AC", false},   // no colon
      {"", false},
      {":00000001FF", true},
      {hex::BuildHexRecord(0x62, 10, "3FF"), true},  // an odd data text as the updater builds it
      {":01000A623FF0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWireRecord(c.line).has_value(), c.ok) << c.line;
  const auto rec = ParseWireRecord(":020100000102FA");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->type, 0x00);
  EXPECT_EQ(rec->address, 0x0100);
  EXPECT_EQ(rec->data_text, "0102");
  EXPECT_EQ(rec->bytes, (std::vector<uint8_t>{0x01, 0x02}));
}

TEST(DevsimWire, ReverseHexBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"12AB", "AB12"}, {"12345678", "78563412"}, {"3FF", "3FF"}, {"12345", "45312"}, {"", ""}, {"AB", "AB"}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ReverseHexBytes(in), out) << in;
    EXPECT_EQ(ReverseHexBytes(out), in) << "twice gives back " << in;
  }
}

TEST(DevsimWire, ScanBitsAndHexText) {
  const std::vector<bool> bits = BitsFromHex("3A5", 10);  // 11 1010 0101, the top digit cut to 2 bits
  EXPECT_EQ(bits, (std::vector<bool>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(HexFromBits(bits), "3A5");
  EXPECT_EQ(HexFromBits(BitsFromHex("F3A5", 10)), "3A5");  // digits beyond the length are dropped
  EXPECT_EQ(HexFromBits(BitsFromHex("5", 12)), "005");     // missing digits are 0
  EXPECT_EQ(HexFromBits(BitsFromHex("a5", 8)), "A5");
}

TEST(DevsimWire, TdiTextSum) {
  EXPECT_TRUE(SplitTdiText("341246").sum_ok);  // 0x34 + 0x12
  EXPECT_EQ(SplitTdiText("341246").digits, "3412");
  EXPECT_FALSE(SplitTdiText("341247").sum_ok);
  EXPECT_TRUE(SplitTdiText("FF0").sum_ok);  // one digit F is taken as F0
  EXPECT_TRUE(SplitTdiText("00").sum_ok);   // an empty value and its sum
  EXPECT_FALSE(SplitTdiText("0").sum_ok);
}

TEST(DevsimWire, TdoReplyEscapesAndSum) {
  const std::string esc(1, kEsc);
  struct Case {
    std::string digits;
    std::string wire;
  };
  const Case cases[] = {
      {"CDAB", "CDAB78" + esc + "."},
      {"001B", esc + "0" + esc + esc + esc + esc + esc + "."},  // 00, 1B and the sum 1B
      {"1B3E5C2A", esc + esc + "3E5C2ADF" + esc + "."},
      {"FF01", "FF01" + esc + "0" + esc + "."},  // the sum 00 is escaped too
      {"0000", esc + "0" + esc + "0" + esc + "0" + esc + "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeTdoReply(c.digits), c.wire) << c.digits;
    const Decoded d = DecodeTdo(c.wire);
    EXPECT_EQ(d.digits, c.digits);
    EXPECT_TRUE(d.sum_ok) << c.digits;
  }
  const Decoded wrong = DecodeTdo(EncodeTdoReply("CDAB", 1));
  EXPECT_EQ(wrong.digits, "CDAB");
  EXPECT_FALSE(wrong.sum_ok);
}
