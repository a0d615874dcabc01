// --history and its filters: what they select, the mistakes refused before anything runs, and the
// records as CSV.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ParseWords.h"
#include "cli/CliOptions.h"
#include "cli/HistoryPrint.h"
#include "platform/CommandLineBytes.h"

namespace orbex {
namespace {

// One command line sets both what is selected and how it is printed: the device, since and failed
// filters land in history_filter, while the CSV choice sits on the options themselves.
TEST(HistoryOptions, SelectTheRecordsListed) {
  const CliParseResult parsed =
      Parse({"--history", "--device", "aaab", "--since", "2026-01-05T10:15+01:00", "--failed", "--csv"});
  // Stops the test here on a refusal, since the next line dereferences options; the parser's own
  // message is then shown.
  ASSERT_TRUE(parsed.options) << parsed.error;
  const CliOptions& o = *parsed.options;
  EXPECT_EQ(o.action, CliAction::kHistory);
  // The ID is read as hex in either case: "aaab" gives 0xAAAB.
  EXPECT_EQ(o.history_filter.device_id, 0xAAAB);
  // 09:15 UTC on that day.
  EXPECT_EQ(o.history_filter.since_ms, 1767604500000);
  EXPECT_TRUE(o.history_filter.failed_only);
  EXPECT_TRUE(o.csv);
  // A date alone is midnight UTC.
  EXPECT_EQ(Parse({"--history", "--since", "2026-01-05"}).options->history_filter.since_ms, 1767571200000);
}

// Messages are compared whole, so rewording one in the parser means changing it here too.
TEST(HistoryOptions, MistakesAreRefusedWithTheirRule) {
  const struct {
    // Must not be empty: the loop prints words[0] when a case fails.
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--device", "AAAA"}, "--device, --since, --failed and --csv go with --history"},
      {{"--history", "--device", "12345"}, "--device takes a device ID: 1 to 4 hex digits (AAAA)"},
      {{"--history", "--device", "0"}, "--device takes a device ID: 1 to 4 hex digits (AAAA)"},
      {{"--history", "--since", "yesterday"},
       "--since takes a date (2026-01-05) or a date and time (2026-01-05T10:15, UTC unless it says "
       "otherwise)"},
      {{"--history", "--json", "--csv"}, "give only one of --json and --csv"},
      {{"--history", "--check"}, "give only one of --check, --list-ports, --seal and --history"},
      {{"--history-db", "postgresql://line:secret@db/records"},
       "--history-db: the history database's address holds a password: give the password in ~/.pgpass or "
       "PGPASSWORD, never in the address"},
      {{"--history-db", "db.floor"},
       "--history-db: the history database is named postgresql://USER@HOST[:PORT]/DB"},
  };
  for (const auto& c : cases) {
    const CliParseResult parsed = Parse(c.words);
    // EXPECT rather than ASSERT, so one failing case does not hide the rest. Several cases start
    // with the same word; the error comparison below tells them apart.
    EXPECT_FALSE(parsed.options) << c.words[0];
    EXPECT_EQ(parsed.error, c.error);
  }
}

// A field with a comma, a quote or a line break is quoted; control characters are escaped first.
TEST(HistoryCsv, FieldsAreQuotedWhereTheyNeedIt) {
  // Members not set here keep their defaults, which the row shows as empty fields, 0 or "no".
  RunRecord r;
  r.run_id = "id";
  // 250 ms past midnight UTC, so the row must keep the milliseconds: 00:00:00.250Z.
  r.started_ms = 1767571200250;
  // Holds both a comma and quotes: the field is wrapped in quotes and each inner quote doubled.
  r.link = "serial \"COM1\", /dev/ttyS0";
  // The line break becomes a backslash and an n before quoting is decided, so this field stays
  // unquoted.
  r.text = "two\nlines";
  r.device_id = 0xAAAA;
  r.versions_read = {{"T0", "0102"}, {"T8", "0100"}};
  r.result = "error";
  r.exit_status = 1;
  std::ostringstream out;
  PrintRecords({r}, HistoryFormat::kCsv, out);
  const std::string text = out.str();
  // Skips the heading, which ends at the first CRLF; the rest must equal the one row, its own CRLF
  // included.
  const std::string row = text.substr(text.find("\r\n") + 2);
  EXPECT_EQ(
      row,
      "id,2026-01-05T00:00:00.250Z,,,,,,\"serial \"\"COM1\"\", /dev/ttyS0\",,,,,,,AAAA,,T0=0102 T8=0100,0,no,"
      "error,,two\\nlines,1\r\n");
}

}  // namespace
}  // namespace orbex
