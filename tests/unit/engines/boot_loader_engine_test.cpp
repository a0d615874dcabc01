#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engines/BootLoaderEngine.h"
#include "engines/EngineTexts.h"
#include "hex/TextLines.h"
#include "support/ScratchDir.h"
#include "support/ScriptedOwner.h"

namespace orbex {
namespace {

using Texts = std::vector<std::string>;

// A boot loader engine working in a folder of its own, as a card folder.
class BootLoaderEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.SetFolder(dir_.Folder());
    engine_.SetFiles(&files_);
  }
  // The file as the package holds it for the engines.
  void WriteFile(const std::string& name, const std::string& bytes) {
    files_.Add(dir_.Folder() + name, bytes, LineRule::kText);
  }
  // A fixture file read into the package at its own path.
  void KeepFixture(const std::string& path) { files_.Add(path, *hex::ReadFileBytes(path), LineRule::kText); }

  BootLoaderEngine engine_;
  ScriptedOwner owner_{engine_};
  PackageFiles files_;
  test::ScratchDir dir_{"boot_" +
                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// Three records, CR LF; the middle one lands in the boot area.
const Texts kLines = {":0100000011EE", ":02400000ABCD46", ":00000001FF"};
const std::string kFile = kLines[0] + "\r\n" + kLines[1] + "\r\n" + kLines[2] + "\r\n";
// 0xAB + 0xCD + 0x1FFE bytes of 0xFF over 0x4000..0x5FFF, modulo 0x10000: 0xDF7A.
const std::string kComputedVerify = ":0200000CDF7A99\r\n";

// A device that accepts everything: "PB" is answered by its acceptance and the erase's end.
std::string AcceptAll(const std::string& sent) { return sent == "PB" ? ".." : "."; }

TEST_F(BootLoaderEngineTest, ClaimsSynAndPbOnly) {
  struct Case {
    std::string line;
    bool claimed;
  };
  const Case cases[] = {
      {"SYN", true},          {"SYNC", true}, {"PB file.hex", true}, {"P B file.hex", true}, {"P\tBx", true},
      {"P3 file.hex", false}, {"P", false},   {"Syn", false},        {"pb file.hex", false}, {"RS", false},
  };
  for (const Case& k : cases) {
    BootLoaderEngine e;
    ScriptedOwner o(e);
    EXPECT_EQ(o.Offer(k.line), k.claimed) << k.line;
    EXPECT_TRUE(o.sent.empty()) << k.line;
  }
}

// Only records go out: a line that is not one fails the instruction before a byte is sent.
TEST_F(BootLoaderEngineTest, RefusesLinesThatAreNotRecords) {
  WriteFile("text.hex", ":00000001FF\r\nhello\r\n");
  engine_.SetUpdateAllowed(true);
  ASSERT_TRUE(owner_.Offer("PB text.hex"));
  owner_.RunUntilIdle(10);
  EXPECT_EQ(owner_.errors, Texts{"Not an Intel HEX record : text.hex line 2"});
  EXPECT_TRUE(owner_.sent.empty());
}

TEST_F(BootLoaderEngineTest, SynHandshakeReportsChecksumAndDeviceId) {
  owner_.Reply(".");           // to "%"
  owner_.Reply(".1FFFAAAA.");  // to "32": accepted, then the identity
  ASSERT_TRUE(owner_.Offer("SYN"));
  EXPECT_LT(owner_.RunUntilIdle(50), 50);
  EXPECT_EQ(owner_.sent, (Texts{"%", "32"}));
  EXPECT_EQ(owner_.infos, (Texts{"Verify Device Type", "Boot Checksum : BFFF", "Device ID : AAAA"}));
  EXPECT_EQ(owner_.device_ids, std::vector<int32_t>{0xAAAA});
  EXPECT_TRUE(engine_.UpdateAllowed());
  EXPECT_TRUE(owner_.errors.empty());
  EXPECT_EQ(owner_.raw, "");
}

TEST_F(BootLoaderEngineTest, IdentityIsShownAsReceived) {
  // The checksum is shown less 0x6000; lower case reads as 0 for the ID but is shown as it came.
  owner_.Reply(".");
  owner_.Reply(".5000ab12.");
  ASSERT_TRUE(owner_.Offer("SYN"));
  owner_.RunUntilIdle(50);
  EXPECT_EQ(owner_.infos, (Texts{"Verify Device Type", "Boot Checksum : F000", "Device ID : ab12"}));
  EXPECT_EQ(owner_.device_ids, std::vector<int32_t>{0x0012});
}

TEST_F(BootLoaderEngineTest, IdentityWhoseDotIsNotNinthIsNeverTaken) {
  for (const char* answer : {"1FFFAAA.", "1FFFAAAAB.", ".1FFFAAAA."}) {
    BootLoaderEngine e;
    ScriptedOwner o(e);
    o.Reply(".");
    o.Reply(std::string(".") + answer);
    ASSERT_TRUE(o.Offer("SYN"));
    EXPECT_EQ(o.RunUntilIdle(100), 100) << answer;
    EXPECT_TRUE(o.device_ids.empty()) << answer;
  }
}

TEST_F(BootLoaderEngineTest, SyncIsResentEverySecondStepUntilADotComes) {
  ASSERT_TRUE(owner_.Offer("SYN"));
  for (int i = 0; i < 5; ++i) owner_.Step();
  EXPECT_EQ(owner_.sent, (Texts{"%", "%", "%"}));  // waiting for the answer to the third

  // One stray character is dropped and "%" goes out again two steps later.
  owner_.Device("z");
  owner_.Step();
  EXPECT_EQ(owner_.raw, "");
  owner_.Step();
  EXPECT_EQ(owner_.sent.size(), 3u);
  owner_.Step();
  EXPECT_EQ(owner_.sent.size(), 4u);
  EXPECT_TRUE(owner_.infos.empty());

  // Noise ahead of the "." is drained with it; the type follows at the next step.
  owner_.Device("ab.");
  owner_.Step();
  EXPECT_EQ(owner_.raw, "");
  EXPECT_EQ(owner_.infos, Texts{"Verify Device Type"});
  owner_.Step();
  EXPECT_EQ(owner_.sent.back(), "32");
}

TEST_F(BootLoaderEngineTest, DeviceTypesAreTriedInOrder) {
  owner_.Reply(".");
  owner_.Reply("X");
  owner_.Reply("X");
  owner_.Reply(".");
  ASSERT_TRUE(owner_.Offer("SYN"));
  owner_.Step();
  for (int i = 0; i < 10; ++i) owner_.Step();
  EXPECT_EQ(owner_.sent, (Texts{"%", "32", "33", "40"}));
  EXPECT_TRUE(engine_.Busy());  // waiting for the identity
  EXPECT_TRUE(owner_.errors.empty());
}

TEST_F(BootLoaderEngineTest, ThreeRefusedTypesFail) {
  for (const char* r : {".", "X", "X", "X"}) owner_.Reply(r);
  ASSERT_TRUE(owner_.Offer("SYN"));
  owner_.RunUntilIdle(50);
  EXPECT_EQ(owner_.sent, (Texts{"%", "32", "33", "40"}));
  EXPECT_EQ(owner_.errors, Texts{"Bad type of device !!!"});
  EXPECT_EQ(engine_.CurrentState(), BootLoaderEngine::State::kFailed);
}

TEST_F(BootLoaderEngineTest, UploadSendsLineZeroTwiceThenTheComputedVerifyRecord) {
  WriteFile("boot.hex", kFile);
  owner_.responder = AcceptAll;
  ASSERT_TRUE(owner_.Offer("PB boot.hex"));
  EXPECT_LT(owner_.RunUntilIdle(50), 50);
  const Texts want = {
      "PB", kLines[0] + "\r\n", kLines[0] + "\r\n", kLines[1] + "\r\n", kLines[2] + "\r\n", kComputedVerify};
  EXPECT_EQ(owner_.sent, want);
  EXPECT_EQ(owner_.infos, (Texts{"Erase Extended Boot", "Upload Extended Boot", "Verify Checksum"}));
  EXPECT_EQ(owner_.max_progress, 5);
  EXPECT_EQ(owner_.progress_steps, 5);
  EXPECT_TRUE(owner_.errors.empty());
  EXPECT_FALSE(engine_.Busy());
  EXPECT_EQ(engine_.CurrentState(), BootLoaderEngine::State::kIdle);
}

TEST_F(BootLoaderEngineTest, ChecksumTextAndBlanksInTheInstruction) {
  WriteFile("boot.hex", kFile);
  owner_.responder = AcceptAll;
  ASSERT_TRUE(owner_.Offer("P B  boot.hex   1234"));
  owner_.RunUntilIdle(50);
  ASSERT_EQ(owner_.sent.size(), 6u);
  EXPECT_EQ(owner_.sent.back(), ":0200000C1234AC\r\n");
}

TEST_F(BootLoaderEngineTest, VerifyRecordOfARealBootImage) {
  engine_.SetFolder(std::string(ORBEX_FIXTURES_DIR) + "/hex/");
  KeepFixture(engine_.Folder() + "synthetic_boot_area.hex");
  owner_.responder = AcceptAll;
  ASSERT_TRUE(owner_.Offer("PB synthetic_boot_area.hex"));
  owner_.RunUntilIdle(2000);
  ASSERT_TRUE(owner_.errors.empty());
  // The fixture's boot area sums to F899 (SUMS).
  EXPECT_EQ(owner_.sent.back(), ":0200000CF89961\r\n");
  EXPECT_EQ(owner_.sent.size(), 1u + 515u + 1u + 1u);
  EXPECT_EQ(owner_.progress_steps, 517);
}

TEST_F(BootLoaderEngineTest, MissingFileFailsWithItsPathAndSendsNothing) {
  struct Case {
    std::string line, tail;
  };
  const Case cases[] = {
      {"PB missing.hex", "missing.hex"},
      {"PB missing.hex  12AB", "missing.hex  12AB"},
      {"PB", ""},  // the folder itself is tried
  };
  for (const Case& k : cases) {
    BootLoaderEngine e;
    e.SetFolder(engine_.Folder());
    e.SetFiles(&files_);
    ScriptedOwner o(e);
    ASSERT_TRUE(o.Offer(k.line));
    o.RunUntilIdle(10);
    EXPECT_EQ(o.errors, Texts{engine_.Folder() + k.tail + " File not found !!!"}) << k.line;
    EXPECT_TRUE(o.sent.empty()) << k.line;
    EXPECT_EQ(o.log, (Texts{"busy 1", "busy 0", "error " + o.errors[0]})) << k.line;
  }
}

TEST_F(BootLoaderEngineTest, RefusalsAndFailures) {
  WriteFile("boot.hex", kFile);
  WriteFile("empty.hex", "");
  struct Case {
    std::string line;
    Texts replies;  // one per send
    std::string error;
    int progress_steps;
  };
  const Case cases[] = {
      {"PB boot.hex", {"I"}, "Instruction unknown", 0},
      {"PB boot.hex", {".X"}, "Error while erasing !!!", 0},
      {"PB empty.hex", {".."}, "Boot File Empty !!!", 1},
      {"PB boot.hex", {"..", ".", "X"}, "Error while writing!!!", 2},
      {"PB boot.hex", {"..", ".", ".", ".", ".", "X"}, "Checksum Error", 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line + " answered " + ::testing::PrintToString(k.replies));
    BootLoaderEngine e;
    e.SetFolder(engine_.Folder());
    e.SetFiles(&files_);
    ScriptedOwner o(e);
    for (const std::string& r : k.replies) o.Reply(r);
    ASSERT_TRUE(o.Offer(k.line));
    EXPECT_LT(o.RunUntilIdle(50), 50);
    EXPECT_EQ(o.errors, Texts{k.error});
    EXPECT_EQ(o.progress_steps, k.progress_steps);
    EXPECT_EQ(o.log.back(), "error " + k.error);
    EXPECT_EQ(o.log[o.log.size() - 2], "busy 0");
    EXPECT_EQ(o.raw, "");
    EXPECT_EQ(e.CurrentState(), BootLoaderEngine::State::kFailed);
    // Failed until reset: its own instructions are declined.
    EXPECT_FALSE(o.Offer("SYN"));
    e.Reset();
    EXPECT_TRUE(o.Offer("SYN"));
  }
}

TEST_F(BootLoaderEngineTest, OrderOfConsumeAndErrorOnRefusals) {
  WriteFile("boot.hex", kFile);
  struct Case {
    Texts replies;
    Texts last_events;  // "input ..." is the buffer handed back to the owner
  };
  const Case cases[] = {
      // A refused line is reported before its "X" is consumed.
      {{"..", ".", "X"}, {"busy 0", "error Error while writing!!!", "input "}},
      {{"..", ".", ".", ".", ".", "X"}, {"input ", "busy 0", "error Checksum Error"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.replies));
    BootLoaderEngine e;
    e.SetFolder(engine_.Folder());
    e.SetFiles(&files_);
    ScriptedOwner o(e);
    o.log_input = true;
    for (const std::string& r : k.replies) o.Reply(r);
    ASSERT_TRUE(o.Offer("PB boot.hex"));
    o.RunUntilIdle(50);
    ASSERT_GE(o.log.size(), 3u);
    EXPECT_EQ(Texts(o.log.end() - 3, o.log.end()), k.last_events);
  }
}

TEST_F(BootLoaderEngineTest, RetransmissionRequestResendsTheLastLine) {
  WriteFile("boot.hex", kFile);
  // "R" right after the erase acknowledgement resends line 0; later ones the line last sent.
  for (const char* r : {"..", "R", ".", ".", "R", ".", ".", "."}) owner_.Reply(r);
  ASSERT_TRUE(owner_.Offer("PB boot.hex"));
  owner_.RunUntilIdle(50);
  const std::string l0 = kLines[0] + "\r\n", l1 = kLines[1] + "\r\n", l2 = kLines[2] + "\r\n";
  EXPECT_EQ(owner_.sent, (Texts{"PB", l0, l0, l0, l1, l1, l2, kComputedVerify}));
  EXPECT_TRUE(owner_.errors.empty());
  EXPECT_EQ(owner_.progress_steps, 5);
}

TEST_F(BootLoaderEngineTest, RetransmissionLimitIsSharedByUploadAndVerify) {
  WriteFile("boot.hex", kFile);
  struct Case {
    int upload_r, verify_r;
    bool ok;
  };
  const Case cases[] = {{300, 0, true},  {301, 0, false}, {299, 1, true},
                        {300, 1, false}, {0, 300, true},  {0, 301, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.upload_r) + " R in the upload, " + std::to_string(k.verify_r) +
                 " R to the verify record");
    BootLoaderEngine e;
    e.SetFolder(engine_.Folder());
    e.SetFiles(&files_);
    ScriptedOwner o(e);
    int upload_left = k.upload_r, verify_left = k.verify_r;
    o.responder = [&](const std::string& sent) -> std::string {
      if (sent == "PB") return "..";
      const bool verify = sent.starts_with(":0200000C");
      int& left = verify ? verify_left : upload_left;
      if (left > 0) {
        --left;
        return "R";
      }
      return ".";
    };
    ASSERT_TRUE(o.Offer("PB boot.hex"));
    EXPECT_LT(o.RunUntilIdle(5000), 5000);
    EXPECT_EQ(o.errors, k.ok ? Texts{} : Texts{"Too Many Transmission Error !!!"});
    if (k.ok) {
      // Every "R" to the verify record rebuilds it and reports the verify again.
      EXPECT_EQ(std::count(o.sent.begin(), o.sent.end(), kComputedVerify), k.verify_r + 1);
      EXPECT_EQ(std::count(o.infos.begin(), o.infos.end(), "Verify Checksum"), k.verify_r + 1);
    }
  }
}

TEST_F(BootLoaderEngineTest, ResetEmptiesTheUploadAndKeepsTheFolder) {
  WriteFile("boot.hex", kFile);
  owner_.Reply(".");
  ASSERT_TRUE(owner_.Offer("PB boot.hex"));
  owner_.Step();
  owner_.Step();
  ASSERT_TRUE(engine_.Busy());
  engine_.Reset();
  EXPECT_FALSE(engine_.Busy());
  EXPECT_EQ(engine_.CurrentState(), BootLoaderEngine::State::kIdle);
  EXPECT_EQ(engine_.Folder(), dir_.Folder());
  // A fresh upload starts from line 0 with a fresh count.
  owner_.sent.clear();
  owner_.raw.clear();
  owner_.responder = AcceptAll;
  ASSERT_TRUE(owner_.Offer("PB boot.hex"));
  owner_.RunUntilIdle(50);
  EXPECT_EQ(owner_.sent.size(), 6u);
  EXPECT_EQ(owner_.sent[1], kLines[0] + "\r\n");
}

}  // namespace
}  // namespace orbex
