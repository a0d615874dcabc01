#include "run/PackageCheck.h"

#include <array>
#include <optional>
#include <set>

#include "engines/BootLoaderEngine.h"
#include "engines/EngineTexts.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "engines/SvfReader.h"
#include "hex/IntelHex.h"
#include "hex/TextLines.h"
#include "run/BaseFolder.h"
#include "run/RunTexts.h"
#include "run/ScriptLines.h"

namespace orbex {

namespace {

constexpr int kMaxRefusedLinesShown = 10;

bool IsRecordDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int RecordDigit(char c) { return c >= 'a' ? c - 'a' + 10 : hex::HexValue(c); }

class PackageChecker {
 public:
  PackageChecker(const std::string& base_dir, const ManualChoice& parts)
      : base_(WithTrailingSlash(base_dir)), parts_(parts) {
    for (Engine* engine : Engines()) engine->SetPackageRoot(base_dir);
  }

  PackageReport Run(const std::string& main_script) {
    std::optional<std::vector<std::string>> lines = ReadScript(main_script);
    if (!lines) {
      Problem(main_script, 0, "the main script cannot be read");
      return report_;
    }
    // Lines the run turns into comments are lines it will not play.
    FilterMainScript(*lines, parts_);
    const std::string script_name = FileNameOf(main_script);
    for (size_t i = 0; i < lines->size(); ++i)
      MainLine(main_script, static_cast<int>(i + 1), TrimText((*lines)[i]), script_name);
    // A run of "script.ini" ends by writing the option block of the base folder.
    if (script_name == kDefaultScriptName) Instruction(main_script, 0, std::string(kInstrBootOption), base_);
    return report_;
  }

 private:
  void Problem(const std::string& file, int line, std::string message) {
    report_.problems.push_back({file, line, std::move(message)});
  }

  std::optional<std::vector<std::string>> ReadScript(const std::string& path) {
    std::optional<std::vector<std::string>> lines = hex::ReadTextLines(path);
    if (lines) ++report_.scripts;
    return lines;
  }

  void MainLine(const std::string& file, int number, const std::string& line,
                const std::string& script_name) {
    if (line.starts_with(kKeyMotherboardCard)) {
      CardScript(file, number, base_ + std::string(kMotherboardCard.folder), script_name, true);
      return;
    }
    if (line.starts_with(kKeyCard)) {
      const std::string rest = TrimText(line.substr(kKeyCard.size()));
      const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
      if (card < 0 || card >= static_cast<int32_t>(kExtensionCards.size())) {
        Problem(file, number, "\"" + line + "\" selects no card: the cards are CM and C0");
        return;
      }
      CardScript(file, number, base_ + std::string(kExtensionCards[static_cast<size_t>(card)].folder),
                 script_name, false);
      return;
    }
    if (!IsCommentOrEmpty(line)) Instruction(file, number, line, base_);
  }

  void CardScript(const std::string& file, int number, const std::string& dir, const std::string& script_name,
                  bool motherboard) {
    const std::string path = dir + script_name;
    // A card line that comes again runs the same sub-script: it is checked once.
    if (!scripts_.insert(path).second) return;
    if (!InsidePackage(base_, path)) {
      Problem(file, number, std::string(kMsgFileOutsidePackage) + path);
      return;
    }
    std::optional<std::vector<std::string>> lines = ReadScript(path);
    if (!lines) {
      Problem(file, number, "the card sub-script " + path + " cannot be read");
      return;
    }
    if (motherboard) FilterMotherboardScript(*lines, parts_);
    for (size_t i = 0; i < lines->size(); ++i) {
      const std::string line = TrimText((*lines)[i]);
      if (!IsCommentOrEmpty(line)) Instruction(path, static_cast<int>(i + 1), line, dir);
    }
  }

  // The engines in the run's order: boot loader, instruction, PSD, JTAG.
  std::array<Engine*, 4> Engines() { return {&boot_, &instructions_, &psd_, &jtag_}; }

  // Offers the line to fresh engines in the run's order, as OfferLine does.
  void Instruction(const std::string& file, int number, const std::string& line, const std::string& dir) {
    for (Engine* engine : Engines()) engine->Reset();
    bool taken = false;
    std::optional<NamedFile> named;
    for (Engine* engine : Engines()) {
      taken = engine->Claim(line) || taken;
      if (!named) named = engine->FileToRead();
    }
    if (!taken) {
      Problem(file, number, "no instruction of any engine: \"" + line + "\"");
      return;
    }
    if (!named) return;
    const std::string& name = named->name;
    if (name.empty()) {
      Problem(file, number, "the instruction names no file: \"" + line + "\"");
      return;
    }
    const std::string path = dir + name;
    if (!NamedFileInPackage(base_, path, name)) {
      Problem(file, number, std::string(kMsgFileOutsidePackage) + name);
      return;
    }
    if (!hex::FileExists(path)) {
      // Line 0: the closing instruction the run adds after the last line.
      Problem(
          file, number,
          path + " not found" + (number == 0 ? ", which every run of " + FileNameOf(file) + " writes" : ""));
      return;
    }
    CheckFile(path, named->kind);
  }

  void CheckFile(const std::string& path, NamedFile::Kind kind) {
    if (!files_.insert(path).second) return;
    ++report_.files;
    if (kind == NamedFile::Kind::kHex) {
      const std::optional<std::vector<std::string>> lines = hex::ReadTextLines(path);
      if (!lines || lines->empty()) {
        Problem(path, 0, "the HEX file is empty or cannot be read");
        return;
      }
      for (PackageProblem& problem : CheckHexLines(*lines))
        Problem(path, problem.line, std::move(problem.message));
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

  std::string base_;
  ManualChoice parts_;
  PackageReport report_;
  std::set<std::string> scripts_;
  std::set<std::string> files_;
  BootLoaderEngine boot_;
  InstructionEngine instructions_;
  PsdEngine psd_;
  JtagEngine jtag_;
};

}  // namespace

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
    bool all_digits = true;
    for (const char c : digits) all_digits = all_digits && IsRecordDigit(c);
    if (!all_digits || digits.size() % 2 != 0 || digits.size() < 10) {
      problems.push_back(
          {{}, number, "malformed record: an even number of hex digits, at least 10, must follow ':'"});
      continue;
    }
    std::vector<int> bytes;
    for (size_t k = 0; k < digits.size(); k += 2)
      bytes.push_back(16 * RecordDigit(digits[k]) + RecordDigit(digits[k + 1]));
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
    const int check = (256 - sum % 256) % 256;
    if (bytes.back() != check) {
      problems.push_back({{},
                          number,
                          "record checksum " + hex::ByteToHex(static_cast<uint8_t>(bytes.back())) +
                              ", expected " + hex::ByteToHex(static_cast<uint8_t>(check))});
      continue;
    }
    if (bytes[3] == 0x01) ended = true;
  }
  if (!ended) problems.push_back({{}, 0, "no end record (" + std::string(hex::kEndRecord) + ")"});
  return problems;
}

PackageReport CheckPackage(const std::string& base_dir, const std::string& main_script,
                           const ManualChoice& parts) {
  return PackageChecker(base_dir, parts).Run(main_script);
}

std::string ProblemText(const PackageProblem& problem) {
  return problem.file + (problem.line > 0 ? ":" + std::to_string(problem.line) : "") + ": " + problem.message;
}

}  // namespace orbex
