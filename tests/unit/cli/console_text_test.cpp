// The command line's wording of a run: when a terminal gets a progress line and how it is cut to
// the width, the line of each component as it ends, the end summary and the Read Id block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ConsoleText.h"

namespace orbex {
namespace {

// What a device, a package or a user typed reaches the terminal escaped: C0 and C1 controls (the
// latter as UTF-8 or as lone bytes) and bytes that are no UTF-8; other UTF-8 text stays readable.
TEST(EscapeControls, ControlsOfBothSetsAreEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Upload Bank0", "Upload Bank0"},
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {"\x1B[31mred", "\\x1B[31mred"},
      {"\xC2\x9B"
       "31mred",
       "\\xC2\\x9B31mred"},
      {"\x9B"
       "31m",
       "\\x9B31m"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\xC3", "\\xC3"},
      {"\x7F\xFF", "\\x7F\\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.text;
}

// JSON strings are UTF-8: bytes that are no part of well-formed UTF-8 (a lone or cut sequence, an
// overlong form, a surrogate, past U+10FFFF) are written as the terminal shows them; UTF-8 text and
// controls stay for JSON to escape.
TEST(EscapeNonUtf8, OnlyBytesThatAreNoUtf8AreEscaped) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"/tmp/pkg\xFF", "/tmp/pkg\\xFF"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\tb\x1B[2J\xC2\x9B", "a\tb\x1B[2J\xC2\x9B"},
      {"\xC3", "\\xC3"},
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\x80z", "\\x80z"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeNonUtf8(c.text), c.json) << c.text;
}

struct WidthCase {
  const char* name;
  TerminalFacts facts;
  std::size_t width;
};

class ProgressLineWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(ProgressLineWidthTest, DrawnOnlyWhereTheReaderOfStdoutSeesIt) {
  EXPECT_EQ(ProgressLineWidth(GetParam().facts), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressLineWidthTest,
                         testing::Values(
                             // One column short of the width, so that the last column never wraps the line.
                             WidthCase{"terminal", {true, true, true, "xterm", 100}, 99},
                             WidthCase{"width_unknown", {true, true, true, "xterm", 0}, 79},
                             WidthCase{"too_narrow", {true, true, true, "xterm", 16}, 0},
                             WidthCase{"narrowest", {true, true, true, "xterm", 17}, 16},
                             WidthCase{"stdout_piped", {false, true, false, "xterm", 100}, 0},
                             WidthCase{"stderr_piped", {true, false, false, "xterm", 100}, 0},
                             // stdout on one terminal, stderr on another (or a second pty of a test harness).
                             WidthCase{"two_terminals", {true, true, false, "xterm", 100}, 0},
                             WidthCase{"dumb_terminal", {true, true, true, "dumb", 100}, 0},
                             WidthCase{"term_unset", {true, true, true, nullptr, 100}, 0},
                             WidthCase{"term_empty", {true, true, true, "", 100}, 0}),
                         [](const testing::TestParamInfo<WidthCase>& info) {
                           return std::string(info.param.name);
                         });

ComponentReport Upload() {
  ComponentReport report;
  report.phase = ComponentPhase::kProgress;
  report.kind = ComponentKind::kPsdBank;
  report.card = "MB";
  report.name = "PSD bank 0";
  report.file = "PSD_BANK0.HEX";
  report.bytes_total = 32768;
  report.bytes_done = 12698;  // 12.4 KB
  report.steps_total = 2048;
  report.steps_done = 794;
  report.bytes_per_second = 5734;  // 5.6 KB/s
  report.eta_ms = 3600;
  return report;
}

// The least needed fields go first: the overall percentage, the file, the rate, the time left,
// the bar; then the line is cut.
TEST(ProgressLineText, FieldsGoInOrderAsTheWidthShrinks) {
  const ComponentReport upload = Upload();
  const struct {
    std::size_t width;
    std::string line;
  } cases[] = {
      {91, "MB  PSD bank 0  PSD_BANK0.HEX  12.4/32.0 KB  5.6 KB/s  0:04 left  [###-------]  overall 62%"},
      {90, "MB  PSD bank 0  PSD_BANK0.HEX  12.4/32.0 KB  5.6 KB/s  0:04 left  [###-------]"},
      {78, "MB  PSD bank 0  PSD_BANK0.HEX  12.4/32.0 KB  5.6 KB/s  0:04 left  [###-------]"},
      {77, "MB  PSD bank 0  12.4/32.0 KB  5.6 KB/s  0:04 left  [###-------]"},
      {62, "MB  PSD bank 0  12.4/32.0 KB  0:04 left  [###-------]"},
      {52, "MB  PSD bank 0  12.4/32.0 KB  [###-------]"},
      {41, "MB  PSD bank 0  12.4/32.0 KB"},
      {27, "MB  PSD bank 0  12.4/32.0 K"},
      {16, "MB  PSD bank 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLineText(&upload, 62, "", c.width), c.line) << c.width;
  for (std::size_t width = 1; width <= 100; ++width)
    EXPECT_LE(ProgressLineText(&upload, 62, "", width).size(), width) << width;
}

TEST(ProgressLineText, PlaysCountRecordsAndTheOverallLineStandsAlone) {
  ComponentReport play;
  play.kind = ComponentKind::kJtagChain;
  play.card = "MB";
  play.name = "JTAG chain";
  play.file = "CHAIN.SVF";
  play.steps_total = 35;
  play.steps_done = 12;
  play.bytes_per_second = 8;  // records a second: the play counts no bytes
  play.eta_ms = 2900;
  EXPECT_EQ(ProgressLineText(&play, 37, "", 200),
            "MB  JTAG chain  CHAIN.SVF  12/35 records  8 records/s  0:03 left  [###-------]  overall 37%");
  // Between components, the whole run alone; before its work is known, nothing.
  EXPECT_EQ(ProgressLineText(nullptr, 37, "", 200), "overall 37%  [#######-------------]");
  EXPECT_EQ(ProgressLineText(nullptr, -1, "", 200), "");
}

// A plain command is no part to show: only its card and the percentage, never its script text;
// while the device is silent the line counts the seconds in place of the rate.
TEST(ProgressLineText, CommandsAndSilence) {
  ComponentReport command;
  command.kind = ComponentKind::kCommand;
  command.card = "MB";
  command.name = "wait 100";
  command.line = "wait 100";
  EXPECT_EQ(ProgressLineText(&command, 40, "", 200), "MB  overall 40%");
  command.card = "";
  command.name = command.line = "prompt Insert the card";
  EXPECT_EQ(ProgressLineText(&command, 40, "", 200), "overall 40%");

  const std::string waiting = WaitingText(12400, 30000);
  EXPECT_EQ(waiting, "waiting for the device: 12 s of 30");
  EXPECT_EQ(WaitingText(5000, 0), "waiting for the device: 5 s");
  const ComponentReport upload = Upload();
  EXPECT_EQ(ProgressLineText(&upload, 62, waiting, 200),
            "MB  PSD bank 0  PSD_BANK0.HEX  12.4/32.0 KB  waiting for the device: 12 s of 30  overall 62%");
  EXPECT_EQ(ProgressLineText(nullptr, 0, waiting, 200), "waiting for the device: 12 s of 30  overall 0%");
  // Too narrow: the percentage and the file go before the count.
  EXPECT_EQ(ProgressLineText(&upload, 62, waiting, 70),
            "MB  PSD bank 0  12.4/32.0 KB  waiting for the device: 12 s of 30");
}

TEST(ProgressLineText, PackageTextCannotMoveTheCursorOrSplitACharacter) {
  ComponentReport upload = Upload();
  upload.file = "BANK\x1b[2J.HEX";
  const std::string line = ProgressLineText(&upload, -1, "", 200);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_NE(line.find("BANK\\x1B[2J.HEX"), std::string::npos) << line;

  upload.card = "";
  upload.name = "Bank \xc3\xa9t\xc3\xa9";  // "Bank été": a cut at 6 bytes falls inside the first é
  EXPECT_EQ(ProgressLineText(&upload, -1, "", 6), "Bank");
  EXPECT_EQ(ProgressLineText(&upload, -1, "", 8), "Bank \xc3\xa9t");
}

ComponentReport Ended(ComponentKind kind, std::string card, std::string name, ComponentResult result,
                      std::string detail) {
  ComponentReport report;
  report.phase = ComponentPhase::kEnded;
  report.kind = kind;
  report.card = std::move(card);
  report.name = std::move(name);
  report.result = result;
  report.detail = std::move(detail);
  return report;
}

ComponentReport WithBytes(ComponentReport report, int64_t done, int64_t total, int64_t elapsed_ms) {
  report.bytes_done = done;
  report.bytes_total = total;
  report.elapsed_ms = elapsed_ms;
  return report;
}

TEST(ComponentLine, SaysWhatHappenedAndHowMuchMoved) {
  ComponentReport play =
      Ended(ComponentKind::kJtagChain, "MB", "JTAG chain", ComponentResult::kDone, "played");
  play.steps_total = 23;
  play.steps_done = 18;  // not every line of an effect file is acknowledged on its own
  play.elapsed_ms = 1240;
  const struct {
    ComponentReport report;
    std::string line;
  } cases[] = {
      {WithBytes(Ended(ComponentKind::kPsdBank, "MB", "PSD bank 0", ComponentResult::kDone,
                       "programmed and verified"),
                 32768, 32768, 6100),
       "MB PSD bank 0: programmed and verified, 32.0 KB in 6.1 s"},
      {WithBytes(Ended(ComponentKind::kPsdBank, "MB", "PSD bank 0", ComponentResult::kFailed,
                       "Error while writing!!!"),
                 16, 512, 40),
       "MB PSD bank 0: failed, Error while writing!!!, 16 of 512 bytes in 0.0 s"},
      {WithBytes(
           Ended(ComponentKind::kBootArea, "MB", "boot area", ComponentResult::kSkipped, "device has 0102"),
           0, 512, 0),
       "MB boot area: skipped, device has 0102"},
      {WithBytes(Ended(ComponentKind::kBootArea, "", "boot area", ComponentResult::kDone,
                       "programmed and verified"),
                 65536, 65536, 65400),
       "boot area: programmed and verified, 64.0 KB in 1 min 05 s"},
      {play, "MB JTAG chain: played, 23 records in 1.2 s"},
      {Ended(ComponentKind::kVersionWrite, "MB", "version V0", ComponentResult::kSkipped, "device has 0102"),
       "MB version V0: skipped, device has 0102"},
      {Ended(ComponentKind::kVersionWrite, "", "version OP", ComponentResult::kDone, "written 0000"),
       "version OP: written 0000"},
      {Ended(ComponentKind::kIdentity, "MB", "PSD 0 identity", ComponentResult::kDone, "ID A1"),
       "MB PSD 0 identity: ID A1"},
      {Ended(ComponentKind::kCardPing, "", "card 1", ComponentResult::kDone, ""), "card 1: done"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComponentLine(c.report), c.line);
}

TEST(ComponentLine, PlainCommandsHaveNoLineOfTheirOwn) {
  EXPECT_FALSE(
      IsReportedComponent(Ended(ComponentKind::kCommand, "MB", "wait 100", ComponentResult::kDone, "")));
  EXPECT_TRUE(IsReportedComponent(Ended(ComponentKind::kCardPing, "", "card 0", ComponentResult::kDone, "")));
}

TEST(SummaryLines, FactsThenTheComponentsTable) {
  RunSummary summary;
  summary.result = "timeout";
  summary.link = "serial COM1 (/dev/ttyUSB0)";
  summary.elapsed_ms = 75000;
  summary.components = {
      WithBytes(Ended(ComponentKind::kPsdBank, "MB", "PSD bank 0", ComponentResult::kDone,
                      "programmed and verified"),
                32768, 32768, 6100),
      Ended(ComponentKind::kVersionWrite, "MB", "version V0", ComponentResult::kSkipped, "device has 0102"),
      Ended(ComponentKind::kCardPing, "", "card 1", ComponentResult::kFailed, "No answer from the device"),
  };
  EXPECT_EQ(SummaryLines(summary), (std::vector<std::string>{
                                       "Result:     timeout",
                                       "Device ID:  none",
                                       "Link:       serial COM1 (/dev/ttyUSB0)",
                                       "Elapsed:    1 min 15 s",
                                       "Components:",
                                       "  MB PSD bank 0  done     programmed and verified, 32.0 KB in 6.1 s",
                                       "  MB version V0  skipped  device has 0102",
                                       "  card 1         failed   No answer from the device",
                                   }));

  RunSummary nothing_ran;
  nothing_ran.result = "error";
  nothing_ran.device_id = 0xAAAA;
  EXPECT_EQ(SummaryLines(nothing_ran), (std::vector<std::string>{"Result:     error", "Device ID:  AAAA",
                                                                 "Elapsed:    0.0 s", "Components: none"}));
}

TEST(IdentityLines, EveryValueReadUnderItsName) {
  DeviceIdentity identity;
  identity.device_id = 0xAAAA;
  identity.boot_checksum = "E000";
  identity.versions = {{"T0", "0102"}, {"T8", "FFFF"}};
  identity.identities = {{"PSD 0", "A1"}, {"JTAG", "2A5C3E1B"}};
  EXPECT_EQ(IdentityLines(identity), (std::vector<std::string>{
                                         "Device ID:      AAAA",
                                         "Boot checksum:  E000",
                                         "Version T0:     0102",
                                         "Version T8:     FFFF",
                                         "PSD 0 ID:       A1",
                                         "JTAG ID:        2A5C3E1B",
                                     }));
}

}  // namespace
}  // namespace orbex
