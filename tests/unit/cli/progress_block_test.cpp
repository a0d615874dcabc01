// A station's block of progress lines on the terminal: drawn only when shown, taken off before
// plain lines and drawn again after, kept within the terminal's height and width.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliOutput.h"
#include "cli/ProgressBlock.h"

namespace orbex {
namespace {

const std::string kErase = "\x1b[K";

TEST(ProgressBlock, DrawnWhenShownAndTakenOffBeforePlainLines) {
  std::ostringstream err;
  ProgressBlock block(
      err, {"COM3", "10.0.0.5:4001"}, [] { return std::size_t{40}; }, [] { return std::size_t{24}; });
  block.SetLine(0, "Synchronize...");
  block.SetLine(1, "Device ID : 00AB");
  EXPECT_EQ(err.str(), "");  // not shown yet
  block.Show();
  EXPECT_EQ(err.str(),
            "[COM3] Synchronize..." + kErase + "\n[10.0.0.5:4001] Device ID : 00AB" + kErase + "\n\x1b[J");
  err.str("");
  block.Hide();
  EXPECT_EQ(err.str(), "\x1b[2A\r\x1b[J");  // back to where the block began, erased
  block.Hide();
  EXPECT_EQ(err.str(), "\x1b[2A\r\x1b[J");  // once only
  err.str("");
  block.Show();
  EXPECT_EQ(err.str().substr(0, 7), "[COM3] ");
  err.str("");
  block.Close();
  block.Show();
  EXPECT_EQ(err.str(), "\x1b[2A\r\x1b[J");
}

TEST(ProgressBlock, KeepsWithinTheTerminal) {
  struct Case {
    std::size_t width, rows;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> names{"a", "b", "c", "d", "e"};
  const Case cases[] = {
      {12, 24, {"[a] 01234567", "[b] 1", "[c] 2", "[d] 3", "[e] 4"}},           // cut to the width
      {40, 5, {"[a] 0123456789", "[b] 1", "[c] 2", "... and 2 more devices"}},  // a line free above
      {40, 0, {"[a] 0123456789", "[b] 1", "[c] 2", "[d] 3", "[e] 4"}},          // height unknown
  };
  for (const Case& k : cases) {
    std::ostringstream err;
    ProgressBlock block(
        err, names, [&k] { return k.width; }, [&k] { return k.rows; });
    block.SetLine(0, "0123456789");
    for (std::size_t row = 1; row < names.size(); ++row) block.SetLine(row, std::to_string(row));
    block.Show();
    std::string want;
    for (const std::string& line : k.lines) want += line + kErase + "\n";
    EXPECT_EQ(err.str(), want + "\x1b[J") << k.width << "x" << k.rows;
  }
}

// A run's status line goes above the block; its row then shows that status until a component runs,
// and its result once it ended.
TEST(ProgressBlock, RunOutputPrintsAboveItsRow) {
  std::ostringstream terminal;
  ProgressBlock block(
      terminal, {"COM3", "COM4"}, [] { return std::size_t{60}; }, [] { return std::size_t{24}; });
  CliOutputSettings settings;
  settings.progress_block = &block;
  settings.progress_row = 1;
  CliOutput output(terminal, terminal, settings);
  output.Status("Synchronize...");
  EXPECT_EQ(terminal.str(),
            "Synchronize...\n[COM3] " + kErase + "\n[COM4] Synchronize..." + kErase + "\n\x1b[J");
  terminal.str("");
  output.Hint("check the cable");
  EXPECT_EQ(terminal.str(), "\x1b[2A\r\x1b[JHint: check the cable\n[COM3] " + kErase +
                                "\n[COM4] Synchronize..." + kErase + "\n\x1b[J");
  terminal.str("");
  output.Done({CliResult::kCompleted, 0, false});
  const std::string text = terminal.str();
  EXPECT_NE(text.find("[COM4] completed, "), std::string::npos) << text;
  EXPECT_EQ(text.rfind("\x1b[J"), text.size() - 3) << text;  // the block is back at the foot
}

// A station's device in plain text: its status and component lines stay in its row (and the log);
// what goes above the block is its errors and hints and, at its end, one line.
TEST(ProgressBlock, ACompactRunSaysOneLineWhenItEnds) {
  std::ostringstream terminal;
  ProgressBlock block(
      terminal, {"COM3"}, [] { return std::size_t{60}; }, [] { return std::size_t{24}; });
  CliOutputSettings settings;
  settings.progress_block = &block;
  settings.compact = true;
  CliOutput output(terminal, terminal, settings);
  output.Status("Synchronize...");
  output.Device(0xAAAA);
  ComponentReport version;
  version.phase = ComponentPhase::kEnded;
  version.kind = ComponentKind::kVersionCheck;
  version.name = "version T0";
  version.result = ComponentResult::kDone;
  version.detail = "device has 0102";
  output.Component(version);
  output.Hint("check the cable");
  block.Hide();
  terminal.str("");
  output.Done({CliResult::kCompleted, 0, false});
  block.Close();
  const std::string text = terminal.str();
  EXPECT_EQ(text.find("Synchronize"), std::string::npos) << text;
  EXPECT_EQ(text.find("version T0"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("completed, device AAAA, 0.0 s\n")) << text;
}

}  // namespace
}  // namespace orbex
