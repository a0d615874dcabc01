// The manifest of a sealed package, "MANIFEST.sha256": a line for each file of the package,
// "<64 lower-case hex digits>  <path relative to the package>", which is what sha256sum writes, so
// that `sha256sum -c MANIFEST.sha256` run in the package's folder checks it by hand too. It lists
// every file but itself, its signature and the saved connection "Updater.prm".
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbex {

inline constexpr std::string_view kManifestName = "MANIFEST.sha256";
inline constexpr std::string_view kManifestSignatureName = "MANIFEST.sha256.minisig";

struct ManifestProblem {
  int line = 0;  // 1-based
  std::string why;
};

struct Manifest {
  // The path (relative to the package, as ManifestPath writes it) and its SHA-256 in lower case.
  std::map<std::string, std::string> digests;
  std::vector<ManifestProblem> problems;  // lines that cannot be read, in order
};

Manifest ParseManifest(std::string_view text);

// A relative path as the manifest names it ("MB/BOOT.HEX": no "./", no "x/.."); empty when the
// path leads out of the folder, is absolute or names no file.
std::string ManifestPath(std::string_view path);

struct ManifestMaking {
  std::string text;  // the manifest's lines, sorted bytewise by path
  size_t files = 0;
  std::string error;  // why it could not be made; empty when it was
};

// The manifest of every regular file under the folder `base_dir` (a symbolic link to a file is
// listed under its own name; one to a folder is not followed). A name holding a new line or a
// backslash, which sha256sum would escape, is refused.
ManifestMaking MakeManifest(const std::string& base_dir);

}  // namespace orbex
