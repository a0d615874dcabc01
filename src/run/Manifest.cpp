/*
 * Writes and reads a package's list of SHA-256 digests in the format of sha256sum. MakeManifest
 * walks the folder, sorts the relative paths and hashes each file, giving up at the first error.
 * ParseManifest works on text alone and goes on past a bad line, so one pass gathers its problems
 * beside the entries it could read. Both sides use lower-case digests and paths relative to the
 * package with '/' between folders.
 */
#include "run/Manifest.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "run/Minisign.h"
#include "run/RunTexts.h"

namespace orbex {

namespace {

namespace fs = std::filesystem;

constexpr size_t kDigestDigits = 64;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool HasControlCharacter(std::string_view text) {
  // Without the cast, the bytes of UTF-8 names could be negative and pass for control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// The digest and the path of one line, or why the line is not one of sha256sum's.
std::string ReadLine(std::string_view line, std::string& digest, std::string& path) {
  if (line.starts_with('\\'))
    return "an escaped file name (one with a new line or a backslash): such a file cannot be sealed";
  // The length test runs first, so all_of stays inside the line and at least one character of name
  // is left. The digits fill positions 0 to 63, a blank stands at 64, a blank or '*' (sha256sum's
  // binary mark) at 65, and the name begins at 66.
  const bool digits =
      line.size() > kDigestDigits + 2 && std::all_of(line.begin(), line.begin() + kDigestDigits, IsHexDigit);
  if (!digits || line[kDigestDigits] != ' ' ||
      (line[kDigestDigits + 1] != ' ' && line[kDigestDigits + 1] != '*'))
    return "not a line of sha256sum: 64 hex digits, two spaces and a file name expected";
  const std::string_view name = line.substr(kDigestDigits + 2);
  if (HasControlCharacter(name)) return "a control character in the file name";
  path = ManifestPath(name);
  if (path.empty()) return "\"" + std::string(name) + "\" names no file inside the package";
  digest = std::string(line.substr(0, kDigestDigits));
  // FileDigest writes lower case, so digests from both sides can be compared as plain text.
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
  return {};
}

// Compares the whole relative path, not just the file name. The manifest cannot hold its own
// digest, as writing it would change the file.
bool IsLeftOut(const std::string& path) {
  return path == kManifestName || path == kManifestSignatureName || path == kParameterFileName;
}

// The SHA-256 of a file read in pieces (a package's files are not bounded while it is sealed).
std::optional<std::string> FileDigest(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file || !SodiumReady()) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> buffer(1 << 20);
  // The last read usually comes up short and sets the fail bit, yet its gcount bytes are hashed
  // before the loop tests the stream again. An empty file hashes zero bytes and still gets a
  // digest.
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<unsigned long long>(file.gcount());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), got);
  }
  // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal end.
  if (file.bad()) return std::nullopt;
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> text{};
  sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
  return std::string(text.data(), kDigestDigits);
}

// The paths of the regular files under `base`, relative to it, or the error that stopped the walk.
std::string ListFiles(const fs::path& base, std::vector<std::string>& paths) {
  std::error_code error;
  fs::recursive_directory_iterator walk(base, error);
  // The walk does not follow links to folders, so the files behind them are not listed.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code ignored;
    if (!walk->is_regular_file(ignored)) continue;  // a link to a file is listed, one to nothing is not
    const std::string path = walk->path().lexically_relative(base).generic_string();
    if (IsLeftOut(path)) continue;
    if (path.find_first_of("\n\\") != std::string::npos)
      return path + ": a file name with a new line or a backslash cannot be listed in " +
             std::string(kManifestName) + ": rename the file";
    paths.push_back(path);
  }
  // A failed step ends the walk early, and the list is then incomplete.
  if (error) return base.string() + ": " + error.message();
  return {};
}

}  // namespace

// Normalizes the text only, without looking at the disk: "a/../b.txt" becomes "b.txt", while
// "../b.txt", "/b.txt" and "dir/" give an empty result.
std::string ManifestPath(std::string_view path) {
  const fs::path normal = fs::path(path).lexically_normal();
  if (normal.empty() || normal.is_absolute() || !normal.has_filename()) return {};
  const fs::path& first = *normal.begin();
  // Normalizing leaves ".." only at the front of a relative path, so testing the first part is
  // enough.
  if (first == ".." || first == ".") return {};
  return normal.generic_string();
}

Manifest ParseManifest(std::string_view text) {
  Manifest manifest;
  for (int number = 1; !text.empty(); ++number) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a new line is still read, and a final new line adds no empty line. An
    // empty line elsewhere is a problem.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string digest;
    std::string path;
    std::string why = ReadLine(line, digest, path);
    // Paths are compared after normalizing, so "a.txt" and "./a.txt" are the same file. The first
    // digest stays.
    if (why.empty() && !manifest.digests.emplace(path, digest).second) why = path + " is listed twice";
    if (!why.empty()) manifest.problems.push_back({number, std::move(why)});
  }
  return manifest;
}

// Sorting makes the text independent of the order in which the folder is walked. After an error,
// text may hold the entries made so far and files stays unset, so callers must look at error
// first.
ManifestMaking MakeManifest(const std::string& base_dir) {
  ManifestMaking making;
  const fs::path base(base_dir);
  std::vector<std::string> paths;
  making.error = ListFiles(base, paths);
  if (!making.error.empty()) return making;
  // Bytewise: std::string compares its characters as unsigned bytes.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    const std::optional<std::string> digest = FileDigest(base / path);
    if (!digest) {
      making.error = path + ": the file cannot be read";
      return making;
    }
    making.text += *digest + "  " + path + "\n";
  }
  making.files = paths.size();
  return making;
}

}  // namespace orbex
