// A problem the reading of a package found: where, why, and what a run says of it.
#pragma once

#include <string>

namespace orbex {

struct PackageProblem {
  std::string file;
  int line = 0;  // 1-based; 0 when the problem is the whole file
  std::string message;
  // The error a run gives for it ("Syntax Error in script file line : 3", "PATH File not found
  // !!!"), and the script whose line led to it, shown under that error.
  std::string run_text;
  std::string script;
  // The package does not hold this file: a run needs it only when it reaches the part that uses
  // it. Every other problem refuses the whole package before the link opens.
  bool absent = false;
};

}  // namespace orbex
