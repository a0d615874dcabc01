// The offline check of an update package: the main script and the card sub-scripts it selects are
// read the way a run reads them, every instruction line is offered to fresh engines (a line is
// valid when one takes it), and every file an instruction names must exist and read cleanly: HEX
// files as well-formed records with correct checksums, effect files without a line the SVF reader
// refuses; and every file must lie inside the package. No device and no link are involved. The
// run makes the same check before it sends anything.
#pragma once

#include <string>
#include <vector>

#include "run/ScriptLines.h"

namespace orbex {

struct PackageProblem {
  std::string file;
  int line = 0;  // 1-based; 0 when the problem is the whole file
  std::string message;
};

struct PackageReport {
  std::vector<PackageProblem> problems;
  int scripts = 0;  // scripts read
  int files = 0;    // HEX and effect files read
};

// `base_dir` without a trailing delimiter; `main_script` the script's path; what Manual mode leaves
// out is left out of the check too, as the run leaves it out.
PackageReport CheckPackage(const std::string& base_dir, const std::string& main_script,
                           const ManualChoice& parts = {});

// "FILE:LINE: message" (no ":LINE" for a problem of the whole file).
std::string ProblemText(const PackageProblem& problem);

// The problems of one Intel HEX file's lines (File left empty).
std::vector<PackageProblem> CheckHexLines(const std::vector<std::string>& lines);

}  // namespace orbex
