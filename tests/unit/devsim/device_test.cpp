#include "device.h"

#include <gtest/gtest.h>

#include <random>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "wire.h"

using namespace orbex::devsim;

namespace {

const std::string kEscDot{kEsc, '.'};
constexpr std::string_view kToCommands = "?1yU254yU%32";  // what the updater sends up to the first command

std::string Answers(const std::vector<Reply>& replies) {
  std::string out;
  for (const Reply& r : replies) out += r.tx;
  return out;
}

std::string Feed(Device& d, std::string_view bytes) { return Answers(d.Feed(bytes)); }

std::unique_ptr<Device> InCommandPhase(DeviceConfig config = {}, FaultPlan faults = {}) {
  auto d = std::make_unique<Device>(std::move(config), std::move(faults));
  d->Feed(kToCommands);
  EXPECT_EQ(d->CurrentPhase(), Device::Phase::kCommand);
  return d;
}

std::vector<std::string> Fixture(const std::string& name) {
  auto lines = hex::ReadTextLines(std::string(ORBEX_FIXTURES_DIR) + "/hex/" + name);
  EXPECT_TRUE(lines) << name;
  return lines.value_or(std::vector<std::string>{});
}

// A data record of two bytes at 0x4000, as a line on the wire.
const std::string kLine = hex::BuildHexRecord(0x00, 0x4000, "0102") + "\r\n";

std::string VerifyRecord(uint16_t sum) { return hex::BuildHexRecord(0x0C, 0, hex::WordToHex(sum)) + "\r\n"; }

// Uploads lines the way the engines do (line 0 twice) and returns every answer.
std::string Upload(Device& d, const std::string& command, const std::vector<std::string>& lines) {
  std::string out = Feed(d, command);
  if (lines.empty()) return out;
  out += Feed(d, lines[0] + "\r\n");
  for (const std::string& line : lines) out += Feed(d, line + "\r\n");
  return out;
}

FaultPlan Rules(std::vector<std::string> texts, char answer) {
  std::vector<FaultRule> rules;
  for (const std::string& text : texts) {
    std::string error;
    rules.push_back(ParseFaultRule(text, answer, error).value());
  }
  return FaultPlan(rules, 0, 1, 0, 0);
}

}  // namespace

TEST(DevsimDevice, TextVariablePhase) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"?", "DEV32\r\n"},
      {"7?", "DEV32\r\n"},  // the device code is read-only
      {"4096@@", "ADBG4096\r\nADBG4096\r\n"},
      {"0>", "DDBG0\r\n"},
      {"1yU", "UPD1\r\n"},
      {"yU", "UPD0\r\n"},
      {"$#", "$\r\n#\r\n"},
      {"x?Z?", "DEV32\r\nDEV32\r\n"},  // anything else is ignored
      {"254yU%", "UPD254\r\n"},        // 254 without 1 first: still the normal firmware
  };
  for (const Case& c : cases) {
    Device d({});
    EXPECT_EQ(Feed(d, c.in), c.out) << c.in;
    EXPECT_TRUE(d.InVariablePhase()) << c.in;
  }
  DeviceConfig forty;
  forty.device_code = 40;
  Device d(forty);
  EXPECT_EQ(Feed(d, "?"), "DEV40\r\n");
  EXPECT_EQ(Feed(d, "1yU"), "UPD1\r\n");
  EXPECT_EQ(Feed(d, "254yU"), "UPD254\r\n");
  EXPECT_EQ(d.CurrentPhase(), Device::Phase::kBootSync);
  EXPECT_EQ(Feed(d, "?"), "");
}

TEST(DevsimDevice, BootLoaderHandshake) {
  Device d({});
  Feed(d, "?1yU254yU");
  // The engine repeats "%" until an answer arrives: on a slow line an answer to each repeat would
  // be read as the answer to the device type.
  EXPECT_EQ(Feed(d, "%%%"), ".");
  EXPECT_EQ(Feed(d, "33"), "X");
  EXPECT_EQ(Feed(d, "%%"), ".");  // after other input: a new handshake
  EXPECT_EQ(Feed(d, "40"), "X");
  // Accepted: "." then the boot checksum of the erased area (0xE000) plus 0x6000, the ID and ".".
  EXPECT_EQ(Feed(d, "32"), ".4000AAAA.");
  EXPECT_EQ(d.CurrentPhase(), Device::Phase::kCommand);

  DeviceConfig silent;
  silent.silent_until_sync = true;
  silent.device_id = 0x00AB;
  silent.device_code = 40;
  Device s(silent);
  EXPECT_EQ(Feed(s, "????"), "");
  EXPECT_EQ(Feed(s, "%32"), ".X");
  EXPECT_EQ(Feed(s, "40"), ".400000AB.");
  EXPECT_EQ(Feed(s, "FI?"), ".");  // finished: the boot loader waits for "%" again
}

TEST(DevsimDevice, CommandAnswers) {
  DeviceConfig config;
  config.present_cards = "02";
  config.psd_id = "7E";
  config.versions['3'] = "0A0B";
  config.unknown_commands = {"NP"};
  auto d = InCommandPhase(config);
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"RS", "."},      {"FY", "."}, {"F0", "."},    {"F8", "."},          {"NP", "I"},
      {"XX", "I"},      {"P9", "I"}, {"D9", "I"},    {"F9", "I"},          {"M0", "."},
      {"M2", "."},      {"M1", "X"}, {"D3", ".7E."}, {"D8", ".1B3E5C2A."}, {"T3", ".0A0B."},
      {"T1", ".FFFF."}, {"V1", "."}, {"0102", "."},  {"T1", ".0102."},     {"UV", "."},
      {"0100", "."},    {"OP", "."}, {"0000", "."},  {"\r\nRS", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(Feed(*d, c.in), c.out) << c.in;
  EXPECT_EQ(d->VersionsWritten(),
            (std::map<std::string, std::string>{{"V1", "0102"}, {"UV", "0100"}, {"OP", "0000"}}));
  EXPECT_EQ(Feed(*d, "FI"), ".");
  EXPECT_TRUE(d->InVariablePhase());
  EXPECT_EQ(Feed(*d, "?"), "DEV32\r\n");
}

TEST(DevsimDevice, BootUploadVerifiesTheBootArea) {
  const auto lines = Fixture("synthetic_boot_area.hex");
  auto d = InCommandPhase();
  const std::string answers = Upload(*d, "PB", lines);
  EXPECT_EQ(answers, ".." + std::string(lines.size() + 1, '.'));
  EXPECT_EQ(Feed(*d, VerifyRecord(hex::HexRangeChecksum(lines, 0x4000, 0x5FFF))), ".");
  EXPECT_EQ(d->BootImage(), hex::LoadHexImage(lines));
  EXPECT_TRUE(d->BootProgrammed());
  // The identity answer now carries the area's sum (0xF899) raised by 0x6000.
  EXPECT_EQ(Feed(*d, "%32"), "..5899AAAA.");

  EXPECT_EQ(Upload(*d, "PB", lines).substr(0, 2), "..");
  EXPECT_EQ(Feed(*d, VerifyRecord(0x1234)), "X");
  EXPECT_EQ(d->CurrentPhase(), Device::Phase::kCommand);
}

TEST(DevsimDevice, PsdBanksHaveTheirOwnImagesAndRanges) {
  const auto upper = Fixture("synthetic_upper_bank_edges.hex");
  const uint16_t upper_sum = hex::HexRangeChecksum(upper, 0x8000, 0xFFFF);
  auto d = InCommandPhase();
  Upload(*d, "P1", upper);
  EXPECT_EQ(Feed(*d, VerifyRecord(upper_sum)), ".");
  EXPECT_EQ(d->Bank(1), hex::LoadHexImage(upper));
  // Bank 0 is checked over 0x0000..0x7FFF, where this file sets nothing.
  Upload(*d, "P0", upper);
  EXPECT_EQ(Feed(*d, VerifyRecord(upper_sum)), "X");
  EXPECT_TRUE(d->BankProgrammed(0));
  EXPECT_FALSE(d->BankProgrammed(2));
  EXPECT_EQ(d->Bank(1), hex::LoadHexImage(upper));  // untouched by bank 0's upload
  EXPECT_FALSE(d->BootProgrammed());

  const auto low = Fixture("optiboot_atmega328.hex");
  Upload(*d, "P0", low);
  EXPECT_EQ(Feed(*d, VerifyRecord(hex::HexRangeChecksum(low, 0x0000, 0x7FFF))), ".");
}

TEST(DevsimDevice, BadLinesAreAskedForAgain) {
  auto d = InCommandPhase();
  EXPECT_EQ(Feed(*d, "PB"), "..");
  const std::string good = hex::BuildHexRecord(0x00, 0x4000, "0102");
  std::string wrong_sum = good;
  wrong_sum.back() = wrong_sum.back() == '0' ? '1' : '0';
  for (const std::string& bad :
       {wrong_sum, good.substr(0, 12), std::string("garbage"), std::string(), good + "00"})
    EXPECT_EQ(Feed(*d, bad + "\r\n"), "R") << bad;
  EXPECT_EQ(Feed(*d, good + "\n"), ".");  // a bare LF ends a line too
  EXPECT_EQ(Feed(*d, std::string(5000, 'A') + "\r\n"), "R");
  EXPECT_EQ(Feed(*d, ":00000001FF\r\n"), ".");
  EXPECT_EQ(Feed(*d, hex::BuildHexRecord(0x00, 0x4010, "0102") + "\r\n"),
            ".");  // after the end record: not loaded
  EXPECT_EQ(d->BootImage()[0x4000], 0x01);
  EXPECT_EQ(d->BootImage()[0x4010], 0xFF);
  EXPECT_EQ(d->Counters().retries, 6);
}

TEST(DevsimDevice, JtagRecordsPlayOnTheChain) {
  auto d = InCommandPhase();
  std::vector<std::string> trace;
  d->on_trace = [&](const std::string& line) { trace.push_back(line); };
  struct Step {
    std::string in;
    std::string out;
  };
  const Step steps[] = {
      {"P8", "."},
      {hex::BuildHexRecord(0x06, 0, "01") + "\r\n", "."},               // ENDIR IDLE
      {hex::BuildHexRecord(0x05, 0, "0001") + "\r\n", "."},             // STATE RESET IDLE
      {hex::BuildHexRecord(0x72, 8, "01") + "\r\n", "0101" + kEscDot},  // SIR 8 TDI (01) TDO (..)
      {".", "."},
      // SDR 32 TDI (00000000) TDO (..), short form: the IDCODE, 1B sent as ESC ESC.
      {hex::BuildHexRecord(0xF3, 32, "00") + "\r\n", std::string(2, kEsc) + "3E5C2ADF" + kEscDot},
      {"R", std::string(2, kEsc) + "3E5C2ADF" + kEscDot},  // the engine asks again
      {".", "."},
      // SDR 16 TDI (1234) TDO (ABCD): the record, then its TDI text, then the captured data.
      {":010010730676\r\n", kEscDot},
      {"341247", "R"},  // wrong TDI sum: the engine sends the record again
      {":010010730676\r\n", kEscDot},
      {"341246", std::string(2, kEsc) + "3E59" + kEscDot},
      {".", "."},
      {hex::BuildHexRecord(0x04, 0,
                           "000003E8"
                           "01") +
           "\r\n",
       "."},                                               // RUNTEST 1000 TCK
      {hex::BuildHexRecord(0x06, 0, "04") + "\r\n", "X"},  // ENDIR DRSHIFT: no state to end in
      {hex::BuildHexRecord(0x63, 8, "01") + "\r\n", "X"},  // a long SDR announcing no text
      {hex::BuildHexRecord(0x00, 0, "01") + "\r\n", "X"},  // not a JTAG record
      {":00000001FF\r\n", "."},
      {"F8", "."},
  };
  for (const Step& s : steps) EXPECT_EQ(Feed(*d, s.in), s.out) << s.in;
  EXPECT_EQ(d->CurrentPhase(), Device::Phase::kCommand);
  const std::vector<std::string> want = {"STATE RESET",          "STATE IDLE",
                                         "IR 8 01 01 IDLE",      "DR 32 00000000 2A5C3E1B IDLE",
                                         "DR 16 1234 3E1B IDLE", "RUNTEST IDLE 1000"};
  EXPECT_EQ(trace, want);
  EXPECT_EQ(d->JtagTrace(), want);
  EXPECT_EQ(d->Counters().tdo_replies, 3);
  EXPECT_EQ(d->Counters().tdo_resends, 1);
}

TEST(DevsimDevice, ScanTraceWithoutCaptureAndSplitScans) {
  auto d = InCommandPhase();
  Feed(*d, "P8");
  EXPECT_EQ(Feed(*d, hex::BuildHexRecord(0x62, 8, "02") + "\r\n"), ".");       // SIR 8 TDI (02)
  EXPECT_EQ(Feed(*d, hex::BuildHexRecord(0x23, 16, "06") + "\r\n"), kEscDot);  // SDRS 16: start only
  EXPECT_EQ(Feed(*d, "EFCDBC"), ".");                                          // CDEF and its sum
  EXPECT_EQ(Feed(*d, hex::BuildHexRecord(0x43, 16, "06") + "\r\n"), kEscDot);  // SDRE 16: end only
  EXPECT_EQ(Feed(*d, "AB8934"), ".");
  EXPECT_EQ(Feed(*d, hex::BuildHexRecord(0x73, 32, "0A") + "\r\n"), kEscDot);
  EXPECT_EQ(Feed(*d, "0000000000"), "EFCDAB89F0" + kEscDot);  // the register took both halves
  EXPECT_EQ(d->JtagTrace(), (std::vector<std::string>{"IR 8 02 - IDLE", "DR 16 CDEF - DRSHIFT",
                                                      "DR 16 89AB - IDLE", "DR 32 00000000 89ABCDEF IDLE"}));
}

// A scan whose length is no multiple of 8 captures whole bytes, as the updater pads its expected TDO.
TEST(DevsimDevice, CapturedDataOfAnOddDigitCountTravelsInWholeBytes) {
  auto d = InCommandPhase();
  Feed(*d, "P8");
  // SDR 12 TDI (000) TDO (E1B), short form: the low 12 bits of the IDCODE 2A5C3E1B.
  EXPECT_EQ(Feed(*d, hex::BuildHexRecord(0xF3, 12, "00") + "\r\n"), std::string(2, kEsc) + "0E29" + kEscDot);
  EXPECT_EQ(d->JtagTrace(), (std::vector<std::string>{"DR 12 000 E1B IDLE"}));
}

TEST(DevsimDevice, FaultsFireAtTheirSteps) {
  const std::string& line = kLine;
  {
    auto d = InCommandPhase({}, Rules({"line:2x3@PB"}, 'R'));
    EXPECT_EQ(Feed(*d, "PB" + line + line + line + line + line + line), "...RRR..");
    Feed(*d, VerifyRecord(0));
    EXPECT_EQ(Upload(*d, "P0", {line.substr(0, line.size() - 2)}), "....");  // only in PB
  }
  {
    auto d = InCommandPhase({}, Rules({"erase@P1", "verify", "version@OP", "jtag:2"}, 'X'));
    EXPECT_EQ(Feed(*d, "P1"), ".X");
    EXPECT_EQ(d->CurrentPhase(), Device::Phase::kCommand);
    EXPECT_EQ(Feed(*d, "P2" + line + VerifyRecord(0)), "...X");
    EXPECT_EQ(Feed(*d, "V10102OP0000"),
              "..."
              "X");
    const std::string endir = hex::BuildHexRecord(0x06, 0, "01") + "\r\n";
    EXPECT_EQ(Feed(*d, "P8" + endir + endir), "..X");
    EXPECT_EQ(d->Counters().refusals, 4);
  }
  {
    FaultPlan tdo({}, 0, 1, /*wrong_tdo=*/1, /*wrong_tdo_sum=*/2);
    auto d = InCommandPhase({}, std::move(tdo));
    const std::string sir = hex::BuildHexRecord(0x72, 8, "01") + "\r\n";
    EXPECT_EQ(Feed(*d, "P8" + sir), ".FEFE" + kEscDot);  // capture 1 inverted, its sum right
    EXPECT_EQ(Feed(*d, "R"), "FEFE" + kEscDot);          // and inverted again when asked
    EXPECT_EQ(Feed(*d, "." + sir), ".0102" + kEscDot);   // reply 2: a wrong sum once
    EXPECT_EQ(Feed(*d, "R"), "0101" + kEscDot);
  }
}

TEST(DevsimDevice, RandomRetriesAreSeeded) {
  std::string stream = "PB";
  for (int i = 0; i < 40; ++i) stream += kLine;
  auto run = [&](double p, uint64_t seed) {
    auto d = InCommandPhase({}, FaultPlan({}, p, seed, 0, 0));
    return Feed(*d, stream);
  };
  const std::string a = run(0.5, 7);
  EXPECT_EQ(a, run(0.5, 7));
  EXPECT_NE(a, run(0.5, 8));
  EXPECT_NE(a.find('R'), std::string::npos);
  EXPECT_NE(a.find('.', 2), std::string::npos);
  EXPECT_EQ(run(1.0, 7), ".." + std::string(40, 'R'));
  EXPECT_EQ(run(0.0, 7), std::string(42, '.'));
}

// The device must give the same answers however the bytes are cut: the stream below is a whole
// update seen from the device (the updater's side of every exchange, in order).
TEST(DevsimDevice, AnswersDoNotDependOnChunking) {
  const auto boot = Fixture("optiboot_atmega328.hex");
  std::string stream = "??1yU254yU%%32";
  stream += "PB" + boot[0] + "\r\n";
  for (const auto& line : boot) stream += line + "\r\n";
  stream += VerifyRecord(hex::HexRangeChecksum(boot, 0x4000, 0x5FFF));
  stream += "T1V10102T1M0D2D8P8";
  stream += hex::BuildHexRecord(0x06, 0, "01") + "\r\n" + hex::BuildHexRecord(0x05, 0, "0001") + "\r\n";
  stream += hex::BuildHexRecord(0x72, 8, "01") + "\r\n.";
  stream += ":010010730676\r\n341246.";
  stream += std::string(hex::kEndRecord) + "\r\nF8OP0000FI?";

  Device whole({});
  const std::vector<Reply> expected = whole.Feed(stream);
  const std::string answers = Answers(expected);
  EXPECT_EQ(answers.find_first_of("RXI"), std::string::npos) << answers;
  EXPECT_EQ(expected.back().tx, "DEV32\r\n");

  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    const size_t max_chunk = round == 0 ? 1 : 1 + rng() % 64;
    Device d({});
    std::vector<Reply> got;
    for (size_t pos = 0; pos < stream.size();) {
      const size_t n = std::min(stream.size() - pos, 1 + rng() % max_chunk);
      for (Reply& r : d.Feed(std::string_view(stream).substr(pos, n))) got.push_back(std::move(r));
      pos += n;
    }
    ASSERT_EQ(got.size(), expected.size()) << "chunks up to " << max_chunk;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tx, expected[i].tx) << i;
      EXPECT_EQ(got[i].rx, expected[i].rx) << i;
    }
    EXPECT_EQ(d.BootImage(), whole.BootImage());
    EXPECT_EQ(d.JtagTrace(), whole.JtagTrace());
  }
}

TEST(DevsimDevice, ASyncRestartsAnInterruptedTransfer) {
  auto d = InCommandPhase();
  EXPECT_EQ(Feed(*d, "P3:02400000"), "..");  // a half line, then the updater starts over
  EXPECT_EQ(Feed(*d, "\r\n%32"), "R..4000AAAA.");
  EXPECT_EQ(Feed(*d, "P8%32"), "...4000AAAA.");
  d->StartSession();
  EXPECT_TRUE(d->InVariablePhase());
  EXPECT_TRUE(d->BankProgrammed(3));  // memories outlive the session
}
