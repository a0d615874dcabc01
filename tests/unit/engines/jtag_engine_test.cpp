#include <gtest/gtest.h>

#include <map>

#include "engines/EngineTexts.h"
#include "engines/JtagEngine.h"
#include "hex/TextLines.h"
#include "support/ScratchDir.h"
#include "support/ScriptedOwner.h"

namespace orbex {
namespace {

using Texts = std::vector<std::string>;

const std::string kEsc = "\x1B";
const std::string kEnd = ":00000001FF\r\n";

// A JTAG engine working in a folder of its own, as a card folder, allowed to program.
class JtagEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.SetFolder(Dir());
    engine_.SetFiles(&files_);
    engine_.SetUpdateAllowed(true);
    owner_.ms_per_step = 100;
  }
  // The file as the package holds it for the engines.
  void WriteFile(const std::string& name, const std::string& bytes) {
    files_.Add(dir_.Folder() + name, bytes, LineRule::kEffect);
  }
  // A fixture file read into the package at its own path.
  void KeepFixture(const std::string& path) {
    files_.Add(path, *hex::ReadFileBytes(path), LineRule::kEffect);
  }
  std::string Dir() const { return dir_.Folder(); }
  // Plays `lines` (LF ended) with the device's answers, one per send after "P8" (answered ".").
  void Play(const Texts& lines, const Texts& replies) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    WriteFile("play.svf", text);
    owner_.Reply(".");
    for (const std::string& r : replies) owner_.Reply(r);
    ASSERT_TRUE(owner_.Offer("P8 play.svf"));
    owner_.RunUntilIdle(5000);
  }

  JtagEngine engine_;
  ScriptedOwner owner_{engine_};
  PackageFiles files_;
  test::ScratchDir dir_{"jtag_" +
                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

TEST_F(JtagEngineTest, ClaimsOnlyTheChainNumber) {
  struct Case {
    std::string line;
    bool claimed;
  };
  const Case cases[] = {
      {"D8", true},           {"D 8", true},
      {"P8 chain.svf", true}, {"P 8 chain.svf", true},
      {"P8chain.svf", true},  {"F8", true},
      {"F\t8", true},         {"D9", false},
      {"d8", false},          {"P0 chain.svf", false},
      {"PB x", false},        {"F", false},
      {"SYN", false},
  };
  for (const Case& k : cases) {
    JtagEngine e;
    ScriptedOwner o(e);
    EXPECT_EQ(o.Offer(k.line), k.claimed) << k.line;
    EXPECT_TRUE(o.sent.empty()) << k.line;
  }
}

// The four-line chain file, played against the device's known answers.
TEST_F(JtagEngineTest, PlaysTheChainFile) {
  WriteFile("chain.svf", "// chain\nENDIR IDLE;\nSIR 8 TDI (FF);\nSDR 16 TDI (1234) TDO (ABCD);\n");
  for (const std::string& r : Texts{".", ".", ".", kEsc + ".", "CDAB78" + kEsc + ".", ".", "."})
    owner_.Reply(r);
  ASSERT_TRUE(owner_.Offer("P8 chain.svf"));
  EXPECT_LT(owner_.RunUntilIdle(50), 50);
  EXPECT_EQ(owner_.sent, (Texts{"P8", ":0100000601F8\r\n", ":01000862FF96\r\n", ":010010730676\r\n", "341246",
                                ".", kEnd}));
  EXPECT_TRUE(owner_.errors.empty());
  // Three records, each acknowledged once: the comment sends nothing.
  EXPECT_EQ(owner_.max_progress, 3);
  EXPECT_EQ(owner_.progress_steps, 3);
  EXPECT_EQ(owner_.raw, "");
  // The end record is the last thing sent before the engine lets go.
  EXPECT_EQ(owner_.log[owner_.log.size() - 2], "send " + kEnd);
  EXPECT_EQ(owner_.log.back(), "busy 0");
  EXPECT_FALSE(engine_.Busy());
  EXPECT_FALSE(engine_.EffectFile() != nullptr);
  EXPECT_EQ(engine_.CurrentState(), JtagEngine::State::kIdle);
}

// The device needs a second after the play command before the first record; the engine waits for
// it in steps, so its owner's other work goes on.
TEST_F(JtagEngineTest, PausesASecondBeforeTheFirstRecord) {
  WriteFile("chain.svf", "ENDIR IDLE;\n");
  owner_.ms_per_step = 0;
  owner_.Reply(".");
  ASSERT_TRUE(owner_.Offer("P8 chain.svf"));
  owner_.Step();
  for (const uint32_t at : {0u, 999u}) {
    owner_.clock.Set(at);
    owner_.Step();
    EXPECT_EQ(owner_.sent, Texts{"P8"}) << at;
    EXPECT_EQ(engine_.PauseLeftMs(), 1000 - at) << at;
  }
  owner_.clock.Set(1000);
  owner_.Step();
  EXPECT_EQ(owner_.sent, (Texts{"P8", ":0100000601F8\r\n"}));
  EXPECT_FALSE(engine_.PauseLeftMs());
}

TEST(EffectFileLines, SplitAsTheEngineReadsThem) {
  struct Case {
    std::string bytes;
    Texts lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n", {"a\rb"}},  // a carriage return alone ends no line
      {"a\n\x1A"
       "b\nc\n",
       {"a"}},
      {"a\nb\x1A\n", {"a", "b"}},
      {"\xEF\xBB\xBF"
       "a\n",
       {"a"}},
  };
  for (const Case& k : cases) {
    const std::vector<std::string_view> lines = SplitEffectLines(k.bytes);
    EXPECT_EQ(Texts(lines.begin(), lines.end()), k.lines) << ::testing::PrintToString(k.bytes);
  }
}

TEST_F(JtagEngineTest, ChainId) {
  owner_.Reply(".");
  ASSERT_TRUE(owner_.Offer("D 8"));
  owner_.Step();
  owner_.Step();
  EXPECT_EQ(owner_.infos, Texts{"Extract JTAG Devices ID"});
  // A '.' right after the acknowledgement carries no ID: the engine waits.
  owner_.Device(".");
  owner_.Step();
  owner_.Step();
  EXPECT_EQ(owner_.infos.size(), 1u);
  EXPECT_TRUE(engine_.Busy());
  owner_.raw = "78563412.";
  EXPECT_LT(owner_.RunUntilIdle(10), 10);
  EXPECT_EQ(owner_.sent, Texts{"D8"});
  EXPECT_EQ(owner_.infos, (Texts{"Extract JTAG Devices ID", "ID Number : 12345678"}));
  EXPECT_EQ(owner_.raw, "");
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(JtagEngineTest, ClosingCommand) {
  owner_.Reply(".");
  ASSERT_TRUE(owner_.Offer("F8"));
  EXPECT_LT(owner_.RunUntilIdle(10), 10);
  EXPECT_EQ(owner_.sent, Texts{"F8"});
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(JtagEngineTest, FailuresReportErrorBeforeClearingBusy) {
  WriteFile("chain.svf", "ENDIR IDLE;\nSIR 8 TDI (FF);\n");
  WriteFile("empty.svf", "");
  struct Case {
    std::string line;
    Texts replies;
    std::string error;
  };
  const Case cases[] = {
      {"D8", {"I"}, "Instruction unknown"},
      {"F8", {"I"}, "Instruction unknown"},
      {"P8 chain.svf", {"I"}, "Instruction unknown"},
      {"P8 missing.svf", {"."}, Dir() + "missing.svf File not found !!!"},
      {"P8", {"."}, Dir() + " File not found !!!"},
      {"P8 empty.svf", {"."}, "Effect File Empty !!!"},
      {"P8 chain.svf", {".", ".", "X"}, "Error while executing Effect file line : 2"},
      {"P8 chain.svf", {".", ".", ".", "X"}, "Instruction unknown"},
      {"P8 chain.svf", {".", ".", ".", "R"}, "Too Many Transmission Error !!!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line + " answered " + ::testing::PrintToString(k.replies));
    JtagEngine e;
    e.SetFolder(Dir());
    e.SetFiles(&files_);
    e.SetUpdateAllowed(true);
    ScriptedOwner o(e);
    o.ms_per_step = 100;
    for (const std::string& r : k.replies) o.Reply(r);
    ASSERT_TRUE(o.Offer(k.line));
    EXPECT_LT(o.RunUntilIdle(50), 50);
    EXPECT_EQ(o.errors, Texts{k.error});
    ASSERT_GE(o.log.size(), 2u);
    EXPECT_EQ(o.log[o.log.size() - 2], "error " + k.error);
    EXPECT_EQ(o.log.back(), "busy 0");
    EXPECT_EQ(e.CurrentState(), JtagEngine::State::kFailed);
    EXPECT_FALSE(e.EffectFile() != nullptr);
    // Failed until reset: its own instructions are declined.
    EXPECT_FALSE(o.Offer("F8"));
    e.Reset();
    EXPECT_TRUE(o.Offer("F8"));
  }
}

TEST_F(JtagEngineTest, PlayWithoutDeviceIdIsRefused) {
  WriteFile("chain.svf", "ENDIR IDLE;\n");
  engine_.SetUpdateAllowed(false);
  ASSERT_TRUE(owner_.Offer("P8 chain.svf"));
  owner_.Step();
  EXPECT_EQ(owner_.errors, Texts{"Update Not Allowed !!!"});
  EXPECT_TRUE(owner_.sent.empty());
  EXPECT_FALSE(engine_.Busy());
  EXPECT_EQ(engine_.CurrentState(), JtagEngine::State::kFinish);
  engine_.Step();
  EXPECT_EQ(engine_.CurrentState(), JtagEngine::State::kIdle);
}

TEST_F(JtagEngineTest, ErrorNamesTheLineAfterTheLastRecordSent) {
  Play({"ENDIR IDLE;", "// comment", "TRST OFF;", "SIR 8 TDI (ff);", "HDR 0;", "SIR 8 TDI (01);"},
       {".", "."});
  EXPECT_EQ(owner_.errors, Texts{"Error in Effect file line : 5"});
  EXPECT_EQ(owner_.sent.back(), ":01000862FF96\r\n");
  EXPECT_EQ(owner_.progress_steps, 2);
}

TEST_F(JtagEngineTest, FileOfSkippedLinesSendsTheEndRecordAfterThePause) {
  Play({"// only", "TRST OFF;", "  // comments"}, {"."});
  EXPECT_EQ(owner_.sent, (Texts{"P8", kEnd}));
  EXPECT_EQ(owner_.max_progress, 0);
  EXPECT_EQ(owner_.progress_steps, 0);
  EXPECT_TRUE(owner_.errors.empty());
  EXPECT_FALSE(engine_.Busy());
}

TEST_F(JtagEngineTest, StatementWithoutSemicolonIsQuietlyPassed) {
  // The scan runs to the end of its line: nothing is sent for it, and the next line reads alone.
  Play({"SDR 16 TDI (1234)", "ENDIR IDLE;"}, {".", "."});
  EXPECT_EQ(owner_.sent, (Texts{"P8", ":0100000601F8\r\n", kEnd}));
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(JtagEngineTest, TdoDataWithEscapes) {
  // ESC ESC stands for the byte 1B; 0x05 + 0x1B = 0x20 is the device's sum.
  Play({"SDR 16 TDI (1234) TDO (1B05);"}, {kEsc + ".", "05" + kEsc + kEsc + "20" + kEsc + ".", "."});
  EXPECT_EQ(owner_.sent, (Texts{"P8", ":010010730676\r\n", "341246", ".", kEnd}));
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(JtagEngineTest, WrongTdoSumIsAnsweredWithR) {
  Play({"SDR 16 TDI (1234) TDO (ABCD);"}, {kEsc + ".", "CDAB77" + kEsc + ".", "CDAB78" + kEsc + ".", "."});
  EXPECT_EQ(owner_.sent, (Texts{"P8", ":010010730676\r\n", "341246", "R", ".", kEnd}));
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(JtagEngineTest, CapturedDataComparedUnderTheMask) {
  struct Case {
    std::string mask;
    std::string data;  // captured data with its sum
    bool ok;
  };
  const Case cases[] = {
      {"FF0F", "1DABC8", true},    // differs from CDAB only under a 0 digit of the mask
      {"FF0F", "CEAB79", false},   // differs under an F digit
      {"000F0F", "1DABC8", true},  // written longer: cut to the scan's bytes, then applied
      {"", "CDAB78", true},
      // ESC '0' stands for the byte 00, which only the sum (CD + 00) checks under this mask.
      {"00FF", "CD" + kEsc + "0CD", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mask + " " + k.data);
    JtagEngine e;
    e.SetFolder(Dir());
    e.SetFiles(&files_);
    e.SetUpdateAllowed(true);
    ScriptedOwner o(e);
    o.ms_per_step = 100;
    const std::string mask = k.mask.empty() ? "" : " MASK (" + k.mask + ")";
    WriteFile("m.svf", "SDR 16 TDI (1234) TDO (ABCD)" + mask + ";\n");
    for (const std::string& r : Texts{".", kEsc + ".", k.data + kEsc + ".", "."}) o.Reply(r);
    ASSERT_TRUE(o.Offer("P8 m.svf"));
    o.RunUntilIdle(50);
    EXPECT_EQ(o.errors, k.ok ? Texts{} : Texts{"Error while executing Effect file line : 1"});
    EXPECT_EQ(o.sent[3], ".");  // the data's sum was right in every case
  }
}

TEST_F(JtagEngineTest, RepeatedLongScanSendsItsTdiAgain) {
  Play({"SDR 16 TDI (1234);"}, {"R", kEsc + ".", ".", "."});
  const std::string record = ":010010630686\r\n";
  EXPECT_EQ(owner_.sent, (Texts{"P8", record, record, "341246", kEnd}));
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(JtagEngineTest, RepeatLimitCountsTheWholeFile) {
  const Texts lines = {"ENDIR IDLE;", "ENDDR DRPAUSE;", "STATE RESET IDLE;"};
  const Texts records = {":0100000601F8\r\n", ":0100000706F2\r\n", ":020000050001F8\r\n"};
  struct Case {
    std::vector<int> quotas;  // 'R' answers to each record
    bool ok;
  };
  const Case cases[] = {{{100, 100, 100}, true}, {{100, 100, 101}, false}, {{0, 301, 0}, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.quotas));
    JtagEngine e;
    e.SetFolder(Dir());
    e.SetFiles(&files_);
    e.SetUpdateAllowed(true);
    ScriptedOwner o(e);
    o.ms_per_step = 100;
    WriteFile("r.svf", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
    std::map<std::string, int> left;
    for (size_t i = 0; i < records.size(); ++i) left[records[i]] = k.quotas[i];
    o.responder = [&](const std::string& sent) -> std::string {
      auto it = left.find(sent);
      if (it != left.end() && it->second > 0) {
        --it->second;
        return "R";
      }
      return ".";
    };
    ASSERT_TRUE(o.Offer("P8 r.svf"));
    EXPECT_LT(o.RunUntilIdle(5000), 5000);
    EXPECT_EQ(o.errors, k.ok ? Texts{} : Texts{"Too Many Transmission Error !!!"});
    if (k.ok) {
      EXPECT_EQ(o.sent.size(), 1u + 303u + 1u);
    }
  }
}

TEST_F(JtagEngineTest, PlayStoppedHalfWayLeavesTheFileToTheNextPlay) {
  WriteFile("a.svf", "ENDIR IDLE;\nENDDR DRPAUSE;\n");
  WriteFile("b.svf", "STATE RESET IDLE;\n");
  owner_.Reply(".");
  owner_.Reply(".");
  ASSERT_TRUE(owner_.Offer("P8 a.svf"));
  for (int i = 0; i < 20 && engine_.CurrentState() != JtagEngine::State::kPlay; ++i) owner_.Step();
  ASSERT_EQ(engine_.CurrentState(), JtagEngine::State::kPlay);
  engine_.Reset();
  owner_.busy = false;
  EXPECT_TRUE(engine_.EffectFile() != nullptr);
  // The next play starts its own file from its first line.
  owner_.sent.clear();
  owner_.raw.clear();
  owner_.replies.clear();
  owner_.responder = [](const std::string&) { return "."; };
  engine_.SetUpdateAllowed(true);
  ASSERT_TRUE(owner_.Offer("P8 b.svf"));
  EXPECT_LT(owner_.RunUntilIdle(50), 50);
  EXPECT_EQ(owner_.sent, (Texts{"P8", ":020000050001F8\r\n", kEnd}));
  EXPECT_FALSE(engine_.EffectFile() != nullptr);
}

TEST_F(JtagEngineTest, FindResponseLooksAnywhereInTheInput) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"ABC", ""}, {"12X.", "X"}, {"CDAB78\x1B.", "."}, {"zzR", "R"},
  };
  for (const auto& [input, want] : cases) {
    engine_.SetInput(input);
    EXPECT_EQ(engine_.FindResponse(), want) << input;
  }
}

// The real programming file of a CPLD, played against a device that captures exactly the expected
// TDO: every record, TDI text and TDO check of the file goes through.
TEST_F(JtagEngineTest, PlaysARealFile) {
  engine_.SetFolder(std::string(ORBEX_FIXTURES_DIR) + "/svf/");
  KeepFixture(engine_.Folder() + "hackrf_xc2c64a_default_ise14_7.subset.svf");
  int tdi_texts = 0, tdo_checks = 0;
  owner_.responder = [&](const std::string& sent) -> std::string {
    if (sent == "P8" || sent == "." || sent == kEnd) return ".";
    const SvfScan& scan = engine_.Scan();
    const bool record = sent.ends_with("\r\n");
    if (record && scan.long_data) return kEsc + ".";
    if (!record) ++tdi_texts;
    if (!(scan.scan_type & kSvfScanHasTdo)) return ".";
    ++tdo_checks;
    std::string data = scan.tdo;
    AppendHexSum(data);
    return data + kEsc + ".";
  };
  ASSERT_TRUE(owner_.Offer("P8 hackrf_xc2c64a_default_ise14_7.subset.svf"));
  EXPECT_LT(owner_.RunUntilIdle(100000), 100000);
  EXPECT_TRUE(owner_.errors.empty()) << owner_.errors.front();
  EXPECT_EQ(owner_.max_progress, 1718);
  EXPECT_EQ(owner_.progress_steps, 1718);
  EXPECT_EQ(owner_.sent.back(), kEnd);
  EXPECT_GT(tdi_texts, 0);
  EXPECT_GT(tdo_checks, 0);
}

}  // namespace
}  // namespace orbex
