// The command line's options as a test writes them: words after the program's name.
#pragma once

#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "platform/CommandLineBytes.h"

namespace orbex {

inline CliParseResult Parse(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"orbex-updater-cli"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return ParseCliOptions(CommandLineWords(static_cast<int>(argv.size()), argv.data()));
}

}  // namespace orbex
