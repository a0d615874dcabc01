/*
 * Reads the text of minisign key and signature files into fixed-size structs and checks Ed25519
 * signatures with libsodium. Both parsers split the text with Lines, decode the base64 with
 * Base64Bytes, which insists on an exact length, and only then cut out the fields with CopyBytes.
 * VerifyMinisign takes the two parsed structs and needs both the signature over the message and
 * the one over the trusted comment to hold. Functions that call libsodium go through SodiumReady
 * first, directly or through a caller, and report failure when it cannot be set up.
 */
#include "run/Minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace orbex {

namespace {

constexpr std::string_view kUntrustedComment = "untrusted comment: ";
constexpr std::string_view kTrustedComment = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kKeyIdBytes = 8;
// 2 + 8 + 32 = 42 bytes for a key; the signature line below holds 2 + 8 + 64 = 74.
constexpr size_t kKeyBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kSignatureBytes = kAlgorithmBytes + kKeyIdBytes + crypto_sign_BYTES;

// The header writes these sizes as plain 32 and 64, so a libsodium with other sizes must fail to
// compile here rather than overrun the arrays.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);

// The lines of a small text file: LF ends a line, a CR before it is dropped.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into `text`, which must outlive them. A final LF adds no empty line: "a\nb\n"
  // gives two lines, while "a\n\nb" gives three.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The bytes of a base64 text that must decode to exactly `size` bytes, with nothing after it.
std::optional<std::vector<uint8_t>> Base64Bytes(std::string_view text, size_t size) {
  if (!SodiumReady()) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  size_t decoded = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium stops at the first character it cannot decode and still
  // returns 0. Comparing `end` with the end of the text is what refuses trailing characters;
  // comparing `decoded` refuses a short text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      decoded != size || end != text.data() + text.size())
    return std::nullopt;
  return bytes;
}

// `from` must hold at least at + N bytes, since nothing is checked here. The callers keep to that
// through the exact size given to Base64Bytes: the public key is copied from 10 to 42 of 42 bytes.
template <size_t N>
void CopyBytes(const std::vector<uint8_t>& from, size_t at, std::array<uint8_t, N>& to) {
  std::copy(from.begin() + static_cast<std::ptrdiff_t>(at),
            from.begin() + static_cast<std::ptrdiff_t>(at + N), to.begin());
}

bool Verifies(const std::array<uint8_t, 64>& signature, std::string_view message,
              const std::array<uint8_t, 32>& public_key) {
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), public_key.data()) == 0;
}

}  // namespace

// sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, so repeated
// calls are harmless.
bool SodiumReady() { return sodium_init() >= 0; }

std::optional<MinisignKey> ParseMinisignKey(std::string_view text, std::string& why) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedComment)) {
    why = "it does not begin with an \"untrusted comment: \" line and the key";
    return std::nullopt;
  }
  const std::optional<std::vector<uint8_t>> bytes = Base64Bytes(lines[1], kKeyBytes);
  if (!bytes) {
    why = "its second line is not the base64 of a " + std::to_string(kKeyBytes) + "-byte key";
    return std::nullopt;
  }
  // A key carries "Ed" whichever way its signatures are made; "ED" occurs only in signatures.
  if (std::string_view(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes) != kLegacyAlgorithm) {
    why = "the key is not an Ed25519 key";
    return std::nullopt;
  }
  MinisignKey key;
  CopyBytes(*bytes, kAlgorithmBytes, key.key_id);
  CopyBytes(*bytes, kAlgorithmBytes + kKeyIdBytes, key.public_key);
  return key;
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string& why) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedComment) ||
      !lines[2].starts_with(kTrustedComment)) {
    why =
        "it is not the four lines of a signature (untrusted comment, signature, trusted comment, "
        "comment signature)";
    return std::nullopt;
  }
  const std::optional<std::vector<uint8_t>> bytes = Base64Bytes(lines[1], kSignatureBytes);
  // The comment signature has no algorithm or key id before it, so its line decodes to the bare 64
  // bytes.
  const std::optional<std::vector<uint8_t>> global = Base64Bytes(lines[3], crypto_sign_BYTES);
  if (!bytes || !global) {
    why = "a signature line is not the base64 of a signature";
    return std::nullopt;
  }
  const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), kAlgorithmBytes);
  if (algorithm != kLegacyAlgorithm && algorithm != kPrehashedAlgorithm) {
    why = "the signature is not an Ed25519 signature";
    return std::nullopt;
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == kPrehashedAlgorithm;
  CopyBytes(*bytes, kAlgorithmBytes, signature.key_id);
  CopyBytes(*bytes, kAlgorithmBytes + kKeyIdBytes, signature.signature);
  // The prefix is cut off because the second signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedComment.size()));
  CopyBytes(*global, 0, signature.global_signature);
  return signature;
}

bool VerifyMinisign(const MinisignSignature& signature, const MinisignKey& key, std::string_view message) {
  if (!SodiumReady() || signature.key_id != key.key_id) return false;
  // Declared outside the branch because `message` may come to point into it and is still read
  // after the branch ends.
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (!Verifies(signature.signature, message, key.public_key)) return false;
  // Built with an explicit length, as a signature may hold zero bytes that would end a C string
  // early.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  signed_comment += signature.trusted_comment;
  return Verifies(signature.global_signature, signed_comment, key.public_key);
}

std::string KeyIdText(const MinisignKeyId& key_id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Walks from the last byte to the first: bytes 01 02 03 04 05 06 07 08 give "0807060504030201".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0xF];
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  // An empty string, not a digest, tells the caller that libsodium could not be set up.
  if (!SodiumReady()) return {};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // 65 characters: sodium_bin2hex also writes a closing NUL, which the returned string leaves out.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> text{};
  sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
  return std::string(text.data(), crypto_hash_sha256_BYTES * 2);
}

}  // namespace orbex
