// The seal of a package: its manifest (MANIFEST.sha256) and the maker's minisign signature of it
// (MANIFEST.sha256.minisig), checked over the snapshot a run sends from. Every file the snapshot
// holds from the package's folder must be listed with its SHA-256; a signature must verify with
// the key it names when that key is trusted; and a machine whose administrator requires seals
// takes no package but one sealed by a trusted key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/PackageFiles.h"
#include "run/Minisign.h"
#include "run/PackageProblem.h"

namespace orbex {

enum class SealState : uint8_t {
  kNotSealed,   // no manifest
  kSealed,      // listed, and signed by a trusted key
  kUnknownKey,  // listed, and signed by a key this machine does not trust
  kRefused,     // the seal refuses the package: the text says why
};

// "not_sealed", "sealed", "unknown_key", "refused"
std::string_view SealStateName(SealState state);

struct SealReport {
  SealState state = SealState::kNotSealed;
  // "Not sealed", "Sealed by KEYID (TRUSTED COMMENT)", "Signed by an unknown key KEYID", or why the
  // seal refuses the package.
  std::string text = "Not sealed";
  std::string key_id;           // the signer's, once the signature could be read
  std::string trusted_comment;  // kSealed
  std::string manifest_sha256;  // the manifest's SHA-256 when the package holds one (for run records)
};

// What this machine asks of seals.
struct SealPolicy {
  bool required = false;                 // refuse a package not sealed by a trusted key
  std::vector<std::string> key_folders;  // trusted minisign public keys: the files named *.pub
};

// The manifest and its signature as the package held them; nothing for one it does not hold.
struct SealFiles {
  std::optional<std::string> manifest;
  std::optional<std::string> signature;
};

struct SealCheck {
  SealReport report;
  // What refuses the package (not empty: state kRefused). A file is named as the package was read:
  // the base folder given, then the file's path; the run's error reads "MB/BOOT.HEX: changed since
  // the package was sealed".
  std::vector<PackageProblem> problems;
};

// Checks the files of the snapshot that lie in the folder `base_dir` against the seal.
SealCheck CheckSeal(const std::string& base_dir, const PackageFiles& files, const SealFiles& seal,
                    const SealPolicy& policy);

// The keys of the *.pub files of the folders (files that hold no key are passed over).
std::vector<MinisignKey> ReadTrustedKeys(const std::vector<std::string>& folders);

inline constexpr std::string_view kPolicyFile = "/etc/orbex-updater/policy.conf";
inline constexpr std::string_view kSystemKeyFolder = "/etc/orbex-updater/trusted-keys";
inline constexpr std::string_view kUserKeyFolder = "trusted-keys";  // in the user's config folder

// Whether the administrator's policy file requires seals: "require-seal=true" ("false" lifts it;
// '#' starts a comment). A policy file that exists but cannot be read, or a value that is neither,
// requires them: the administrator meant something.
bool ReadRequireSeal(const std::string& policy_file);

// This machine's policy: kPolicyFile, and the keys of kSystemKeyFolder and of the user's
// $XDG_CONFIG_HOME/orbex-updater/trusted-keys (else ~/.config/orbex-updater/trusted-keys).
SealPolicy MachineSealPolicy();

}  // namespace orbex
