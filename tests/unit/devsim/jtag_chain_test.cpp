#include "jtag_chain.h"

#include <gtest/gtest.h>

#include "wire.h"

using namespace orbex::devsim;
using enum TapState;

namespace {

JtagDeviceModel Dev(int ir, uint32_t opcode, uint32_t idcode) { return JtagDeviceModel{ir, opcode, idcode}; }

// A standard scan (enter through capture, leave for the end state) of `bits` bits given as hex.
std::string Scan(JtagChain& chain, bool ir, const std::string& tdi_hex, size_t bits) {
  const auto tdo = chain.Scan(ir, BitsFromHex(tdi_hex, bits), true, true);
  return tdo ? HexFromBits(*tdo) : "refused";
}

}  // namespace

TEST(DevsimTap, TmsPathsFollowTheController) {
  struct Case {
    TapState from, to;
    std::vector<bool> tms;
  };
  const Case cases[] = {
      {kIdle, kDrPause, {1, 0, 1, 0}},
      {kIdle, kIrShift, {1, 1, 0, 0}},
      {kIrPause, kIrCapture, {1, 1, 1, 1, 0}},  // through IRUPDATE: a new scan captures again
      {kDrPause, kIdle, {1, 1, 0}},
      {kDrShift, kReset, {1, 1, 1, 1, 1}},
      {kReset, kIdle, {0}},
      {kIdle, kIdle, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TmsPath(c.from, c.to), c.tms) << TapStateName(c.from) << " -> " << TapStateName(c.to);
    TapState s = c.from;
    for (bool tms : c.tms) s = NextTapState(s, tms);
    EXPECT_EQ(s, c.to);
  }
  for (int code = 0; code < 16; ++code)
    EXPECT_EQ(TapStateFromName(TapStateName(*TapStateFromCode(code))), TapStateFromCode(code));
  EXPECT_FALSE(TapStateFromCode(16));
}

TEST(DevsimTap, OneDeviceIdcodeBypassAndUserRegister) {
  JtagChain chain({Dev(8, 0x01, 0x2A5C3E1B)});
  EXPECT_EQ(chain.State(), kReset);
  EXPECT_EQ(chain.Instruction(0), 0x01u);  // IDCODE after reset
  EXPECT_EQ(Scan(chain, false, "00000000", 32), "2A5C3E1B");
  EXPECT_EQ(chain.State(), kIdle);
  EXPECT_EQ(Scan(chain, false, "FFFFFFFF", 32), "2A5C3E1B");  // shifting in does not change the IDCODE

  EXPECT_EQ(Scan(chain, true, "FF", 8), "01");  // the IR captures ...01
  EXPECT_EQ(chain.Instruction(0), 0xFFu);
  // BYPASS: one bit that captures 0, then the TDI bits come out one clock late.
  EXPECT_EQ(Scan(chain, false, "A5", 8), "4A");

  EXPECT_EQ(Scan(chain, true, "02", 8), "01");
  EXPECT_EQ(Scan(chain, false, "12345678", 32), "00000000");
  EXPECT_EQ(Scan(chain, false, "9ABCDEF0", 32), "12345678");
  EXPECT_EQ(Scan(chain, true, "03", 8), "01");
  EXPECT_EQ(Scan(chain, false, "00000000", 32), "00000000");  // each opcode has its own register
  EXPECT_EQ(Scan(chain, true, "02", 8), "01");
  EXPECT_EQ(Scan(chain, false, "00000000", 32), "9ABCDEF0");

  ASSERT_TRUE(chain.MoveTo(kReset));
  EXPECT_EQ(chain.Instruction(0), 0x01u);
}

TEST(DevsimTap, EndStatesDecideWhenRegistersUpdate) {
  JtagChain chain({Dev(8, 0x01, 0x2A5C3E1B)});
  ASSERT_TRUE(chain.SetEndState(true, kIrPause));
  EXPECT_EQ(Scan(chain, true, "02", 8), "01");
  EXPECT_EQ(chain.State(), kIrPause);
  EXPECT_EQ(chain.Instruction(0), 0x01u);  // not updated yet: the path stopped before IRUPDATE
  // The DR scan starts from IRPAUSE through IRUPDATE, so it already sees instruction 02.
  ASSERT_TRUE(chain.SetEndState(false, kDrPause));
  EXPECT_EQ(Scan(chain, false, "CAFEF00D", 32), "00000000");
  EXPECT_EQ(chain.Instruction(0), 0x02u);
  EXPECT_EQ(chain.State(), kDrPause);
  // From DRPAUSE, a path to IDLE passes DRUPDATE: only now does the register take the value.
  ASSERT_TRUE(chain.MoveTo(kIdle));
  ASSERT_TRUE(chain.SetEndState(false, kIdle));
  EXPECT_EQ(Scan(chain, false, "00000000", 32), "CAFEF00D");
}

TEST(DevsimTap, TwoDevicesShareTheShiftPath) {
  // Device 0 sits next to TDO: its bits come out first, in the low end of the value.
  JtagChain chain({Dev(4, 0x1, 0x11111111), Dev(8, 0x01, 0x2A5C3E1B)});
  EXPECT_EQ(Scan(chain, false, "0", 64), "2A5C3E1B11111111");
  EXPECT_EQ(Scan(chain, true, "01F", 12), "011");  // both capture ...01; device 0 gets BYPASS (F)
  EXPECT_EQ(chain.Instruction(0), 0xFu);
  EXPECT_EQ(chain.Instruction(1), 0x01u);
  EXPECT_EQ(Scan(chain, false, "0", 33), "054B87C36");  // BYPASS's 0, then device 1's IDCODE
  EXPECT_EQ(chain.ChainIdText(), "111111111B3E5C2A");
}

TEST(DevsimTap, SplitScanEqualsOneScan) {
  JtagChain whole({Dev(8, 0x01, 0x2A5C3E1B)});
  JtagChain split({Dev(8, 0x01, 0x2A5C3E1B)});
  const auto all = whole.Scan(false, BitsFromHex("89ABCDEF", 32), true, true);
  const auto first = split.Scan(false, BitsFromHex("CDEF", 16), true, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(split.State(), kDrShift);
  const auto second = split.Scan(false, BitsFromHex("89AB", 16), false, true);
  ASSERT_TRUE(all && second);
  EXPECT_EQ(HexFromBits(*second) + HexFromBits(*first), HexFromBits(*all));
  EXPECT_EQ(split.State(), kIdle);
}

TEST(DevsimTap, MovesTheDeviceCannotMakeAreRefused) {
  JtagChain chain({Dev(8, 0x01, 0x2A5C3E1B)});
  ASSERT_TRUE(chain.MoveTo(kIdle));
  EXPECT_FALSE(chain.MoveTo(kDrCapture));  // neither adjacent nor a state to wait in
  EXPECT_EQ(chain.State(), kIdle);
  EXPECT_FALSE(chain.RunTest(kDrShift, 10));
  EXPECT_FALSE(chain.SetEndState(true, kIrShift));
  EXPECT_FALSE(chain.Scan(false, BitsFromHex("1", 4), false, true));  // continuing, but not shifting
  // An explicit path of adjacent states, as SVF writes them after a scan that ends in IRPAUSE.
  ASSERT_TRUE(chain.SetEndState(true, kIrPause));
  Scan(chain, true, "02", 8);
  for (TapState s : {kIrExit2, kIrUpdate, kDrSelect, kDrCapture, kDrExit1, kDrPause})
    ASSERT_TRUE(chain.MoveTo(s));
  EXPECT_EQ(chain.Instruction(0), 0x02u);
  ASSERT_TRUE(chain.RunTest(kDrPause, 20));
  EXPECT_EQ(chain.State(), kDrPause);
}

TEST(DevsimTap, ChainTexts) {
  std::string error;
  const auto chain = ParseChainText("8:01:F6E5F093,5:02:0ba00477", error);
  ASSERT_TRUE(chain) << error;
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[1].ir_length, 5);
  EXPECT_EQ((*chain)[1].idcode_opcode, 0x02u);
  EXPECT_EQ((*chain)[1].idcode, 0x0BA00477u);
  for (const char* bad :
       {"", "8:01", "1:0:1", "33:01:1", "8:FF:1", "8:1FF:1", "8:01:XYZ", "8:01:123456789"}) {
    error.clear();
    EXPECT_FALSE(ParseChainText(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}
