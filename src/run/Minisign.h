// minisign's public-key and signature files, and their Ed25519 checks (libsodium).
//
// A public key file is an "untrusted comment: " line, then the base64 of the algorithm "Ed", an
// 8-byte key id and the 32-byte public key. A signature file is an "untrusted comment: " line, the
// base64 of the algorithm ("Ed": the signature is over the file itself; "ED": over its BLAKE2b-512
// hash, what minisign makes by default), the key id and the 64-byte signature, a "trusted comment: "
// line, and the base64 of a second signature over the first one followed by the comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbex {

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignKey {
  MinisignKeyId key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash was signed
  MinisignKeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over signature || trusted_comment
};

// The key of a public key file; nothing, with `why` set, when the text is not one.
std::optional<MinisignKey> ParseMinisignKey(std::string_view text, std::string& why);

// The signature of a signature file; nothing, with `why` set, when the text is not one.
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string& why);

// Whether `signature` is `key`'s over `message`, its trusted comment included.
bool VerifyMinisign(const MinisignSignature& signature, const MinisignKey& key, std::string_view message);

// The key id as minisign shows it: the 8 bytes as a little-endian number, 16 upper-case hex digits.
std::string KeyIdText(const MinisignKeyId& key_id);

// The 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

// Whether libsodium is ready to use (it is set up on the first call).
bool SodiumReady();

}  // namespace orbex
