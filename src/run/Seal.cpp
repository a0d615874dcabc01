/*
 * Decides whether a package's files are the ones its signed manifest lists. CheckSeal looks at the
 * signature, then at the manifest's own lines, then at the digest of each file in the snapshot,
 * using the bytes already read. Problems are collected rather than ending the check at the first,
 * and a single one is enough to refuse the package. MachineSealPolicy supplies the key folders and
 * whether a seal is required, and ReadTrustedKeys reads the keys at each check that has a
 * signature to verify.
 */
#include "run/Seal.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "engines/Engine.h"
#include "hex/TextLines.h"
#include "run/BaseFolder.h"
#include "run/Manifest.h"
#include "run/PackageReader.h"

namespace orbex {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChanged = "changed since the package was sealed";
constexpr std::string_view kNotListed = "not in the package's manifest";
constexpr std::string_view kDoesNotVerify = "the signature does not verify";
constexpr std::string_view kRequiresSeals = ", and this machine requires seals";
// 65536 bytes; ReadTrustedKeys tests the size before it reads a file, so a huge one is never
// loaded.
constexpr uintmax_t kMaxKeyFileBytes = 64 << 10;

// The path of a file of the snapshot relative to the package's folder, as the manifest names it;
// empty when the file lies outside the folder.
std::string PathInPackage(const fs::path& base, const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // Works on the text of the paths without following links: /pkg/MB/../script.ini relative to /pkg
  // is script.ini.
  std::string named = ManifestPath(absolute.lexically_normal().lexically_relative(base).generic_string());
  if (!named.empty() || !InsidePackage(base.string(), path)) return named;
  // Inside only through a symbolic link that leads out and back in: by the real paths.
  const fs::path real = fs::weakly_canonical(path, error);
  // The base is resolved as well, since a link in its own path would otherwise keep the two from
  // sharing a beginning.
  const fs::path real_base = fs::weakly_canonical(base, error);
  return error ? std::string() : ManifestPath(real.lexically_relative(real_base).generic_string());
}

// The package's folder, absolute and without a trailing delimiter.
fs::path FolderOf(const std::string& base_dir) {
  std::error_code error;
  fs::path base = fs::absolute(base_dir, error).lexically_normal();
  // The normal form of "/data/pkg/" keeps its slash and so has no file name; parent_path then
  // gives "/data/pkg".
  return base.has_filename() ? base : base.parent_path();
}

// One check for one object: Finish moves the result out, so Run must not be called twice. The
// policy is held by reference and must outlive the object.
class SealChecking {
 public:
  SealChecking(const std::string& base_dir, const SealPolicy& policy)
      : base_(FolderOf(base_dir)), folder_(WithTrailingSlash(base_dir)), policy_(policy) {}

  SealCheck Run(const PackageFiles& files, const SealFiles& seal) {
    const std::string manifest_name(kManifestName);
    const std::string signature_name(kManifestSignatureName);
    // Without a manifest there is nothing to compare the files with. A signature left alone is a
    // problem under any policy; neither file is a problem only where seals are required, and
    // otherwise the report keeps its default state.
    if (!seal.manifest) {
      if (seal.signature) {
        SealFileProblem(signature_name, 0, "a signature without its manifest " + manifest_name,
                        signature_name + ": a signature without its manifest");
      } else if (policy_.required) {
        SealFileProblem(manifest_name, 0,
                        "not found: the package is not sealed" + std::string(kRequiresSeals),
                        "The package is not sealed" + std::string(kRequiresSeals));
      }
      return Finish();
    }
    // The signature is checked against the manifest's raw bytes before they are parsed. Its
    // problems also come first in the list, and Finish takes the first one as the report's text.
    if (seal.signature) {
      Signature(*seal.manifest, *seal.signature);
    } else {
      SealFileProblem(manifest_name, 0,
                      "the manifest is not signed: " + signature_name + " is missing (minisign -Sm " +
                          manifest_name + " signs it)",
                      manifest_name + ": the manifest is not signed");
    }
    const Manifest manifest = ParseManifest(*seal.manifest);
    for (const ManifestProblem& problem : manifest.problems)
      SealFileProblem(manifest_name, problem.line, problem.why,
                      manifest_name + " line " + std::to_string(problem.line) + ": " + problem.why);
    Files(files, manifest);
    return Finish();
  }

 private:
  void Problem(std::string path, int line, std::string message, std::string run_text) {
    check_.problems.push_back({std::move(path), line, std::move(message), std::move(run_text), "", false});
  }
  // A problem of the manifest or its signature.
  void SealFileProblem(std::string_view name, int line, std::string message, std::string run_text) {
    Problem(folder_ + std::string(name), line, std::move(message), std::move(run_text));
  }

  SealCheck Finish() {
    // Overrides whatever state Signature set: a package whose signature verified but which has one
    // changed file ends as refused. The key ID and trusted comment already in the report stay.
    if (!check_.problems.empty()) {
      check_.report.state = SealState::kRefused;
      check_.report.text = check_.problems.front().run_text;
    }
    // A member is not moved by a plain return, so the move is spelled out.
    return std::move(check_);
  }

  void Signature(const std::string& manifest, const std::string& text) {
    const std::string signature_name(kManifestSignatureName);
    std::string why;
    const std::optional<MinisignSignature> signature = ParseMinisignSignature(text, why);
    if (!signature) {
      SealFileProblem(signature_name, 0, "not a minisign signature: " + why,
                      signature_name + ": not a minisign signature");
      return;
    }
    SealReport& report = check_.report;
    // Set before verification, so a refused report still names the key the signature claims.
    report.key_id = KeyIdText(signature->key_id);
    bool known = false;
    for (const MinisignKey& key : ReadTrustedKeys(policy_.key_folders)) {
      // Several keys may carry the same ID. One that does not verify is passed over, and a later
      // one can still seal the package.
      if (key.key_id != signature->key_id) continue;
      known = true;
      if (!VerifyMinisign(*signature, key, manifest)) continue;
      report.state = SealState::kSealed;
      report.trusted_comment = signature->trusted_comment;
      report.text = "Sealed by " + report.key_id + " (" + report.trusted_comment + ")";
      return;
    }
    const std::string manifest_name(kManifestName);
    // The ID matched a trusted key but no such key verified: that is refused whatever the policy,
    // while an unknown ID is refused only where seals are required.
    if (known) {
      SealFileProblem(manifest_name, 0, std::string(kDoesNotVerify),
                      manifest_name + ": " + std::string(kDoesNotVerify));
      return;
    }
    report.state = SealState::kUnknownKey;
    report.text = "Signed by an unknown key " + report.key_id;
    const std::string requires_seals = std::string(kRequiresSeals) + " by a trusted key";
    if (policy_.required)
      SealFileProblem(signature_name, 0, "signed by an unknown key " + report.key_id + requires_seals,
                      "The package is signed by an unknown key " + report.key_id + requires_seals);
  }

  // Every file of the snapshot in the package's folder, against its line of the manifest.
  void Files(const PackageFiles& files, const Manifest& manifest) {
    std::set<std::string> refused;
    // Goes by the snapshot, not by the manifest: a listed file that the snapshot lacks is not
    // reported here.
    files.ForEach([&](const std::string& path, const PackageFile& file) {
      // A main script from outside the package is not the maker's either.
      std::string name = PathInPackage(base_, path);
      if (name.empty()) name = path;
      // Two paths of the snapshot can lead to the same name; a refused one is reported once.
      if (refused.contains(name)) return;
      const auto listed = manifest.digests.find(name);
      std::string_view why;
      if (listed == manifest.digests.end()) {
        why = kNotListed;
      } else if (Sha256Hex(file.bytes) != listed->second) {
        why = kChanged;
      } else {
        return;
      }
      refused.insert(name);
      Problem(path, 0, std::string(why), name + ": " + std::string(why));
    });
  }

  fs::path base_;
  std::string folder_;  // as given, for the paths of problems
  const SealPolicy& policy_;
  SealCheck check_;
};

}  // namespace

std::string_view SealStateName(SealState state) {
  switch (state) {
    case SealState::kNotSealed:
      return "not_sealed";
    case SealState::kSealed:
      return "sealed";
    case SealState::kUnknownKey:
      return "unknown_key";
    case SealState::kRefused:
      return "refused";
  }
  // A value outside the enum reads as the strictest state.
  return "refused";
}

SealCheck CheckSeal(const std::string& base_dir, const PackageFiles& files, const SealFiles& seal,
                    const SealPolicy& policy) {
  return SealChecking(base_dir, policy).Run(files, seal);
}

std::vector<MinisignKey> ReadTrustedKeys(const std::vector<std::string>& folders) {
  std::vector<MinisignKey> keys;
  for (const std::string& folder : folders) {
    std::error_code error;
    std::set<fs::path> files;  // in the order of their names, whatever the folder's order
    // A folder that is missing or cannot be opened sets the error at once and adds no keys; an
    // error halfway ends the walk but keeps the files found so far.
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error))
      if (entry->path().filename().string().ends_with(".pub")) files.insert(entry->path());
    for (const fs::path& file : files) {
      std::error_code ignored;
      // When the size cannot be read, file_size returns the largest uintmax_t, which is over the
      // limit, so that file is skipped too.
      if (!fs::is_regular_file(file, ignored) || fs::file_size(file, ignored) > kMaxKeyFileBytes) continue;
      const std::optional<std::string> text = hex::ReadFileBytes(file.string());
      std::string why;
      if (text)
        if (std::optional<MinisignKey> key = ParseMinisignKey(*text, why)) keys.push_back(*key);
    }
  }
  return keys;
}

// Leans towards requiring seals: only a policy file that is surely absent, or one that was read
// and does not ask for seals, gives false.
bool ReadRequireSeal(const std::string& policy_file) {
  std::error_code error;
  // An error while looking is not taken for absence; the read below is then tried, and its failure
  // means required.
  if (!fs::exists(policy_file, error) && !error) return false;
  const std::optional<std::vector<std::string>> lines = hex::ReadTextLines(policy_file);
  if (!lines) return true;
  bool required = false;
  for (const std::string& line : *lines) {
    // Without a '#', find gives npos and substr keeps the whole line; "require-seal = true # note"
    // becomes "require-seal = true".
    const std::string text = TrimText(line.substr(0, line.find('#')));
    const size_t equals = text.find('=');
    if (equals == std::string::npos || TrimText(text.substr(0, equals)) != "require-seal") continue;
    // Only the exact word "false" turns the rule off, so "no", "False" or an empty value turn it
    // on. The loop goes on, so the last such line decides.
    required = TrimText(text.substr(equals + 1)) != "false";
  }
  return required;
}

SealPolicy MachineSealPolicy() {
  SealPolicy policy;
  policy.required = ReadRequireSeal(std::string(kPolicyFile));
  // The system's folder comes first, so its keys are tried before the user's.
  policy.key_folders.emplace_back(kSystemKeyFolder);
  // An empty result means there is no user folder to add, and the system's is then the only one.
  if (const std::string user = UserFolder("XDG_CONFIG_HOME", ".config"); !user.empty())
    policy.key_folders.push_back(user + "/" + std::string(kUserKeyFolder));
  return policy;
}

}  // namespace orbex
