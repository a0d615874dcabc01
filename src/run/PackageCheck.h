// Reading and checking an update package, once, the way a run reads it: the main script and the
// card sub-scripts it selects, every instruction line offered to fresh engines (a line is valid
// when one takes it), and every file an instruction names, read into memory and checked (HEX
// files as well-formed records that land where their verify record covers, effect files as lines
// the SVF reader turns into records). The files read are the run's snapshot: it sends nothing
// else. `--check` and every run use this one reading.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/Engine.h"
#include "engines/PackageFiles.h"
#include "run/PackageProblem.h"
#include "run/ScriptLines.h"
#include "run/Seal.h"

namespace orbex {

struct PackageReport {
  std::vector<PackageProblem> problems;
  int scripts = 0;                              // scripts read
  int files = 0;                                // HEX and effect files read
  std::shared_ptr<const PackageFiles> package;  // every file read, as it was read
  SealReport seal;                              // what the package's seal says of it

  // The first problem that refuses the whole package, or nullptr.
  const PackageProblem* Refusal() const;
};

// `base_dir` without a trailing delimiter; `main_script` the script's path; what Manual mode leaves
// out is left out of the reading too, as the run leaves it out. The package's seal is read too and
// checked over what was read, under `seal`: its problems come first (after the main script's own,
// when it cannot be read).
PackageReport ReadPackage(const std::string& base_dir, const std::string& main_script,
                          const ManualChoice& parts = {}, const SealPolicy& seal = {});

// The file a script line names, as the engine that takes it reads it (offered to fresh engines
// in the run's order); `taken` tells whether any engine takes the line at all.
std::optional<NamedFile> FileNamedBy(const std::string& line, bool& taken);

// "FILE:LINE: message" (no ":LINE" for a problem of the whole file).
std::string ProblemText(const PackageProblem& problem);

}  // namespace orbex
