/*
 * Checks an update package without a device, by following its scripts and collecting everything
 * found wrong into one report. Each script line is offered to the four engines; the one that
 * claims it determines which file name is read from it and whether that file is checked as Intel
 * HEX or as an effect file. Card lines of the main script lead to sub-scripts of the same name in
 * the card's folder. A problem does not end the check, except that nothing can follow from a main
 * script that cannot be read. Paths already seen are remembered, so a script or file used
 * repeatedly is examined once.
 */
#include "cli/PackageCheck.h"

#include <optional>
#include <set>

#include "engines/InstructionEngine.h"
#include "engines/BootLoaderEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "engines/SvfReader.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

constexpr int kMaxRefusedLinesShown = 10;

bool IsRecordDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Expects a character IsRecordDigit has accepted. Lower case letters sort after the digits and
// capitals in ASCII, so one comparison picks them out: 'c' gives 99 - 97 + 10 = 12.
int RecordDigit(char c) { return c >= 'a' ? c - 'a' + 10 : hex::HexValue(c); }

bool IsCommentOrEmpty(const std::string& trimmed) {
  return trimmed.empty() || trimmed.starts_with(KeyComment);
}

enum class FileKind { Hex, Effect };

// Holds the state of a single check: the report and the sets of seen paths grow throughout Run and
// are not cleared, so each check needs its own object.
class PackageChecker {
 public:
  explicit PackageChecker(const std::string& baseDir) : FBase(WithTrailingSlash(baseDir)) {}

  PackageReport Run(const std::string& mainScript) {
    const std::optional<std::vector<std::string>> lines = ReadScript(mainScript);
    if (!lines) {
      Problem(mainScript, 0, "the main script cannot be read");
      return FReport;
    }
    // Card sub-scripts are looked up under the main script's own file name, so the name is passed
    // along to every line.
    const std::string scriptName = FileNameOf(mainScript);
    for (size_t i = 0; i < lines->size(); ++i)
      MainLine(mainScript, static_cast<int>(i + 1), TrimText((*lines)[i]), scriptName);
    // A run of "script.ini" ends by writing the option block of the base folder.
    if (scriptName == DefaultScriptName) Instruction(mainScript, 0, std::string(InstrBootOption), FBase);
    return FReport;
  }

 private:
  void Problem(const std::string& file, int line, std::string message) {
    FReport.Problems.push_back({file, line, std::move(message)});
  }

  std::optional<std::vector<std::string>> ReadScript(const std::string& path) {
    std::optional<std::vector<std::string>> lines = hex::ReadTextLines(path);
    // Counts only scripts that could be read.
    if (lines) ++FReport.Scripts;
    return lines;
  }

  void MainLine(const std::string& file, int number, const std::string& line, const std::string& scriptName) {
    // Tested before the general card key, so a line that fits both is taken as the motherboard's.
    if (line.starts_with(KeyMotherboardCard)) {
      CardScript(file, number, FBase + std::string(MotherboardCard.Folder), scriptName);
      return;
    }
    if (line.starts_with(KeyCard)) {
      const std::string rest = TrimText(line.substr(KeyCard.size()));
      // The first character after the key selects the card. A bare key gives -1, which the range
      // check below refuses before the value is used as an index.
      const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
      if (card < 0 || card >= static_cast<int32_t>(ExtensionCards.size())) {
        Problem(file, number, "\"" + line + "\" selects no card: the cards are CM and C0");
        return;
      }
      CardScript(file, number, FBase + std::string(ExtensionCards[static_cast<size_t>(card)].Folder),
                 scriptName);
      return;
    }
    if (!IsCommentOrEmpty(line)) Instruction(file, number, line, FBase);
  }

  void CardScript(const std::string& file, int number, const std::string& dir,
                  const std::string& scriptName) {
    const std::string path = dir + scriptName;
    // A card line that comes again runs the same sub-script: it is checked once.
    if (!FScripts.insert(path).second) return;
    const std::optional<std::vector<std::string>> lines = ReadScript(path);
    if (!lines) {
      // Reported at the calling line, whereas problems inside the sub-script carry its own path
      // and line numbers.
      Problem(file, number, "the card sub-script " + path + " cannot be read");
      return;
    }
    for (size_t i = 0; i < lines->size(); ++i) {
      const std::string line = TrimText((*lines)[i]);
      // Lines go straight to the engines, not through MainLine, so a card line here does not open
      // another sub-script. File names are resolved in the card's folder, not the base folder.
      if (!IsCommentOrEmpty(line)) Instruction(path, static_cast<int>(i + 1), line, dir);
    }
  }

  // Offers the line to fresh engines in the run's order, as OfferLine does.
  void Instruction(const std::string& file, int number, const std::string& line, const std::string& dir) {
    Engine* engines[] = {&FBoot, &FInst, &FPsd, &FJtag};
    // The engines are reused from line to line. One still busy with an earlier line would
    // otherwise count as claiming this one.
    for (Engine* engine : engines) engine->Reset();
    FBoot.SetInstruction(line);
    FBoot.Step();
    FInst.SetInstruction(line);
    FInst.Step();
    FPsd.SetInstruction(line);
    FPsd.Step();
    FJtag.SetInstruction(line);
    FJtag.Step();
    // A single step is enough to tell: an engine that recognises the line has become busy, and if
    // none has, the line belongs to nobody.
    if (!FBoot.Busy() && !FInst.Busy() && !FPsd.Busy() && !FJtag.Busy()) {
      Problem(file, number, "no instruction of any engine: \"" + line + "\"");
      return;
    }
    // The file name as each engine takes it from what its claim left of the instruction.
    std::string name;
    FileKind kind = FileKind::Hex;
    if (FBoot.CurrentState() == BootLoaderEngine::State::kStartUpload) {
      name = TrimLeftText(std::string_view(FBoot.Instruction()).substr(1));
      // The name ends at the first space, so " a.hex 5" after the leading character gives "a.hex".
      // Without a space, find returns npos and the whole rest is kept. The two engines below take
      // the entire trimmed rest instead, inner spaces included.
      name = name.substr(0, name.find(' '));
    } else if (FPsd.CurrentState() == PsdEngine::State::kStartProgram) {
      name = TrimText(std::string_view(FPsd.Instruction()).substr(1));
    } else if (FJtag.CurrentState() == JtagEngine::State::kPlayCommand) {
      name = TrimText(std::string_view(FJtag.Instruction()).substr(1));
      kind = FileKind::Effect;
    } else {
      // The line was claimed but starts no file operation, so there is nothing further to look up.
      return;
    }
    // Without this test the path would be the folder itself.
    if (name.empty()) {
      Problem(file, number, "the instruction names no file: \"" + line + "\"");
      return;
    }
    const std::string path = dir + name;
    if (!hex::FileExists(path)) {
      // Line 0: the closing instruction the run adds after the last line.
      Problem(file, number,
              path + " not found" +
                  (number == 0 ? ", which every run of " + FileNameOf(file) + " writes" : ""));
      return;
    }
    CheckFile(path, kind);
  }

  void CheckFile(const std::string& path, FileKind kind) {
    // Only existing files get here, so a good file named by ten lines is read once, while a
    // missing one is reported at each line that names it.
    if (!FFiles.insert(path).second) return;
    ++FReport.Files;
    if (kind == FileKind::Hex) {
      const std::optional<std::vector<std::string>> lines = hex::ReadTextLines(path);
      if (!lines || lines->empty()) {
        Problem(path, 0, "the HEX file is empty or cannot be read");
        return;
      }
      // CheckHexLines leaves the file field empty; the path is filled in here.
      for (PackageProblem& problem : CheckHexLines(*lines))
        Problem(path, problem.Line, std::move(problem.Message));
      return;
    }
    SvfFile effect;
    const int32_t count = effect.Open(path);
    if (count <= 0) {
      Problem(path, 0, "the effect file is empty or cannot be read");
      return;
    }
    // A play stops at the first line refused; a few more show whether the file is of another kind.
    int refused = 0;
    for (int32_t n = 1; n <= count; ++n) {
      std::string output;
      SvfScan scan;
      // ReadLine is called exactly once per pass, refused line or not, which keeps n in step with
      // the line being parsed. The output and scan start fresh for each line.
      ParseSvfStatement(effect.ReadLine(), output, scan);
      if (output != kSvfError) continue;
      if (++refused <= kMaxRefusedLinesShown)
        Problem(path, n, "the effect file reader does not accept this line");
    }
    if (refused > kMaxRefusedLinesShown)
      Problem(path, 0,
              std::to_string(refused - kMaxRefusedLinesShown) +
                  " more lines the effect file reader does not accept");
  }

  std::string FBase;
  PackageReport FReport;
  std::set<std::string> FScripts;
  std::set<std::string> FFiles;
  BootLoaderEngine FBoot;
  InstructionEngine FInst;
  PsdEngine FPsd;
  JtagEngine FJtag;
};

}  // namespace

// Each line yields at most one problem, because every failed test skips the rest. The later tests
// rely on this: they index bytes that the earlier ones have shown to exist.
std::vector<PackageProblem> CheckHexLines(const std::vector<std::string>& lines) {
  std::vector<PackageProblem> problems;
  bool ended = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    const std::string& line = lines[i];
    if (line.empty() || line[0] != ':') {
      problems.push_back({{}, number, "not an Intel HEX record (a record begins with ':')"});
      continue;
    }
    const std::string_view digits = std::string_view(line).substr(1);
    bool allDigits = true;
    for (const char c : digits) allDigits = allDigits && IsRecordDigit(c);
    // Ten digits are the five bytes every record has: count, two address bytes, type and checksum.
    // This minimum keeps bytes[3] and the subtraction of 5 below within range.
    if (!allDigits || digits.size() % 2 != 0 || digits.size() < 10) {
      problems.push_back(
          {{}, number, "malformed record: an even number of hex digits, at least 10, must follow ':'"});
      continue;
    }
    std::vector<int> bytes;
    for (size_t k = 0; k < digits.size(); k += 2)
      bytes.push_back(16 * RecordDigit(digits[k]) + RecordDigit(digits[k + 1]));
    // The first byte counts the data bytes only. In ":0300300002337A1E" it is 3, so 3 + 5 = 8
    // bytes are expected, which is what the 16 digits give.
    const size_t expected = static_cast<size_t>(bytes[0]) + 5;
    if (bytes.size() != expected) {
      problems.push_back({{},
                          number,
                          "the record holds " + std::to_string(bytes.size() - 5) +
                              " data bytes but its count says " + std::to_string(bytes[0])});
      continue;
    }
    int sum = 0;
    for (size_t k = 0; k + 1 < bytes.size(); ++k) sum += bytes[k];
    // The checksum brings the sum of all bytes to a multiple of 256. For ":0300300002337A1E" the
    // bytes before it add up to 226, so 30, or 1E, is expected. The outer remainder turns 256 into
    // 0 when the sum is already a multiple.
    const int check = (256 - sum % 256) % 256;
    if (bytes.back() != check) {
      problems.push_back({{},
                          number,
                          "record checksum " + hex::ByteToHex(static_cast<uint8_t>(bytes.back())) +
                              ", expected " + hex::ByteToHex(static_cast<uint8_t>(check))});
      continue;
    }
    // Reached only by a record that passed every test, so a damaged end record does not count as
    // the end.
    if (bytes[3] == 0x01) ended = true;
  }
  if (!ended) problems.push_back({{}, 0, "no end record (" + std::string(hex::kEndRecord) + ")"});
  return problems;
}

PackageReport CheckPackage(const std::string& baseDir, const std::string& mainScript) {
  return PackageChecker(baseDir).Run(mainScript);
}

}  // namespace orbex
