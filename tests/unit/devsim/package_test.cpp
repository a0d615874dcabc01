// The sample update package: every file it names is there and well formed, every script line is of
// a kind the updater knows, and the HEX images pass the simulated device's verify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "device.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "wire.h"

using namespace orbex::devsim;

namespace {

namespace fs = std::filesystem;
const fs::path kPackage = ORBEX_PACKAGE_DIR;

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> Lines(const fs::path& path) {
  const auto lines = hex::ReadTextLines(path.string());
  EXPECT_TRUE(lines) << path;
  return lines.value_or(std::vector<std::string>{});
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// An instruction one of the four engines claims, by its keyword.
bool KnownInstruction(const std::string& line) {
  static const std::regex kInstruction(
      "prompt( .*)?|wait [0-9]+|RS|NP|FI|FY|[VT][0-9A-F] [0-9A-F]{4}|UV [0-9A-F]{4}|OP [0-9A-F]{4}|M[0-9]|"
      "PB [^ ]+( [0-9A-F]{4})?|P[0-8] .+|[DF][0-8]");
  return std::regex_match(line, kInstruction);
}

// The file an instruction names, if any.
std::optional<std::string> NamedFile(const std::string& line) {
  if (StartsWith(line, "PB ") || std::regex_match(line, std::regex("P[0-8] .+")))
    return Trim(line.substr(2)).substr(0, Trim(line.substr(2)).find(' '));
  return std::nullopt;
}

struct Script {
  fs::path path;
  fs::path folder;  // where the files it names are read from
  bool main;
};

const std::vector<Script>& Scripts() {
  static const std::vector<Script> kScripts = {
      {kPackage / "script.ini", kPackage, true},
      {kPackage / "readid.ini", kPackage, true},
      {kPackage / "MB" / "script.ini", kPackage / "MB", false},
      {kPackage / "MB" / "readid.ini", kPackage / "MB", false},
      {kPackage / "EXT" / "script.ini", kPackage / "EXT", false},
  };
  return kScripts;
}

}  // namespace

TEST(DevsimPackage, ScriptLinesAreKnownAndTheirFilesExist) {
  std::set<std::string> keywords;
  for (const Script& script : Scripts()) {
    ASSERT_TRUE(fs::exists(script.path)) << script.path;
    int number = 0;
    for (const std::string& raw : Lines(script.path)) {
      ++number;
      const std::string line = Trim(raw);
      const std::string where = script.path.string() + ":" + std::to_string(number) + ": " + line;
      if (line.empty() || StartsWith(line, "rem")) continue;
      if (script.main && StartsWith(line, "C")) {
        // A card line runs the sub-script of the same name in the card's folder.
        ASSERT_TRUE(line == "CM" || line == "C0") << where;
        EXPECT_TRUE(fs::exists(kPackage / (line == "CM" ? "MB" : "EXT") / script.path.filename())) << where;
        continue;
      }
      EXPECT_TRUE(KnownInstruction(line)) << where;
      keywords.insert(line.substr(0, 2));
      if (const auto file = NamedFile(line)) {
        EXPECT_TRUE(fs::exists(script.folder / *file)) << where;
      }
    }
  }
  // Everything a sample package is meant to show.
  for (const char* k : {"pr", "wa", "T0", "V0", "M0", "PB", "P0", "P1", "P8", "D8", "UV"})
    EXPECT_TRUE(keywords.count(k)) << k;
  EXPECT_TRUE(fs::exists(kPackage / "BOOT_EXT_OPTION.HEX"));
}

TEST(DevsimPackage, HexImagesParseAndPassTheDevicesVerify) {
  struct Image {
    std::string file;
    std::string command;
    uint16_t first, last;  // where its data must lie, and what the verify record covers
  };
  const Image images[] = {
      {"MB/BOOT.HEX", "PB", 0x4000, 0x5FFF},
      {"BOOT_EXT_OPTION.HEX", "PB", 0x4000, 0x5FFF},
      {"MB/PSD_BANK0.HEX", "P0", 0x0000, 0x7FFF},
      {"MB/PSD_BANK1.HEX", "P1", 0x8000, 0xFFFF},
  };
  for (const Image& image : images) {
    const auto lines = Lines(kPackage / image.file);
    ASSERT_FALSE(lines.empty()) << image.file;
    EXPECT_EQ(lines.back(), hex::kEndRecord) << image.file;
    for (const std::string& line : lines) {
      const auto rec = ParseWireRecord(line);
      ASSERT_TRUE(rec) << image.file << ": " << line;
      if (rec->type == 0x00) {
        EXPECT_GE(rec->address, image.first) << image.file << ": " << line;
        EXPECT_LE(rec->address + rec->bytes.size() - 1, image.last) << image.file << ": " << line;
      }
    }
    Device device({});
    device.Feed("?1yU254yU%32");
    std::string answers;
    for (const Reply& r : device.Feed(image.command)) answers += r.tx;
    for (size_t i = 0; i <= lines.size(); ++i)
      for (const Reply& r : device.Feed(lines[i == 0 ? 0 : i - 1] + "\r\n")) answers += r.tx;
    const uint16_t sum = hex::HexRangeChecksum(lines, image.first, image.last);
    for (const Reply& r : device.Feed(hex::BuildHexRecord(0x0C, 0, hex::WordToHex(sum)) + "\r\n"))
      answers += r.tx;
    EXPECT_EQ(answers, std::string(lines.size() + 4, '.')) << image.file;
  }
}

TEST(DevsimPackage, EffectFileIsInTheSubsetTheUpdaterReads) {
  const std::regex k_value("\\(([0-9A-F]*)\\)");
  const std::regex k_statement(
      "//.*|TRST (ON|OFF|Z|ABSENT);|END(IR|DR) (IDLE|RESET|DRPAUSE|IRPAUSE);|STATE( [A-Z0-9]+)*;|"
      "RUNTEST( IDLE)? [0-9]+ TCK;|S[ID]R [0-9]+( (TDI|TDO|MASK|SMASK) \\([0-9A-F]*\\))*;");
  int scans = 0;
  int checked = 0;
  for (const std::string& line : Lines(kPackage / "MB" / "CHAIN.SVF")) {
    EXPECT_TRUE(std::regex_match(line, k_statement)) << line;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), k_value); it != std::sregex_iterator();
         ++it)
      EXPECT_EQ((*it)[1].length() % 2, 0) << "odd digit count: " << line;
    if (StartsWith(line, "SIR") || StartsWith(line, "SDR")) ++scans;
    if (line.find("TDO") != std::string::npos && line.find("MASK") != std::string::npos) ++checked;
  }
  EXPECT_GE(scans, 4);
  EXPECT_GE(checked, 2);
}

// The files kept in the package are exactly what its generator writes.
TEST(DevsimPackage, GeneratorReproducesThePackage) {
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const fs::path out = fs::temp_directory_path() / ("orbex_package_check_" + std::to_string(::getpid()));
  fs::remove_all(out);
  const std::string command =
      "python3 \"" + (kPackage / "generate.py").string() + "\" --out \"" + out.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path kept = kPackage / fs::relative(entry.path(), out);
    EXPECT_EQ(hex::ReadFileBytes(entry.path().string()), hex::ReadFileBytes(kept.string())) << kept;
  }
  EXPECT_EQ(files, 10);
  fs::remove_all(out);
}
