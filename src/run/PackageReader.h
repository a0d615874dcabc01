// Reading the files of an update package from the disk, once, within bounds: a file of more than
// 64 MB, or a package of more than 256 MB, is refused before it is read whole, and every way a
// read can fail is told apart (absent, a symbolic link loop, outside the package, unreadable).
// Paths are bytes, as the system gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbex {

inline constexpr uint64_t kMaxPackageFileBytes = 64ull << 20;
inline constexpr uint64_t kMaxPackageBytes = 256ull << 20;

// Whether `path`, with every symbolic link followed, lies inside the folder `root`. An empty root
// holds everything.
bool InsidePackage(const std::string& root, const std::string& path);

struct FileRead {
  enum class Result : uint8_t { kRead, kAbsent, kOutside, kRefused };
  Result result = Result::kAbsent;
  std::string bytes;   // kRead
  std::string reason;  // kOutside, kRefused: why, for the problem list
};

// Reads the file at `path`. `root` non-empty: the file must lie inside that folder, and `name` (how
// a script named it) must not be absolute. `budget` is what the package may still read; a file
// read is taken from it.
FileRead ReadPackageFile(const std::string& root, const std::string& path, std::string_view name,
                         uint64_t& budget);

}  // namespace orbex
