// The History window's logic: what its filters ask the history for, and what it shows and exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/HistoryBrowser.h"
#include "run/RunHistoryText.h"

namespace orbex {
namespace {

// Answers every query with its records, keeping the filter it was asked with.
class ListedHistory : public RunHistory {
 public:
  // The browser tests need Query alone; the writing calls are stubs, and Begin hands back an empty
  // string.
  std::string Begin(const RunRecord&) override { return {}; }
  void Complete(const RunRecord&) override {}
  void SetExitStatus(const std::string&, int) override {}
  std::vector<RunRecord> Query(const RunHistoryFilter& filter) override {
    asked = filter;
    return records;
  }
  std::vector<RunRecord> records;
  RunHistoryFilter asked;
};

// Fills just the fields the tests compare; the fixed start time lets a test expect an exact UTC
// text.
RunRecord Record(const std::string& id, int32_t device, const std::string& result) {
  RunRecord record;
  record.run_id = id;
  record.device_id = device;
  record.result = result;
  record.started_ms = 1'767'607'730'250;  // 2026-01-05T10:08:50.250Z
  return record;
}

// Compares both what reached the history and what the browser shows. The fake ignores the filter
// it is given, so a shorter list can only be the browser's own work.
TEST(HistoryBrowser, FiltersBecomeTheQuery) {
  ListedHistory history;
  history.records = {Record("b", 0x1231, "error"), Record("a", 0x1231, "completed")};
  HistoryBrowser browser(history);
  struct Case {
    const char* device;
    HistoryResultFilter result;
    std::optional<int32_t> asked_device;
    bool asked_failed;
    std::vector<std::string> shown;
  };
  // A device is read as hexadecimal with or without 0x, and blanks around it are dropped.
  // kNotCompleted is left to the history through failed_only, so both records still show here; for
  // kCompleted the flag stays false and the browser itself drops the "error" record, leaving "a".
  const Case cases[] = {
      {"", HistoryResultFilter::kAll, std::nullopt, false, {"b", "a"}},
      {" 1231 ", HistoryResultFilter::kAll, 0x1231, false, {"b", "a"}},
      {"0xaB", HistoryResultFilter::kNotCompleted, 0xAB, true, {"b", "a"}},
      {"1231", HistoryResultFilter::kCompleted, 0x1231, false, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ASSERT_TRUE(browser.SetDeviceFilter(c.device));
    browser.SetResultFilter(c.result);
    browser.Refresh();
    EXPECT_EQ(history.asked.device_id, c.asked_device);
    EXPECT_EQ(history.asked.failed_only, c.asked_failed);
    std::vector<std::string> shown;
    for (const RunRecord& record : browser.Runs()) shown.push_back(record.run_id);
    EXPECT_EQ(shown, c.shown);
  }
  // The last case left one run on show; the refused filters below must not disturb it.
  EXPECT_EQ(browser.CountText(), "1 run");
  // Five digits are one too many, "xyz" is not hexadecimal, and "0x" has no digits after its
  // prefix.
  for (const char* bad : {"12345", "xyz", "0x"}) {
    EXPECT_FALSE(browser.SetDeviceFilter(bad)) << bad;
    EXPECT_NE(browser.Error().find("is no device ID"), std::string::npos);
    EXPECT_EQ(browser.Runs().size(), 1u);  // the runs shown stay
  }
}

TEST(HistoryBrowser, DetailsAndCsvEscapeWhatDevicesAndFilesSay) {
  ListedHistory history;
  RunRecord record = Record("r1", 0x00AB, "error");
  record.code = "no_answer";
  // One text holds a comma, quotes and an ESC byte, which would start a terminal control sequence;
  // shown text spells that byte out as \x1B.
  record.text = "No answer, \"again\"\x1b[2J";
  record.partly_programmed = true;
  // The second component has no file and the first no version, so the details must leave out the
  // empty pieces.
  record.components = {{"MB", "psd_bank", "bank3.hex", 32768, "failed", ""},
                       {"MB", "version", "", 0, "done", "0102"}};
  history.records = {record};
  HistoryBrowser browser(history);
  browser.Refresh();
  ASSERT_EQ(browser.Runs().size(), 1u);
  EXPECT_EQ(HistoryBrowser::RowTexts(browser.Runs()[0])[1], "00AB");
  EXPECT_EQ(HistoryBrowser::RowTexts(browser.Runs()[0])[2], "error, partly programmed");
  const std::string details = browser.DetailsText(0);
  EXPECT_NE(details.find("Result: error (no_answer)\n"), std::string::npos) << details;
  EXPECT_NE(details.find("Error: No answer, \"again\"\\x1B[2J\n"), std::string::npos) << details;
  EXPECT_NE(details.find(
                "Components:\nMB  psd_bank  bank3.hex  32768 B  failed\nMB  version  done  (version 0102)\n"),
            std::string::npos)
      << details;
  // There is one run, so index 1 is already past the end and gives an empty text.
  EXPECT_EQ(browser.DetailsText(1), "");
  const std::string csv = browser.Csv();
  // rfind from position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(csv.rfind("run_id,started,", 0), 0u);
  EXPECT_NE(csv.find("\r\nr1,2026-01-05T10:08:50.250Z,,"), std::string::npos) << csv;
  // The field is enclosed in quotes because of its comma and quotes, and the quotes inside are
  // doubled.
  EXPECT_NE(csv.find(",\"No answer, \"\"again\"\"\\x1B[2J\","), std::string::npos) << csv;
}

TEST(RunHistoryText, UtcText) {
  // Zero stands for no time and not for the start of 1970, so the epoch date is checked with 1000
  // ms.
  EXPECT_EQ(UtcText(0), "");
  EXPECT_EQ(UtcText(1'767'607'730'250), "2026-01-05T10:08:50.250Z");
  EXPECT_EQ(UtcText(1'000), "1970-01-01T00:00:01.000Z");
}

}  // namespace
}  // namespace orbex
