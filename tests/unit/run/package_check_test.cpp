// The reading and check of a package before a run: what refuses the whole package (with the error
// a run gives for it), what is only absent, and the bounds of what is read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hex/IntelHex.h"
#include "run/PackageCheck.h"
#include "run/PackageReader.h"
#include "support/ScratchDir.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Files = std::vector<std::pair<std::string, std::string>>;

std::string Record(uint8_t type, uint16_t address, const std::string& data) {
  return hex::BuildHexRecord(type, address, data) + "\r\n";
}
const std::string kEnd = std::string(hex::kEndRecord) + "\r\n";
const std::string kBootData = Record(0x00, 0x4000, "ABCD");

// A package holding "script.ini" with the given text, the option block every run of it writes,
// and the files.
class Package {
 public:
  explicit Package(const std::string& script, const Files& files = {}) : dir_("check") {
    dir_.Write("script.ini", script);
    dir_.Write("BOOT_EXT_OPTION.HEX", kEnd);
    for (const auto& [name, bytes] : files) dir_.Write(name, bytes);
  }
  PackageReport Check() const { return ReadPackage(dir_.Path().string(), Script()); }
  std::string Script() const { return dir_.Folder() + "script.ini"; }
  std::string Folder() const { return dir_.Folder(); }
  const fs::path& Path() const { return dir_.Path(); }

 private:
  test::ScratchDir dir_;
};

// Each package refuses with the run's error for its first problem and says why; "" for a package
// that passes.
TEST(PackageCheck, RefusesWhatCouldSendAnythingButCheckedRecords) {
  struct Case {
    std::string script;
    Files files;
    std::string run_text;  // the run's error, "DIR/" standing for the package folder
    std::string why;       // a part of the problem's message
  };
  const Case cases[] = {
      {"PB b.hex ZZ\x1B[31mRED",
       {{"b.hex", kBootData}},
       "Syntax Error in script file line : 1",
       "control character"},
      {"PB b.hex ZZZZ", {{"b.hex", kBootData}}, "Syntax Error in script file line : 1", "four hex digits"},
      {"PB b.hex 12ab", {{"b.hex", kBootData}}, "", ""},
      {"rem\r\nwiat 100", {}, "Syntax Error in script file line : 2", "no engine takes"},
      {"PB b.hex\r\n\0rem\r\nwiat\r\n"s,
       {{"b.hex", kBootData}},
       "Syntax Error in script file line : 2",
       "NUL byte"},
      {"P8 cr.svf", {{"cr.svf", "// chain\rSIR 8 TDI (FF);\r"}}, "Error in Effect file line : 1", "CR alone"},
      {"P8 nul.svf", {{"nul.svf", "SIR 8 TDI (FF);\n\0\n"s}}, "Error in Effect file line : 2", "NUL"},
      {"P8 e.svf", {{"e.svf", ""}}, "Effect File Empty !!!", "no line"},
      {"P0 e.hex", {{"e.hex", ""}}, "Keyb File Empty !!!", "no record"},
      {"PB e.hex", {{"e.hex", ""}}, "Boot File Empty !!!", "no record"},
      {"P0 high.hex",
       {{"high.hex", Record(0x00, 0x9000, "AA")}},
       "Not an Intel HEX record : high.hex line 1",
       "9000-9000 lies outside 0000-7FFF, the area the verify record covers: it would not be verified"},
      {"P1 low.hex",
       {{"low.hex", Record(0x00, 0x7FFF, "AABB")}},
       "Not an Intel HEX record : low.hex line 1",
       "lies outside 8000-FFFF"},
      {"P1 top.hex",
       {{"top.hex", Record(0x00, 0xFFFF, "AABB")}},
       "Not an Intel HEX record : top.hex line 1",
       "runs past address FFFF"},
      {"PB after.hex",
       {{"after.hex", kEnd + kBootData}},
       "Not an Intel HEX record : after.hex line 2",
       "after the end record"},
      {"PB ext.hex",
       {{"ext.hex", Record(0x04, 0, "0001") + kBootData}},
       "Not an Intel HEX record : ext.hex line 1",
       "extended address record (type 04) with base 0001"},
      {"PB seg.hex",
       {{"seg.hex", Record(0x02, 0, "1000") + kBootData}},
       "Not an Intel HEX record : seg.hex line 1",
       "type 02"},
      {"PB ok.hex",
       {{"ok.hex", Record(0x04, 0, "0000") + Record(0x02, 0, "0000") + Record(0x03, 0, "00001234") +
                       Record(0x05, 0, "00004000") + kBootData}},
       "",
       ""},  // no end record: every line is loaded
      {"PB c.hex",
       {{"c.hex", Record(0x0C, 0, "1234")}},
       "Not an Intel HEX record : c.hex line 1",
       "record type 0C"},
      {"PB sum.hex",
       {{"sum.hex", ":02400000ABCD47\r\n"}},
       "Not an Intel HEX record : sum.hex line 1",
       "record checksum 47, expected 46"},
      {"PB t.hex",
       {{"t.hex", kEnd + "hello\r\n"}},
       "Not an Intel HEX record : t.hex line 2",
       "begins with ':'"},
      {"PB ../x.hex", {}, "File outside the package : ../x.hex", "../x.hex: outside the package"},
      {"P3 /etc/hostname", {}, "File outside the package : /etc/hostname", "an absolute name"},
      {"P8 z.svf",
       {{"z.svf", "SIR 8 TDI (1Z);\n"}},
       "Error in Effect file line : 1",
       "characters other than hex digits"},
      {"P8 w.svf",
       {{"w.svf", "SIR 8 TDI (FF);\nSIR 512 TDI (" + std::string(600, 'A') + ");\n"}},
       "Error in Effect file line : 2",
       "a record of 300 bytes exceeds the 255 a record can carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Package package(c.script, c.files);
    const PackageReport report = package.Check();
    const PackageProblem* refusal = report.Refusal();
    if (c.run_text.empty()) {
      EXPECT_EQ(refusal, nullptr) << ProblemText(*refusal);
      continue;
    }
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->run_text, c.run_text);
    EXPECT_NE(refusal->message.find(c.why), std::string::npos) << refusal->message;
    EXPECT_EQ(refusal->script, package.Script());
  }
}

// A file the package does not hold is only absent: a run needs it when it gets there. A loop of
// links is no absence, and is named as such.
TEST(PackageCheck, AbsentFilesDoNotRefuseThePackage) {
  const Package package("PB gone.hex\r\nPB loop.hex\r\n");
  fs::create_symlink("loop.hex", package.Path() / "loop.hex");
  const PackageReport report = package.Check();
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_TRUE(report.problems[0].absent);
  EXPECT_EQ(report.problems[0].run_text, package.Folder() + "gone.hex File not found !!!");
  EXPECT_EQ(ProblemText(report.problems[0]),
            package.Script() + ":1: " + package.Folder() + "gone.hex not found");
  EXPECT_FALSE(report.problems[1].absent);
  EXPECT_EQ(report.problems[1].message, "loop.hex: a symbolic link loop");
  EXPECT_EQ(report.Refusal(), &report.problems[1]);
}

// A damaged file lists its first problems and how many more it has; a package stays bounded.
TEST(PackageCheck, AFileListsAtMostTenProblems) {
  std::string hex;
  for (int i = 0; i < 25; ++i) hex += "junk\r\n";
  const PackageReport report = Package("PB j.hex", {{"j.hex", hex}}).Check();
  ASSERT_EQ(report.problems.size(), 11u);
  EXPECT_EQ(report.problems.back().message, "15 more problems in this file");
}

TEST(PackageReader, ReadsWithinTheBudget) {
  const test::ScratchDir dir("reader");
  dir.Write("f.hex", std::string(20, 'x'));
  uint64_t budget = 19;
  const FileRead refused = ReadPackageFile("", dir.Folder() + "f.hex", "f.hex", budget);
  EXPECT_EQ(refused.result, FileRead::Result::kRefused);
  EXPECT_EQ(refused.reason, "the package's files would exceed 256 MB in all");
  budget = 30;
  const FileRead read = ReadPackageFile("", dir.Folder() + "f.hex", "f.hex", budget);
  EXPECT_EQ(read.result, FileRead::Result::kRead);
  EXPECT_EQ(read.bytes.size(), 20u);
  EXPECT_EQ(budget, 10u);
  fs::create_directory(dir.Path() / "d");
  EXPECT_EQ(ReadPackageFile("", dir.Folder() + "d", "d", budget).reason, "not a regular file");
}

// A 3 GB file (sparse: it takes no room) is refused by its size, without being read: the check's
// peak memory stays far below the file.
TEST(PackageCheck, AHugeFileIsRefusedUnread) {
  const Package package("PB huge.hex", {{"huge.hex", ""}});
  fs::resize_file(package.Path() / "huge.hex", 3ull << 30);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const PackageReport report = package.Check();
    const PackageProblem* refusal = report.Refusal();
    const bool right = refusal != nullptr && refusal->message ==
                                                 "huge.hex: 3221225472 bytes: a package file may hold "
                                                 "at most 64 MB";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(usage.ru_maxrss, 100 * 1024);  // kilobytes
}

}  // namespace
}  // namespace orbex
