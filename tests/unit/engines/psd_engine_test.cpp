/*
 * Plays programming, identification and the "F" command of the PSD engine against scripted
 * answers. Programming keeps a fixed order: the "P" command, the erase, the upload with its first
 * line sent twice, then one record carrying a sum to verify. The engine finds its file in a
 * package that the fixture fills before each test, and it programs only after it has been given a
 * folder, the package and permission to update. An "R" from the device asks for a repeat, and an
 * engine that failed declines offers until it is reset.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engines/EngineTexts.h"
#include "engines/PsdEngine.h"
#include "hex/TextLines.h"
#include "support/ScratchDir.h"
#include "support/ScriptedOwner.h"

namespace orbex {
namespace {

using Texts = std::vector<std::string>;

// A PSD engine working in a folder of its own, as a card folder, with a device ID received.
class PsdEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("bank.hex", kFile);
    // Present but without content, which leads to another error than a missing file does.
    WriteFile("empty.hex", "");
  }
  // The file as the package holds it for the engines.
  void WriteFile(const std::string& name, const std::string& bytes) {
    // The key is the full path, so it must match the engine's folder followed by the name in the
    // instruction.
    files_.Add(dir_.Folder() + name, bytes, LineRule::kText);
  }
  // A fixture file read into the package at its own path.
  void KeepFixture(const std::string& path) { files_.Add(path, *hex::ReadFileBytes(path), LineRule::kText); }
  std::string Dir() const { return dir_.Folder(); }
  // An engine of this folder with its owner, allowed to program.
  void Prepare(PsdEngine& e) const {
    e.SetFolder(Dir());
    e.SetFiles(&files_);
    // Reset takes this permission back but keeps the folder, so an engine that was reset needs it
    // again before it can program.
    e.SetUpdateAllowed(true);
  }

  // Intel HEX records: the byte 11 at address 0000, the bytes AB and CD at 8000, and the end
  // record. With data in both halves, the sum over the lower 32 KB differs from the one over the
  // upper.
  static inline const Texts kLines = {":0100000011EE", ":02800000ABCD06", ":00000001FF"};
  static inline const std::string kFile = kLines[0] + "\r\n" + kLines[1] + "\r\n" + kLines[2] + "\r\n";
  // Banks 1 to 7: 0xAB + 0xCD + 0x7FFE bytes of 0xFF over 0x8000..0xFFFF = 0x7F7A.
  static inline const std::string kUpperVerify = ":0200000C7F7AF9\r\n";

  PackageFiles files_;
  test::ScratchDir dir_{"psd_" +
                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// A device that accepts everything: "P" n is answered by its acceptance and the erase's end.
std::string AcceptAll(const std::string& sent) { return sent.size() == 2 && sent[0] == 'P' ? ".." : "."; }

TEST_F(PsdEngineTest, ClaimsLetterAndBankDigit) {
  struct Case {
    std::string line;
    bool claimed;
  };
  // Blanks and tabs may stand between the letter and the digit, and the name may follow the digit
  // directly. A digit past 7, or a "B" in its place, leaves the line to others.
  const Case cases[] = {
      {"P3 bank.hex", true}, {"P 3 bank.hex", true}, {"P3bank.hex", true},   {"P0", true},
      {"P7 x", true},        {"D3", true},           {"D 0", true},          {"F5", true},
      {"F\t7", true},        {"P8 file.hex", false}, {"PB file.hex", false}, {"D8", false},
      {"F9", false},         {"p3 x", false},        {"P", false},           {"X3", false},
      {"SYN", false},
  };
  for (const Case& k : cases) {
    PsdEngine e;
    ScriptedOwner o(e);
    EXPECT_EQ(o.Offer(k.line), k.claimed) << k.line;
    EXPECT_TRUE(o.sent.empty()) << k.line;  // nothing goes out in the offering step
  }
}

TEST_F(PsdEngineTest, ProgramUploadsLineZeroTwiceThenVerifies) {
  PsdEngine e;
  Prepare(e);
  ScriptedOwner o(e);
  o.responder = AcceptAll;
  ASSERT_TRUE(o.Offer("P 3 bank.hex"));
  EXPECT_LT(o.RunUntilIdle(50), 50);
  const std::string l0 = kLines[0] + "\r\n", l1 = kLines[1] + "\r\n", l2 = kLines[2] + "\r\n";
  // The blank in "P 3" is not sent. Each line goes out with CR LF, and the next one waits for the
  // answer to the one before.
  EXPECT_EQ(o.sent, (Texts{"P3", l0, l0, l1, l2, kUpperVerify}));
  EXPECT_EQ(o.infos, (Texts{"Erase Bank3", "Upload Bank3", "Verify Bank3"}));
  EXPECT_EQ(o.max_progress, 4);
  EXPECT_EQ(o.progress_steps, 4);
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.raw, "");
  EXPECT_FALSE(e.Busy());
  EXPECT_EQ(e.CurrentState(), PsdEngine::State::kIdle);
  EXPECT_EQ(o.log.back(), "busy 0");
}

TEST_F(PsdEngineTest, VerifyRangeDependsOnTheBank) {
  // The fixture sums to 8000 over 0x0000..0x7FFF and to 1007 over 0x8000..0xFFFF (SUMS).
  const std::string dir = std::string(ORBEX_FIXTURES_DIR) + "/hex/";
  KeepFixture(dir + "synthetic_upper_bank_edges.hex");
  const auto lines = hex::ReadTextLines(dir + "synthetic_upper_bank_edges.hex");
  ASSERT_TRUE(lines);
  // The four digits after "0C" are the sum: bank 0 is checked over the lower half, 8000, and banks
  // 1 and 7 over the upper half, 1007. The last two digits bring the bytes of the record to zero:
  // 02 + 0C + 80 + 00 = 8E, and 8E + 72 = 100, of which the low byte is 00.
  const std::pair<std::string, std::string> cases[] = {
      {"P0 synthetic_upper_bank_edges.hex", ":0200000C800072\r\n"},
      {"P1 synthetic_upper_bank_edges.hex", ":0200000C1007DB\r\n"},
      {"P7 synthetic_upper_bank_edges.hex", ":0200000C1007DB\r\n"},
  };
  for (const auto& [line, verify] : cases) {
    PsdEngine e;
    // Prepare would set the scratch folder, so the same three calls are made here with the folder
    // under which the fixture was added.
    e.SetFolder(dir);
    e.SetFiles(&files_);
    e.SetUpdateAllowed(true);
    ScriptedOwner o(e);
    o.responder = AcceptAll;
    ASSERT_TRUE(o.Offer(line));
    o.RunUntilIdle(5000);
    ASSERT_TRUE(o.errors.empty()) << line;
    EXPECT_EQ(o.sent.size(), lines->size() + 3) << line;  // command, n + 1 lines, verify
    EXPECT_EQ(o.sent.back(), verify) << line;
    EXPECT_EQ(o.progress_steps, static_cast<int>(lines->size()) + 1) << line;
  }
}

TEST_F(PsdEngineTest, FileNameIsTheWholeRestTrimmed) {
  WriteFile("my bank.hex", kFile);
  PsdEngine e;
  Prepare(e);
  ScriptedOwner o(e);
  o.responder = AcceptAll;
  // Only the outer blanks are cut. Were the name to end at the inner blank, the engine would look
  // for "my" and fail.
  ASSERT_TRUE(o.Offer("P 2  my bank.hex  "));
  o.RunUntilIdle(50);
  EXPECT_TRUE(o.errors.empty());
  EXPECT_EQ(o.sent.front(), "P2");
  EXPECT_EQ(o.sent.back(), kUpperVerify);
}

TEST_F(PsdEngineTest, MissingFileFailsWithItsPathAndSendsNothing) {
  // Without a name the path is the folder alone, which fails as a missing file like any other.
  const std::pair<std::string, std::string> cases[] = {{"P3 missing.hex", "missing.hex"}, {"P3", ""}};
  for (const auto& [line, name] : cases) {
    PsdEngine e;
    Prepare(e);
    ScriptedOwner o(e);
    ASSERT_TRUE(o.Offer(line));
    o.RunUntilIdle(10);
    EXPECT_EQ(o.errors, Texts{Dir() + name + " File not found !!!"}) << line;
    // The file is looked up before "P3" goes out, so a wrong name never costs the bank its
    // contents.
    EXPECT_TRUE(o.sent.empty()) << line;
    EXPECT_EQ(e.CurrentState(), PsdEngine::State::kFailed);
  }
}

TEST_F(PsdEngineTest, ProgramWithoutDeviceIdIsRefused) {
  PsdEngine e;
  e.SetFolder(Dir());
  e.SetFiles(&files_);
  // Only the permission is left out; the folder and the file are in place, so nothing else can
  // cause the refusal.
  ScriptedOwner o(e);
  ASSERT_TRUE(o.Offer("P3 bank.hex"));
  o.Step();
  EXPECT_EQ(o.errors, Texts{"Update Not Allowed !!!"});
  EXPECT_TRUE(o.sent.empty());
  EXPECT_FALSE(e.Busy());
  // Not failed: one more step only finishes the instruction, clearing busy once more.
  EXPECT_EQ(e.CurrentState(), PsdEngine::State::kFinish);
  e.Step();
  EXPECT_EQ(e.CurrentState(), PsdEngine::State::kIdle);
  EXPECT_EQ(o.log, (Texts{"busy 1", "busy 0", "error Update Not Allowed !!!", "busy 0"}));
}

TEST_F(PsdEngineTest, RefusalsAndFailures) {
  struct Case {
    std::string line;
    Texts replies;  // one per send
    std::string error;
    int progress_steps;
  };
  const Case cases[] = {
      {"P3 bank.hex", {"I"}, "Instruction unknown", 0},
      {"P3 bank.hex", {".X"}, "Error while erasing !!!", 0},
      {"P3 empty.hex", {".."}, "Keyb File Empty !!!", 0},
      {"P3 bank.hex", {"..", ".", "X"}, "Error while writing!!!", 1},
      {"P3 bank.hex", {"..", ".", ".", ".", ".", "X"}, "Checksum Error", 4},
      {"D3", {"I"}, "Instruction unknown", 0},
      {"F3", {"I"}, "Instruction unknown", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line + " answered " + ::testing::PrintToString(k.replies));
    PsdEngine e;
    Prepare(e);
    ScriptedOwner o(e);
    for (const std::string& r : k.replies) o.Reply(r);
    ASSERT_TRUE(o.Offer(k.line));
    EXPECT_LT(o.RunUntilIdle(50), 50);
    EXPECT_EQ(o.errors, Texts{k.error});
    EXPECT_EQ(o.progress_steps, k.progress_steps);
    // Busy is cleared before the error is reported.
    ASSERT_GE(o.log.size(), 2u);
    // The error is thus the very last event, and an owner that sees busy end must still be ready
    // for it.
    EXPECT_EQ(o.log[o.log.size() - 2], "busy 0");
    EXPECT_EQ(o.raw, "");
    EXPECT_EQ(e.CurrentState(), PsdEngine::State::kFailed);
    // Failed until reset: its own instructions are declined.
    EXPECT_FALSE(o.Offer("F3"));
    e.Reset();
    EXPECT_TRUE(o.Offer("F3"));
  }
}

TEST_F(PsdEngineTest, OrderOfConsumeAndErrorOnRefusals) {
  struct Case {
    Texts replies;
    Texts last_events;  // "input ..." is the buffer handed back to the owner
  };
  const Case cases[] = {
      // A refused line's "X" is consumed before the error is reported.
      {{"..", ".", "X"}, {"input ", "busy 0", "error Error while writing!!!"}},
      {{"..", ".", ".", ".", ".", "X"}, {"input ", "busy 0", "error Checksum Error"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.replies));
    PsdEngine e;
    Prepare(e);
    ScriptedOwner o(e);
    // Adds the "input" entries to the log; the tests that compare a whole log leave it off.
    o.log_input = true;
    for (const std::string& r : k.replies) o.Reply(r);
    ASSERT_TRUE(o.Offer("P3 bank.hex"));
    o.RunUntilIdle(50);
    ASSERT_GE(o.log.size(), 3u);
    // Nothing follows "input " because the "X" was the last character in the buffer.
    EXPECT_EQ(Texts(o.log.end() - 3, o.log.end()), k.last_events);
  }
}

TEST_F(PsdEngineTest, EmptyFileSetsTheProgressMaximumFirst) {
  PsdEngine e;
  Prepare(e);
  ScriptedOwner o(e);
  o.Reply("..");
  ASSERT_TRUE(o.Offer("P3 empty.hex"));
  o.RunUntilIdle(10);
  // An empty file is noticed only after the erase has been acknowledged, unlike a missing one,
  // which stops the engine before it sends anything. The maximum of 1 is zero lines plus one.
  EXPECT_EQ(o.log,
            (Texts{"busy 1", "send P3", "info Erase Bank3", "max 1", "busy 0", "error Keyb File Empty !!!"}));
}

TEST_F(PsdEngineTest, RetransmissionResendsTheLineLastSent) {
  PsdEngine e;
  Prepare(e);
  ScriptedOwner o(e);
  // "R" right after the erase acknowledgement resends line 0; later ones the line last sent.
  for (const char* r : {"..", "R", ".", ".", "R", ".", ".", "R", "."}) o.Reply(r);
  ASSERT_TRUE(o.Offer("P3 bank.hex"));
  o.RunUntilIdle(50);
  const std::string l0 = kLines[0] + "\r\n", l1 = kLines[1] + "\r\n", l2 = kLines[2] + "\r\n";
  EXPECT_EQ(o.sent, (Texts{"P3", l0, l0, l0, l1, l1, l2, kUpperVerify, kUpperVerify}));
  // A repeated verify record is announced again, while repeated lines are not.
  EXPECT_EQ(o.infos, (Texts{"Erase Bank3", "Upload Bank3", "Verify Bank3", "Verify Bank3"}));
  EXPECT_TRUE(o.errors.empty());
  // Repeats add no progress, so the count is the same as in a run without any "R".
  EXPECT_EQ(o.progress_steps, 4);
}

TEST_F(PsdEngineTest, RetransmissionLimitIsSharedByUploadAndVerify) {
  struct Case {
    int upload_r, verify_r;
    bool ok;
  };
  // 300 repeats are allowed for the whole instruction and the next one fails: 299 + 1 still
  // passes, 300 + 1 does not, however they are divided between upload and verify.
  const Case cases[] = {{300, 0, true}, {301, 0, false}, {299, 1, true}, {300, 1, false}, {0, 301, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.upload_r) + " R in the upload, " + std::to_string(k.verify_r) +
                 " R to the verify record");
    PsdEngine e;
    Prepare(e);
    ScriptedOwner o(e);
    int upload_left = k.upload_r, verify_left = k.verify_r;
    o.responder = [&](const std::string& sent) -> std::string {
      // The command gets both of its dots at once and stays out of the counting below.
      if (sent == "P3") return "..";
      int& left = sent == kUpperVerify ? verify_left : upload_left;
      if (left > 0) {
        --left;
        return "R";
      }
      return ".";
    };
    ASSERT_TRUE(o.Offer("P3 bank.hex"));
    EXPECT_LT(o.RunUntilIdle(5000), 5000);
    EXPECT_EQ(o.errors, k.ok ? Texts{} : Texts{"Too Many Transmission Error !!!"});
    EXPECT_EQ(e.CurrentState(), k.ok ? PsdEngine::State::kIdle : PsdEngine::State::kFailed);
  }
}

TEST_F(PsdEngineTest, IdentificationAndCommandF) {
  {
    PsdEngine e;  // neither needs a device ID
    ScriptedOwner o(e);
    o.Reply(".");
    ASSERT_TRUE(o.Offer("D3"));
    // The first step sends the command and the second reads its dot; only then is the extraction
    // announced.
    o.Step();
    o.Step();
    EXPECT_EQ(o.infos, Texts{"Extract MCU ID"});
    // The identification counts only when its "." is the third character.
    o.Device("1.");
    o.Step();
    o.Device("x");
    o.Step();
    EXPECT_EQ(o.infos.size(), 1u);
    EXPECT_TRUE(e.Busy());
    // Overwrites what the engine had left unread. Two characters and a dot make a whole
    // identification, and the dot is consumed without becoming part of the reported ID.
    o.raw = "Ab.";
    EXPECT_LT(o.RunUntilIdle(10), 10);
    EXPECT_EQ(o.sent, Texts{"D3"});
    EXPECT_EQ(o.infos, (Texts{"Extract MCU ID", "ID Number : Ab"}));
    EXPECT_EQ(o.raw, "");
    EXPECT_TRUE(o.errors.empty());
  }
  {
    PsdEngine e;
    ScriptedOwner o(e);
    o.Reply(".");
    ASSERT_TRUE(o.Offer("F5"));
    EXPECT_LT(o.RunUntilIdle(10), 10);
    EXPECT_EQ(o.sent, Texts{"F5"});
    EXPECT_TRUE(o.errors.empty());
    // Unlike "D", this command reports nothing: a single dot completes it.
    EXPECT_TRUE(o.infos.empty());
  }
}

TEST_F(PsdEngineTest, UnexpectedAnswerIsLeftInTheBuffer) {
  PsdEngine e;
  ScriptedOwner o(e);
  o.Reply("?.");
  ASSERT_TRUE(o.Offer("F5"));
  // All 20 steps are used up: an answer the engine does not know is neither an error nor an end.
  EXPECT_EQ(o.RunUntilIdle(20), 20);
  // The dot behind the "?" is not searched for, since only the front of the buffer is read as an
  // answer here.
  EXPECT_EQ(o.raw, "?.");
  EXPECT_TRUE(e.Busy());
}

}  // namespace
}  // namespace orbex
