// Sealed packages: the manifest's lines, minisign's key and signature files and their checks, the
// seal of a package as a run reads it, and the administrator's policy file.
#include "run/Seal.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hex/IntelHex.h"
#include "run/Manifest.h"
#include "run/Minisign.h"
#include "run/PackageCheck.h"
#include "run/RunSettings.h"
#include "support/ScratchDir.h"

namespace orbex {

// GoogleTest finds PrintTo by argument-dependent lookup in SealState's own namespace. It therefore
// stands in orbex and outside the unnamed namespace below, where that lookup would not find it,
// and a failed comparison of states prints a name.
void PrintTo(SealState state, std::ostream* out) { *out << SealStateName(state); }

namespace {

namespace fs = std::filesystem;

const std::string kDigestA(64, 'a');
// Half of the letters are upper case on purpose: the expected map below holds this digest in lower
// case, so the parser must fold it.
const std::string kDigestB = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

// Which lines of a manifest are refused, and why; what the others list.
TEST(Manifest, ReadsTheLinesOfSha256sumAndNamesTheOthers) {
  const std::string text = kDigestA + "  MB/BOOT.HEX\n" +       // 1
                           kDigestB + " *./script.ini\n" +      // 2: binary mark, "./"
                           kDigestA + " MB/ONE_SPACE.HEX\n" +   // 3
                           kDigestA.substr(1) + "  short\n" +   // 4
                           kDigestA + "  /etc/passwd\n" +       // 5
                           kDigestA + "  ../out.hex\n" +        // 6
                           "\\" + kDigestA + "  MB/a\\\\b\n" +  // 7: sha256sum's escape
                           kDigestA + "  MB/BOOT.HEX\n" +       // 8
                           kDigestA + "  MB/t\tab\n" +          // 9
                           "\n";                                // 10
  const Manifest manifest = ParseManifest(text);
  EXPECT_EQ(manifest.digests,
            (std::map<std::string, std::string>{
                {"MB/BOOT.HEX", kDigestA},
                {"script.ini", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}}));
  const std::vector<std::pair<int, std::string>> expected{
      {3, "64 hex digits, two spaces and a file name expected"},
      {4, "64 hex digits, two spaces and a file name expected"},
      {5, "\"/etc/passwd\" names no file inside the package"},
      {6, "\"../out.hex\" names no file inside the package"},
      {7, "an escaped file name"},
      {8, "MB/BOOT.HEX is listed twice"},
      {9, "a control character in the file name"},
      {10, "64 hex digits, two spaces and a file name expected"}};
  // This must stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(manifest.problems.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(manifest.problems[i].line, expected[i].first);
    // Only a part of the text is compared, so the parser may put more words around the reason.
    EXPECT_NE(manifest.problems[i].why.find(expected[i].second), std::string::npos)
        << manifest.problems[i].why;
  }
}

std::string Base64(const void* bytes, size_t size) {
  // The length from libsodium's macro includes the terminating zero, and sodium_bin2base64 needs
  // room for it. For 42 bytes that is 56 characters and the zero, 57 in all; the zero is dropped
  // afterwards so that it does not end up inside a file's text.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), static_cast<const unsigned char*>(bytes), size,
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

// A key pair made here, written in minisign's formats.
struct TestKey {
  // libsodium must be initialised before it makes keys or random bytes, so SodiumReady comes
  // first. The key id is drawn at random, independently of the key pair, so the ids of two
  // TestKeys differ for practical purposes. A constructor cannot use ASSERT_TRUE, which returns
  // from the function, hence EXPECT_TRUE.
  TestKey() {
    EXPECT_TRUE(SodiumReady());
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(key_id.data(), key_id.size());
  }
  // The encoded line holds 2 letters, 8 bytes of key id and 32 bytes of public key: 42 bytes, or
  // 56 base64 characters. The id in the comment line is only for people to read.
  std::string PublicKeyFile() const {
    std::string bytes = "Ed" + std::string(key_id.begin(), key_id.end());
    bytes.append(public_key.begin(), public_key.end());
    return "untrusted comment: minisign public key " + KeyIdText(key_id) + "\n" +
           Base64(bytes.data(), bytes.size()) + "\n";
  }
  // A signature file of `message`: "ED" over its BLAKE2b-512 hash, or "Ed" over the message.
  std::string Sign(const std::string& message, bool prehashed, const std::string& comment) const {
    // The signature covers either these bytes as they are or, when prehashed, the 64 bytes of hash
    // that replace them. The letters put in front of the signature below must follow the same
    // flag, or a reader would check it against the wrong bytes.
    std::string signed_bytes = message;
    if (prehashed) {
      signed_bytes.assign(crypto_generichash_BYTES_MAX, '\0');
      // The null key of length 0 makes this the plain, unkeyed hash.
      crypto_generichash(reinterpret_cast<unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
    }
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_bytes.data()), signed_bytes.size(),
                         secret_key.data());
    // The second signature covers the 64 raw bytes of the first one followed by the comment's
    // text, without the "trusted comment: " label. With the comment "release 7" that is 64 + 9 =
    // 73 bytes. This ties the comment to this one signature, so neither can be exchanged alone.
    const std::string with_comment = signature + comment;
    std::string global(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(global.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(with_comment.data()), with_comment.size(),
                         secret_key.data());
    // The line is 2 letters, 8 bytes of key id and 64 bytes of signature: 74 bytes, or 100 base64
    // characters.
    const std::string line =
        (prehashed ? "ED" : "Ed") + std::string(key_id.begin(), key_id.end()) + signature;
    // The order of the four lines is part of the format: free comment, signature, trusted comment,
    // signature of the comment. The first line is covered by neither signature.
    return "untrusted comment: signature from minisign secret key\n" + Base64(line.data(), line.size()) +
           "\ntrusted comment: " + comment + "\n" + Base64(global.data(), global.size()) + "\n";
  }

  MinisignKeyId key_id{};
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

// Reads a key that is expected to be good. If it is not, the failure is recorded with the parser's
// reason and a default key is returned, so the calling test goes on and may report more failures
// after this one.
MinisignKey KeyOf(const std::string& file) {
  std::string why;
  const std::optional<MinisignKey> key = ParseMinisignKey(file, why);
  EXPECT_TRUE(key) << why;
  return key.value_or(MinisignKey{});
}

// Files the minisign tool made (0.11): a key, and its signatures of "hello\n" in both formats.
TEST(Minisign, VerifiesWhatTheMinisignToolMade) {
  const std::string pub =
      "untrusted comment: minisign public key 52DAEF08AD98062D\n"
      "RWQtBpitCO/aUqKA1dk9DrdGwe4tMkMEnzy1+/g+LWL2AO4rVK6jhf7l\n";
  const std::string prehashed =
      "untrusted comment: signature from minisign secret key\n"
      "RUQtBpitCO/aUuUOj/htYr1xjWZeIyO+/aX6oz9zL3Cmw3dsoAzv26di/uAnoxZC+5tCm+0NgXrNuaMvwAxExCfKksce3QHB9Aw=\n"
      "trusted comment: my comment\n"
      "gsRLuT5so55NdQqjfS2uK1+Y5JgbtxXlIQxMOk0USsTdF0wRNXRnpvAcmSrBdpuZYvJRHBkZ4gY2QJqihK0JBQ==\n";
  const std::string legacy =
      "untrusted comment: signature from minisign secret key\n"
      "RWQtBpitCO/aUvkplCtVeFj64a/VuP+eoyf9S9wiGpzm5IZaoKf8PGUULpYfEcIGx8OoLFHQpBAL3xLfSHkV6Mdi7s/WSkCamwE=\n"
      "trusted comment: legacy comment\n"
      "OQwg7DUva+YQ8f40cNJlqlZnHcuMaMYEqgjq1SG85n06hXOpERvpwNkhHDMkXEcv4o292qITGOwMg5+bu10dCg==\n";
  const MinisignKey key = KeyOf(pub);
  EXPECT_EQ(KeyIdText(key.key_id), "52DAEF08AD98062D");
  // Both formats go through the same steps, and the key is the same for both. The changed message
  // at the end shows that the check can also say no.
  for (const auto& [file, is_prehashed, comment] :
       {std::tuple{prehashed, true, "my comment"}, std::tuple{legacy, false, "legacy comment"}}) {
    std::string why;
    const std::optional<MinisignSignature> signature = ParseMinisignSignature(file, why);
    ASSERT_TRUE(signature) << why;
    EXPECT_EQ(signature->prehashed, is_prehashed);
    EXPECT_EQ(signature->trusted_comment, comment);
    EXPECT_TRUE(VerifyMinisign(*signature, key, "hello\n"));
    EXPECT_FALSE(VerifyMinisign(*signature, key, "hello!\n"));
  }
}

// A signature verifies only with its key, over its message and its trusted comment as signed.
TEST(Minisign, RefusesWhatWasChanged) {
  const TestKey signer;
  const TestKey other;
  // This key carries the signer's id but other's public key. It shows that an equal id is not
  // enough and that the signature itself has to be checked.
  MinisignKey same_id_other_key = KeyOf(other.PublicKeyFile());
  same_id_other_key.key_id = signer.key_id;
  const std::string message = "0123  MB/BOOT.HEX\n";
  // Each change edits in place the parsed signature, the message or the key, just before they are
  // checked together.
  struct Case {
    const char* name;
    std::function<void(MinisignSignature&, std::string&, MinisignKey&)> change;
    bool verifies;
  };
  // The first case changes nothing and must verify; without it the refusals below would also pass
  // with a check that refuses everything. In the two comment cases the message and its own
  // signature stay good, so only the check of the second signature can refuse them.
  const Case cases[] = {
      {"as signed", [](MinisignSignature&, std::string&, MinisignKey&) {}, true},
      {"message changed", [](MinisignSignature&, std::string& m, MinisignKey&) { m[0] = '1'; }, false},
      {"signature changed", [](MinisignSignature& s, std::string&, MinisignKey&) { s.signature[5] ^= 1; },
       false},
      {"trusted comment changed",
       [](MinisignSignature& s, std::string&, MinisignKey&) { s.trusted_comment += "!"; }, false},
      {"comment signature changed",
       [](MinisignSignature& s, std::string&, MinisignKey&) { s.global_signature[0] ^= 1; }, false},
      {"another key of the same id",
       [&](MinisignSignature&, std::string&, MinisignKey& k) { k = same_id_other_key; }, false},
      {"another key",
       [&](MinisignSignature&, std::string&, MinisignKey& k) { k = KeyOf(other.PublicKeyFile()); }, false},
  };
  for (const bool prehashed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (prehashed ? " (ED)" : " (Ed)"));
      std::string why;
      // Signature, message and key are made afresh for each case, so that one case's change cannot
      // leak into the next.
      std::optional<MinisignSignature> signature =
          ParseMinisignSignature(signer.Sign(message, prehashed, "made in a test"), why);
      ASSERT_TRUE(signature) << why;
      std::string verified = message;
      MinisignKey key = KeyOf(signer.PublicKeyFile());
      c.change(*signature, verified, key);
      EXPECT_EQ(VerifyMinisign(*signature, key, verified), c.verifies);
    }
  }
}

TEST(Minisign, NamesWhatIsNoKeyOrSignature) {
  const TestKey key;
  const std::string pub = key.PublicKeyFile();
  const std::string signature = key.Sign("x", true, "c");
  // This has the right length, 2 + 40 = 42 bytes, and is valid base64, so the two letters at its
  // start are all that is wrong with it.
  const std::string no_ed =
      "untrusted comment: k\n" + Base64(("Xx" + std::string(40, 'k')).data(), 42) + "\n";
  // In order: nothing at all, no comment line, text that is not base64, 10 bytes where 42 are
  // needed, and the wrong letters.
  const std::string keys[] = {"", pub.substr(pub.find('\n') + 1), "untrusted comment: k\nRWQ!!\n",
                              "untrusted comment: k\n" + Base64("Ed12345678", 10) + "\n", no_ed};
  for (const std::string& text : keys) {
    std::string why;
    EXPECT_FALSE(ParseMinisignKey(text, why)) << text;
    EXPECT_FALSE(why.empty());
  }
  std::string no_trusted_line = signature;
  // The search text includes the comment "c" because the first line also contains "trusted
  // comment: ", there followed by "signature". Without it the wrong line would be changed. Only
  // the capital T differs afterwards.
  no_trusted_line.replace(no_trusted_line.find("trusted comment: c"), 8, "Trusted ");
  // The search for a line end starts before the final one, at size - 2, and so finds the end of
  // the third line. Adding 1 keeps that line end, and only the signature of the comment is cut
  // off.
  const std::string three_lines = signature.substr(0, signature.rfind('\n', signature.size() - 2) + 1);
  for (const std::string& text : {pub, no_trusted_line, three_lines}) {
    std::string why;
    EXPECT_FALSE(ParseMinisignSignature(text, why)) << text;
    EXPECT_FALSE(why.empty());
  }
}

const std::string kEnd = std::string(hex::kEndRecord) + "\r\n";
// This uses kEnd and must stay below it: within one file such constants are initialised in the
// order they are written.
const std::string kBootHex = hex::BuildHexRecord(0x00, 0x4000, "ABCD") + "\r\n" + kEnd;

// A package with a card folder, sealed with the core's own manifest and signed with a key of the
// test; the key folder trusts the signer.
class SealedPackage {
 public:
  // The members are made before this body runs, so both key pairs exist by the time the manifest
  // is signed. The steps keep an order too: files first, then the manifest that hashes them, then
  // the signature over exactly the manifest text that was written.
  SealedPackage() : dir_("sealed"), keys_("seal_keys") {
    dir_.Write("script.ini", "CM\r\n");
    dir_.Write("BOOT_EXT_OPTION.HEX", kEnd);
    fs::create_directory(dir_.Path() / "MB");
    dir_.Write("MB/script.ini", "PB BOOT.HEX\r\n");
    dir_.Write("MB/BOOT.HEX", kBootHex);
    dir_.Write("Updater.prm", "CON_TYPE=TCP\r\n");  // not sealed: the window keeps its settings there
    const ManifestMaking manifest = MakeManifest(dir_.Path().string());
    EXPECT_EQ(manifest.error, "");
    // The four are the two scripts, BOOT_EXT_OPTION.HEX and MB/BOOT.HEX. Updater.prm is already
    // there and must not be counted.
    EXPECT_EQ(manifest.files, 4u);
    dir_.Write("MANIFEST.sha256", manifest.text);
    dir_.Write("MANIFEST.sha256.minisig", signer_.Sign(manifest.text, true, "release 7"));
    keys_.Write("maker.pub", signer_.PublicKeyFile());
    // If this file were read as a key, the case below that signs with the other key would come out
    // as sealed instead of signed by an unknown key.
    keys_.Write("maker.pub.txt", other_.PublicKeyFile());  // not a .pub file: not trusted
  }
  const test::ScratchDir& Dir() const { return dir_; }
  const TestKey& Signer() const { return signer_; }
  const TestKey& Other() const { return other_; }
  std::string KeyFolder() const { return keys_.Path().string(); }
  // Reads the package with its own main script. A test makes its changes to the files through
  // Dir() before it calls this.
  PackageReport Read(const SealPolicy& policy) const {
    return ReadPackage(dir_.Path().string(), dir_.Folder() + "script.ini", {}, policy);
  }

 private:
  test::ScratchDir dir_;
  test::ScratchDir keys_;
  TestKey signer_;
  TestKey other_;
};

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the package is read. Binary mode keeps line ends as given, which matters because they are part
// of what is hashed.
void Append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// The bytes must come back unchanged, since the cases below sign them again. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The seal of a package as a run reads it: its state, and what refuses the package (the run's
// error for each problem, in order, the first of them the seal's text).
TEST(Seal, ChecksTheSnapshotAgainstTheManifestAndItsSignature) {
  // The defaults describe a refused package on a machine that trusts the signer and does not
  // require seals, so each case names only where it differs. For a refused package the seal's text
  // is also the first of the refusals.
  struct Case {
    const char* name;
    std::function<void(const SealedPackage&)> change = {};
    bool trusted = true;
    bool required = false;
    SealState state = SealState::kRefused;
    std::string text;                        // {id}: the signer's key id, {other}: the other key's
    std::vector<std::string> refusals = {};  // every problem's run text
  };
  // Returns a change that deletes one file. Only the pointer is captured, so name must outlive the
  // case; the callers pass string literals.
  const auto remove = [](const char* name) {
    return [name](const SealedPackage& p) { fs::remove(p.Dir().Path() / name); };
  };
  // Both files have to go for a package to count as not sealed. With the manifest left behind and
  // only its signature gone, the package is refused, as the "no signature" case shows.
  const auto unsealed = [](const SealedPackage& p) {
    fs::remove(p.Dir().Path() / "MANIFEST.sha256.minisig");
    fs::remove(p.Dir().Path() / "MANIFEST.sha256");
  };
  // Key ids are random for each package, so the texts hold placeholders that with_id fills in once
  // the package exists.
  const std::string sealed = "Sealed by {id} (release 7)";
  const std::string changed = "MB/BOOT.HEX: changed since the package was sealed";
  const std::string added = "MB/EXTRA.HEX: not in the package's manifest";
  const std::string edited = "MANIFEST.sha256: the signature does not verify";
  const std::string malformed =
      "MANIFEST.sha256 line 1: not a line of sha256sum: 64 hex digits, two spaces and a file name expected";
  const std::string unknown_required =
      "The package is signed by an unknown key {id}, and this machine requires seals by a trusted key";
  const std::string unsigned_manifest = "MANIFEST.sha256: the manifest is not signed";
  const std::string unsealed_required = "The package is not sealed, and this machine requires seals";
  // Designated initialisers must follow the order of Case's fields. The changed HEX file gives two
  // refusals because the "X" replaces the record's first character: the seal's refusal comes
  // first, then the reader's own. The added files show where the seal ends: one that a script
  // names is refused, one that none names leaves the package sealed.
  const Case cases[] = {
      {.name = "sealed", .state = SealState::kSealed, .text = sealed},
      {.name = "sealed, seals required", .required = true, .state = SealState::kSealed, .text = sealed},
      {.name = "one byte of a HEX file changed",
       .change = [](const SealedPackage& p) { p.Dir().Write("MB/BOOT.HEX", "X" + kBootHex.substr(1)); },
       .text = changed,
       .refusals = {changed, "Not an Intel HEX record : BOOT.HEX line 1"}},
      {.name = "a file added to the card folder and named by its script",
       .change =
           [](const SealedPackage& p) {
             p.Dir().Write("MB/EXTRA.HEX", kBootHex);
             Append(p.Dir().Path() / "MB/script.ini", "PB EXTRA.HEX\r\n");
           },
       .text = added,
       .refusals = {added, "MB/script.ini: changed since the package was sealed"}},
      {.name = "a file added that no script names",
       .change = [](const SealedPackage& p) { p.Dir().Write("MB/NOTES.txt", "x"); },
       .state = SealState::kSealed,
       .text = sealed},
      {.name = "the manifest edited after signing",
       .change =
           [](const SealedPackage& p) {
             // The added line is well formed, so the signature alone refuses the manifest, and no
             // refusal about single files follows.
             Append(p.Dir().Path() / "MANIFEST.sha256", kDigestA + "  MB/EXTRA.HEX\n");
           },
       .text = edited,
       .refusals = {edited}},
      {.name = "a malformed manifest line, signed",
       .change =
           [](const SealedPackage& p) {
             // The manifest is signed again after the edit. The signature is therefore good, and
             // the refusal can only come from the line itself. Signing with false also takes the
             // older "Ed" format through a package's seal.
             const std::string text = "not a digest\n" + ReadBytes(p.Dir().Path() / "MANIFEST.sha256");
             p.Dir().Write("MANIFEST.sha256", text);
             p.Dir().Write("MANIFEST.sha256.minisig", p.Signer().Sign(text, false, "release 7"));
           },
       .text = malformed,
       .refusals = {malformed}},
      {.name = "signed by a key that is not trusted",
       .change =
           [](const SealedPackage& p) {
             // The manifest's text stays as it was; only the signer changes.
             const std::string text = ReadBytes(p.Dir().Path() / "MANIFEST.sha256");
             p.Dir().Write("MANIFEST.sha256.minisig", p.Other().Sign(text, true, "release 7"));
           },
       .state = SealState::kUnknownKey,
       .text = "Signed by an unknown key {other}"},
      {.name = "no key trusted",
       .trusted = false,
       .state = SealState::kUnknownKey,
       .text = "Signed by an unknown key {id}"},
      {.name = "no key trusted, seals required",
       .trusted = false,
       .required = true,
       .text = unknown_required,
       .refusals = {unknown_required}},
      {.name = "no signature",
       .change = remove("MANIFEST.sha256.minisig"),
       .text = unsigned_manifest,
       .refusals = {unsigned_manifest}},
      {.name = "not sealed", .change = unsealed, .state = SealState::kNotSealed, .text = "Not sealed"},
      {.name = "not sealed, seals required",
       .change = unsealed,
       .required = true,
       .text = unsealed_required,
       .refusals = {unsealed_required}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folders and keys, because the changes are made to real files.
    const SealedPackage package;
    if (c.change) c.change(package);
    SealPolicy policy;
    policy.required = c.required;
    // The second folder does not exist and must be passed over without an error. When no key is
    // trusted, the list of folders stays empty.
    if (c.trusted) policy.key_folders = {package.KeyFolder(), package.KeyFolder() + "/none"};
    const PackageReport report = package.Read(policy);
    const auto with_id = [&](std::string text) {
      if (const size_t at = text.find("{id}"); at != std::string::npos)
        text.replace(at, 4, KeyIdText(package.Signer().key_id));
      if (const size_t at = text.find("{other}"); at != std::string::npos)
        text.replace(at, 7, KeyIdText(package.Other().key_id));
      return text;
    };
    EXPECT_EQ(report.seal.state, c.state);
    EXPECT_EQ(report.seal.text, with_id(c.text));
    std::vector<std::string> refusals;
    // Problems marked absent are kept out of the comparison; the rest must match in number and
    // order.
    for (const PackageProblem& problem : report.problems)
      if (!problem.absent) refusals.push_back(problem.run_text);
    std::vector<std::string> expected;
    std::transform(c.refusals.begin(), c.refusals.end(), std::back_inserter(expected), with_id);
    EXPECT_EQ(refusals, expected);
  }
}

// A sealed package's files played by a main script from elsewhere: the script is not the maker's.
TEST(Seal, RefusesAMainScriptFromOutsideThePackage) {
  const SealedPackage package;
  const test::ScratchDir elsewhere("elsewhere");
  // The text is the same as that of the package's own script, so the refusal comes from where the
  // script lies, not from what it says.
  elsewhere.Write("script.ini", "CM\r\n");
  SealPolicy policy;
  policy.key_folders = {package.KeyFolder()};
  const PackageReport report =
      ReadPackage(package.Dir().Path().string(), elsewhere.Folder() + "script.ini", {}, policy);
  // This must stop the test on null, because the next line dereferences the pointer.
  ASSERT_NE(report.Refusal(), nullptr);
  EXPECT_EQ(report.Refusal()->run_text, elsewhere.Folder() + "script.ini: not in the package's manifest");
  EXPECT_EQ(report.seal.state, SealState::kRefused);
  // The package's own files still match their manifest, so the script from elsewhere is the single
  // problem.
  EXPECT_EQ(report.problems.size(), 1u);
}

// The manifest --seal writes: every file but the three left out, sorted bytewise, and no name
// sha256sum would have to escape.
TEST(Seal, MakesTheManifestOfEveryFile) {
  // Each file's content is its own name, which lets the loop below work out the expected digest
  // from the name alone.
  const test::ScratchDir dir("manifest");
  for (const char* name :
       {"b", "B", "\xC3\xA9", "a/z", "MANIFEST.sha256", "MANIFEST.sha256.minisig", "Updater.prm"}) {
    fs::create_directories((dir.Path() / name).parent_path());
    dir.Write(name, name);
  }
  // An empty folder must leave no line in the manifest.
  fs::create_directory(dir.Path() / "a/Updater.prm.d");
  dir.Write("a/Updater.prm", "a/Updater.prm");  // only the base folder's is left out
  // The link is listed under its own name but hashed by what it points to, so its digest is that
  // of the text "b".
  fs::create_symlink("b", dir.Path() / "link");
  const ManifestMaking made = MakeManifest(dir.Path().string());
  ASSERT_EQ(made.error, "");
  EXPECT_TRUE(ParseManifest(made.text).problems.empty());
  std::vector<std::string> names;
  std::istringstream lines(made.text);
  for (std::string line; std::getline(lines, line);) {
    // A line is 64 digits and two spaces, so the name begins at position 66.
    EXPECT_EQ(line.substr(0, 66), Sha256Hex(line.substr(66) == "link" ? "b" : line.substr(66)) + "  ");
    names.push_back(line.substr(66));
  }
  // Bytewise order puts "B" (0x42) before "a" (0x61), and "a/Updater.prm" before "a/z" because "U"
  // is 0x55 and "z" is 0x7A. The name that begins with 0xC3 comes last, as bytes compare unsigned.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a/Updater.prm", "a/z", "b", "link", "\xC3\xA9"}));
  EXPECT_EQ(made.files, names.size());
  for (const char* name : {"new\nline", "back\\slash"}) {
    dir.Write(name, "");
    EXPECT_NE(MakeManifest(dir.Path().string()).error.find("a new line or a backslash"), std::string::npos);
    // Each name is removed again so that the next one is tried alone.
    fs::remove(dir.Path() / name);
  }
}

// Every front end builds its settings with MakeRunSettings: they carry this machine's key folders,
// the user's where XDG_CONFIG_HOME says.
TEST(Seal, RunSettingsTakeTheMachinePolicy) {
  const char* kept = std::getenv("XDG_CONFIG_HOME");
  // The value is copied before setenv, which may invalidate the pointer getenv returned.
  // Afterwards kept only tells whether the variable was set at all, so that an empty value and an
  // unset one are both restored as they were.
  const std::string before = kept ? kept : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/orbex-config", 1);
  const RunSettings settings = MakeRunSettings("pkg", "", false, {}, {}, Attendance::kWatched, 0);
  if (kept) {
    ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // The machine's folder comes first, then the user's.
  EXPECT_EQ(settings.seal.key_folders,
            (std::vector<std::string>{"/etc/orbex-updater/trusted-keys",
                                      "/tmp/orbex-config/orbex-updater/trusted-keys"}));
}

TEST(Seal, ReadsThePolicyFile) {
  const test::ScratchDir dir("policy");
  const std::string file = dir.Folder() + "policy.conf";
  EXPECT_FALSE(ReadRequireSeal(file));  // no policy file
  // The cases fix these rules: spaces and the carriage return around a value do not count, "#"
  // starts a comment, and the last of two settings wins.
  const std::pair<const char*, bool> cases[] = {
      {"require-seal=true\n", true},
      {"  require-seal =  true  # the floor's rule\r\n", true},
      {"require-seal=true\nrequire-seal=false\n", false},
      {"# require-seal=true\n", false},
      {"require-seal=yes\n", true},  // not "false": the administrator meant something
      {"other=1\n", false},
      {"", false},
  };
  for (const auto& [text, required] : cases) {
    dir.Write("policy.conf", text);
    EXPECT_EQ(ReadRequireSeal(file), required) << text;
  }
  // The file has to go first, since a folder of the same name cannot be created beside it.
  fs::remove(file);
  fs::create_directory(file);  // there, but no file to read
  // A policy that is there but cannot be read counts as requiring seals, unlike one that is
  // absent. Otherwise a damaged policy would quietly switch the requirement off.
  EXPECT_TRUE(ReadRequireSeal(file));
}

}  // namespace
}  // namespace orbex
