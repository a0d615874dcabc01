// A package's seal as a package may bring it: the manifest's lines, and minisign's key and
// signature files, on arbitrary bytes; a signature that parses is checked against a fixed key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/Manifest.h"
#include "run/Minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orbex::ParseManifest(text);
  (void)orbex::ManifestPath(text);
  std::string why;
  (void)orbex::ParseMinisignKey(text, why);
  if (const auto signature = orbex::ParseMinisignSignature(text, why)) {
    orbex::MinisignKey key;
    key.key_id = signature->key_id;
    (void)orbex::VerifyMinisign(*signature, key, text);
  }
  return 0;
}
