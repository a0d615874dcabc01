// The files of an update package as a run read them, once: scripts, HEX images and effect files
// held whole in memory and split into lines the way each kind is read. The engines and the run
// take every byte they send from here and never from the disk: a file changed, removed or added
// on disk after the package was read changes nothing a run sends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbex {

// How a file's bytes become lines.
enum class LineRule : uint8_t {
  kText,    // scripts and HEX files: CR LF, CR or LF ends a line; a NUL byte ends the text
  kEffect,  // effect files: LF ends a line and a CR before it is dropped; Ctrl-Z ends the file
};

struct PackageFile {
  std::string bytes;
  std::vector<std::string_view> lines;  // views into `bytes`
};

class PackageFiles {
 public:
  // Keeps the bytes read at `path` (a file already kept there under the same rule is replaced).
  const PackageFile& Add(const std::string& path, std::string bytes, LineRule rule);
  // The file read at `path`, or nullptr when the package held none there.
  const PackageFile* Find(const std::string& path, LineRule rule) const;
  // Calls `visit(path, file)` for every file kept, by rule and then path (a file kept under both
  // rules comes twice).
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const auto& [key, file] : files_) visit(key.second, *file);
  }
  // The bytes of every file kept.
  uint64_t TotalBytes() const { return total_bytes_; }

 private:
  std::map<std::pair<LineRule, std::string>, std::unique_ptr<PackageFile>> files_;
  uint64_t total_bytes_ = 0;
};

// An effect file's lines: a line feed ends a line (a carriage return right before it is dropped),
// a last line without one counts, a Ctrl-Z ends the file, and a UTF-8 byte-order mark before the
// first line is skipped.
std::vector<std::string_view> SplitEffectLines(std::string_view text);

}  // namespace orbex
