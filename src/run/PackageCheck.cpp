/*
 * Walks a package from its main script down and collects the problems it meets in one report
 * instead of stopping at the first. Run hands each main script line to MainLine, which either
 * opens a card's sub-script through CardScript or passes the line to Instruction; that asks the
 * engines which file is named, loads it with ReadNamed and has CheckContent look at its lines.
 * Files loaded on the way gather in `files_`, and all reads draw on the same `budget_`. The seal
 * comes last, because it is checked over the files gathered by then, yet its problems are moved to
 * the front of the list.
 */
#include "run/PackageCheck.h"

#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "engines/BootLoaderEngine.h"
#include "engines/EngineTexts.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "hex/IntelHex.h"
#include "run/BaseFolder.h"
#include "run/FileChecks.h"
#include "run/Manifest.h"
#include "run/PackageReader.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

// The cast matters where char is signed: a byte from 0x80 up would be negative and pass for one
// below 32. A tab (9) counts as a control character too.
bool HasControlCharacter(std::string_view line) {
  for (const char c : line)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

bool IsFourHexDigits(std::string_view text) {
  if (text.size() != 4) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Where a file is named: the script and its line (0: the closing instruction the run adds).
struct Mention {
  std::string script;
  int line = 0;
};

// Serves a single Run, which moves the report out at its end.
class PackageReading {
 public:
  PackageReading(const std::string& base_dir, const ManualChoice& parts, const SealPolicy& seal)
      : root_(base_dir), base_(WithTrailingSlash(base_dir)), parts_(parts), seal_(seal) {}

  PackageReport Run(const std::string& main_script) {
    const Mention main{main_script, 0};
    // The empty root lifts the package bounds for this one file, so the main script may have an
    // absolute path or lie outside the base folder. If it cannot be read, the steps below still
    // run and the report still tells of the seal.
    if (const PackageFile* file =
            ReadScript(main, "", main_script, main_script, "the main script cannot be read")) {
      // A copy, because the filter rewrites lines and the snapshot must keep the file as it was
      // read.
      std::vector<std::string> lines(file->lines.begin(), file->lines.end());
      // Lines the run turns into comments are lines it will not play.
      FilterMainScript(lines, parts_);
      const std::string script_name = FileNameOf(main_script);
      for (size_t i = 0; i < lines.size(); ++i)
        MainLine({main_script, static_cast<int>(i + 1)}, TrimText(lines[i]), script_name);
    }
    // A run of "script.ini" ends by writing the option block of the base folder.
    if (FileNameOf(main_script) == kDefaultScriptName)
      Instruction(main, std::string(kInstrBootOption), base_);
    // Must follow the last instruction: a file read after this would not be among those given to
    // the seal check.
    CheckSealOf(main_script);
    report_.package = files_;
    return std::move(report_);
  }

 private:
  // The mention's file is entered both as the place of the problem and as the script that led to
  // it. When the mention points into a HEX or effect file, the caller corrects `script` on the
  // entry just added.
  void Problem(const Mention& at, std::string message, std::string run_text, bool absent = false) {
    report_.problems.push_back(
        {at.script, at.line, std::move(message), std::move(run_text), at.script, absent});
  }
  void SyntaxProblem(const Mention& at, std::string message) {
    Problem(at, std::move(message), std::string(kMsgSyntaxError) + std::to_string(at.line));
  }

  // The file at `path`, read once whatever names it again; nullptr (with the problem listed the
  // first time) when it cannot be used.
  const PackageFile* ReadNamed(const Mention& at, const std::string& root, const std::string& path,
                               std::string_view name, LineRule rule, const std::string& absent_message = "") {
    // The rule is part of the key, so a path asked for under another rule is read and added again,
    // and takes from the budget again.
    const auto key = std::make_pair(rule, path);
    if (const auto it = read_.find(key); it != read_.end()) return it->second;
    // The entry starts as nullptr and stays so when the read fails, which is how a second mention
    // returns at once without listing the problem again.
    const PackageFile*& kept = read_[key];
    FileRead read = ReadPackageFile(root, path, name, budget_);
    // Only a missing file is marked absent, which lets the package through Refusal; the other
    // failures refuse it.
    if (read.result == FileRead::Result::kAbsent) {
      Problem(at, absent_message.empty() ? path + " not found" : absent_message,
              path + std::string(kMsgFileNotFound), true);
    } else if (read.result != FileRead::Result::kRead) {
      const bool outside = read.result == FileRead::Result::kOutside;
      Problem(at, std::string(name) + ": " + read.reason,
              outside ? std::string(kMsgFileOutsidePackage) + std::string(name)
                      : path + std::string(kMsgFileNotFound));
    } else {
      kept = &files_->Add(path, std::move(read.bytes), rule);
    }
    return kept;
  }

  // The manifest or its signature, read within the package's bounds; nothing when absent or
  // refused (then with its problem in `problems`).
  std::optional<std::string> ReadSealFile(std::string_view name, std::vector<PackageProblem>& problems) {
    const std::string path = base_ + std::string(name);
    // Read directly and not through ReadNamed, so the seal files stay out of `files_`, though
    // their bytes still count against the budget.
    FileRead read = ReadPackageFile(root_, path, name, budget_);
    if (read.result == FileRead::Result::kRead) return std::move(read.bytes);
    // A missing seal file is no problem at this point: CheckSeal receives the empty optional. The
    // script is left blank here and filled in by CheckSealOf.
    if (read.result != FileRead::Result::kAbsent)
      problems.push_back({path, 0, read.reason, std::string(name) + ": " + read.reason, "", false});
    return std::nullopt;
  }

  void CheckSealOf(const std::string& main_script) {
    std::vector<PackageProblem> problems;
    SealFiles seal;
    seal.manifest = ReadSealFile(kManifestName, problems);
    seal.signature = ReadSealFile(kManifestSignatureName, problems);
    SealCheck check = CheckSeal(root_, *files_, seal, seal_);
    problems.insert(problems.end(), std::make_move_iterator(check.problems.begin()),
                    std::make_move_iterator(check.problems.end()));
    report_.seal = std::move(check.report);
    // Set whenever the manifest could be read, even if the seal is then refused.
    if (seal.manifest) report_.seal.manifest_sha256 = Sha256Hex(*seal.manifest);
    if (problems.empty()) return;
    for (PackageProblem& problem : problems) problem.script = main_script;
    // A single problem is enough to override the state CheckSeal reported, including one met while
    // reading the seal files. The first problem supplies the text.
    report_.seal.state = SealState::kRefused;
    report_.seal.text = problems.front().run_text;
    auto at = report_.problems.begin();
    if (at != report_.problems.end() && at->file == main_script && at->line == 0) ++at;
    report_.problems.insert(at, problems.begin(), problems.end());
  }

  const PackageFile* ReadScript(const Mention& at, const std::string& root, const std::string& path,
                                std::string_view name, const std::string& absent_message = "") {
    const PackageFile* file = ReadNamed(at, root, path, name, LineRule::kText, absent_message);
    if (!file) return nullptr;
    ++report_.scripts;
    // The NUL is listed as a problem but the file is still returned, so the lines after it are
    // checked as well.
    if (const int nul = NulByteLine(file->bytes); nul > 0)
      SyntaxProblem({path, nul}, "a NUL byte ends the script here: the lines after it would be skipped");
    return file;
  }

  void MainLine(const Mention& at, const std::string& line, const std::string& script_name) {
    // Tested before the general card key, so a line that starts with both goes to the motherboard.
    if (line.starts_with(kKeyMotherboardCard)) {
      CardScript(at, std::string(kMotherboardCard.folder), script_name, true);
      return;
    }
    if (line.starts_with(kKeyCard)) {
      const std::string rest = TrimText(line.substr(kKeyCard.size()));
      // Only the first character after the key selects the card. An empty rest becomes -1, and the
      // range test below guards the index into kExtensionCards.
      const int32_t card = rest.empty() ? -1 : hex::HexValue(rest[0]);
      if (card < 0 || card >= static_cast<int32_t>(kExtensionCards.size())) {
        SyntaxProblem(at, "\"" + line + "\" selects no card: the cards are CM and C0");
        return;
      }
      CardScript(at, std::string(kExtensionCards[static_cast<size_t>(card)].folder), script_name, false);
      return;
    }
    if (!IsCommentOrEmpty(line)) Instruction(at, line, base_);
  }

  // A card's sub-script has the same file name as the main script, but lies in the card's folder.
  // The parts are joined without a separator, so `base_` and `folder` must each end in one.
  void CardScript(const Mention& at, const std::string& folder, const std::string& script_name,
                  bool motherboard) {
    const std::string dir = base_ + folder;
    const std::string path = dir + script_name;
    // A card line that comes again runs the same sub-script: it is read and checked once.
    if (!card_scripts_.insert(path).second) return;
    const PackageFile* file = ReadScript(at, root_, path, folder + script_name);
    if (!file) return;
    std::vector<std::string> lines(file->lines.begin(), file->lines.end());
    if (motherboard) FilterMotherboardScript(lines, parts_);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string line = TrimText(lines[i]);
      // Files named here are looked up in the card's folder, not the base folder. A card line
      // inside a sub-script is not followed; it is offered to the engines like any other line.
      if (!IsCommentOrEmpty(line)) Instruction({path, static_cast<int>(i + 1)}, line, dir);
    }
  }

  // Checks one instruction in a fixed order, control characters, engine, file name, sum, and stops
  // at the first failure, so a line gives at most one syntax problem and its file is opened only
  // when the line itself holds up.
  void Instruction(const Mention& at, const std::string& line, const std::string& dir) {
    if (HasControlCharacter(line)) {
      SyntaxProblem(at, "a control character in the instruction \"" + line + "\"");
      return;
    }
    bool taken = false;
    const std::optional<NamedFile> named = FileNamedBy(line, taken);
    if (!taken) {
      SyntaxProblem(at, "no engine takes this instruction: \"" + line + "\"");
      return;
    }
    // An engine took the line but it needs no file, so there is nothing more to check.
    if (!named) return;
    if (named->name.empty()) {
      SyntaxProblem(at, "the instruction names no file: \"" + line + "\"");
      return;
    }
    if (!named->given_sum.empty() && !IsFourHexDigits(named->given_sum)) {
      SyntaxProblem(at, "the sum after the file name must be four hex digits: \"" + named->given_sum + "\"");
      return;
    }
    const LineRule rule = LineRuleOf(*named);
    const std::string path = dir + named->name;
    const std::string absent =
        at.line == 0 ? path + " not found, which every run of " + FileNameOf(at.script) + " writes" : "";
    const PackageFile* file = ReadNamed(at, root_, path, named->name, rule, absent);
    if (file) CheckContent(at, path, *file, *named);
  }

  void CheckContent(const Mention& at, const std::string& path, const PackageFile& file,
                    const NamedFile& named) {
    const bool effect = named.kind == NamedFile::Kind::kEffect;
    // A HEX file is checked again for each area a verify record covers.
    const auto key = std::make_tuple(path, effect, named.verified_area.first, named.verified_area.last);
    if (!checked_.insert(key).second) return;
    ++report_.files;
    const Mention in_file{path, 0};
    // Reported for the file as a whole, since there is no line to point at, and with the error
    // text the engine supplied for an empty file.
    if (file.lines.empty()) {
      Problem(in_file, effect ? "the effect file has no line" : "the HEX file has no record",
              std::string(named.empty_file_error));
      report_.problems.back().script = at.script;
      return;
    }
    const std::vector<LineProblem> problems =
        effect ? CheckEffectLines(file.bytes, file.lines)
               : CheckHexRecords(file.bytes, file.lines, named.verified_area);
    // Each bad line becomes its own problem, placed at its line in the checked file, while
    // `script` is set back to the script that named it.
    for (const LineProblem& problem : problems) {
      const std::string number = std::to_string(problem.line);
      Problem({path, problem.line}, problem.why,
              effect ? std::string(kMsgErrorInEffectFileLine) + number
                     : std::string(kMsgNotARecord) + named.name + " line " + number);
      report_.problems.back().script = at.script;
    }
  }

  std::string root_;
  std::string base_;
  ManualChoice parts_;
  // Held by reference: the caller's policy must outlive the reading.
  const SealPolicy& seal_;
  uint64_t budget_ = kMaxPackageBytes;
  PackageReport report_;
  std::shared_ptr<PackageFiles> files_ = std::make_shared<PackageFiles>();
  // Points at the files held by `files_`, so adding a file there must not move the earlier ones.
  std::map<std::pair<LineRule, std::string>, const PackageFile*> read_;
  std::set<std::string> card_scripts_;
  std::set<std::tuple<std::string, bool, uint16_t, uint16_t>> checked_;
};

}  // namespace

// The engines are made anew for each call, so nothing an earlier line set in them can affect how
// this one is taken.
std::optional<NamedFile> FileNamedBy(const std::string& line, bool& taken) {
  BootLoaderEngine boot;
  InstructionEngine instructions;
  PsdEngine psd;
  JtagEngine jtag;
  std::optional<NamedFile> named;
  taken = false;
  for (Engine* engine : std::array<Engine*, 4>{&boot, &instructions, &psd, &jtag}) {
    // Claim stands before `|| taken` on purpose: the other way round, the engines after the first
    // taker would never be offered the line. FileToRead is asked after Claim, and the first engine
    // that names a file wins.
    taken = engine->Claim(line) || taken;
    if (!named) named = engine->FileToRead();
  }
  return named;
}

// The pointer leads into `problems`, so it holds only while the report lives and that list is
// unchanged.
const PackageProblem* PackageReport::Refusal() const {
  for (const PackageProblem& problem : problems)
    if (!problem.absent) return &problem;
  return nullptr;
}

PackageReport ReadPackage(const std::string& base_dir, const std::string& main_script,
                          const ManualChoice& parts, const SealPolicy& seal) {
  return PackageReading(base_dir, parts, seal).Run(main_script);
}

std::string ProblemText(const PackageProblem& problem) {
  return problem.file + (problem.line > 0 ? ":" + std::to_string(problem.line) : "") + ": " + problem.message;
}

}  // namespace orbex
