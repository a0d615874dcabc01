// Sealed packages end to end: orbex-updater-cli --seal writes the manifest, the real minisign tool
// makes the keys and signs it, and runs against orbex-devsim play a sealed package, or refuse a
// damaged one before the device is touched. The trusted keys are read from XDG_CONFIG_HOME, which
// each case points at a folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "E2eSupport.h"

namespace orbex::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's path in PATH; empty when it is not there.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Runs a program to its end; its exit status, with stdout and stderr in `out`.
int RunProgram(const std::vector<std::string>& argv, const TempDir& dir, std::string& out) {
  Process process(argv, dir / "program.out", dir / "program.err");
  const int status = process.Wait(30s).value_or(-1);
  out = process.Out() + process.Err();
  return status;
}

// A copy of the sample package sealed by --seal and signed by `minisign -Sm` with a key made for
// the case (no password), and a config folder that trusts that key.
class SealedPackage {
 public:
  explicit SealedPackage(const TempDir& dir)
      : dir_(dir), minisign_(FindProgram("minisign")), package_(CopyPackage(dir.Path())) {}

  // False, with the reason in `why`, when the package could not be sealed.
  bool Seal(std::string& why) {
    const CliRun sealed = RunCli({"--seal", "--base-dir", package_}, dir_);
    why = sealed.out + sealed.err;
    if (sealed.status != 0 || !Contains(sealed.out, package_ + "/MANIFEST.sha256 written: ")) return false;
    if (!MakeKey("maker") || !MakeKey("other")) {
      why = "minisign -G failed";
      return false;
    }
    const std::string keys = dir_ / "config/orbex-updater/trusted-keys";
    fs::create_directories(keys);
    fs::copy_file(dir_ / "maker.pub", keys + "/maker.pub");
    return Sign("maker", why);
  }
  bool Sign(const std::string& key, std::string& why) {
    return RunProgram({minisign_, "-Sm", Manifest(), "-s", dir_ / (key + ".key")}, dir_, why) == 0;
  }
  // The key's id as minisign shows it, from the comment of its public key file.
  // The key ID at the end of the .pub file's comment line, which minisign writes without leading
  // zeros; the updater shows all sixteen digits.
  std::string KeyId(const std::string& key) const {
    const std::string pub = ReadFile(dir_ / (key + ".pub"));
    const std::string comment = pub.substr(0, pub.find('\n'));
    const std::string id = comment.substr(comment.rfind(' ') + 1);
    return id.size() > 16 ? "" : std::string(16 - id.size(), '0') + id;
  }
  const std::string& Path() const { return package_; }
  std::string Manifest() const { return package_ + "/MANIFEST.sha256"; }
  // The CLI with the trusted keys of the case.
  CliRun Run(const std::vector<std::string>& args) const {
    return RunCli(args, dir_, 60s, {"/usr/bin/env", "XDG_CONFIG_HOME=" + (dir_ / "config")});
  }

 private:
  bool MakeKey(const std::string& name) {
    std::string out;
    return RunProgram({minisign_, "-G", "-W", "-p", dir_ / (name + ".pub"), "-s", dir_ / (name + ".key")},
                      dir_, out) == 0;
  }

  const TempDir& dir_;
  std::string minisign_;
  std::string package_;
};

struct SealCase {
  std::string name;
  std::function<void(SealedPackage&)> change = {};
  std::vector<std::string> cli = {};
  int status = 4;
  std::string shown;  // on stdout or stderr; {maker} and {other}: the keys' ids
};

void PrintTo(const SealCase& c, std::ostream* out) { *out << c.name; }

std::string WithKeyIds(std::string text, const SealedPackage& package) {
  for (const std::string key : {"maker", "other"})
    if (const size_t at = text.find("{" + key + "}"); at != std::string::npos)
      text.replace(at, key.size() + 2, package.KeyId(key));
  return text;
}

class SealedRun : public testing::TestWithParam<SealCase> {};

TEST_P(SealedRun, PlaysOnlyWhatWasSealed) {
  if (FindProgram("minisign").empty()) GTEST_SKIP() << "minisign is not installed (apt install minisign)";
  const SealCase& c = GetParam();
  TempDir dir;
  SealedPackage package(dir);
  std::string why;
  ASSERT_TRUE(package.Seal(why)) << why;
  if (c.change) c.change(package);
  Simulator device(Transport::kTcp, {}, dir);
  std::vector<std::string> args{"--base-dir", package.Path(), "--timeout", "5"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  args.insert(args.end(), c.cli.begin(), c.cli.end());
  const CliRun run = package.Run(args);
  ASSERT_TRUE(device.Stop());
  SCOPED_TRACE("stdout:\n" + run.out + "stderr:\n" + run.err);

  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(Contains(run.out + run.err, WithKeyIds(c.shown, package))) << WithKeyIds(c.shown, package);
  const std::string state = device.StateDir();
  if (c.status == 0) {
    EXPECT_EQ(HexImage(state + "/psd0.hex"), HexImage(package.Path() + "/MB/PSD_BANK0.HEX"));
  } else {
    // Refused before the link opened: the device holds nothing.
    EXPECT_FALSE(HexImage(state + "/boot.hex").has_value());
    EXPECT_FALSE(HexImage(state + "/psd0.hex").has_value());
    EXPECT_FALSE(HexImage(state + "/psd1.hex").has_value());
    EXPECT_EQ(LineSet(state + "/versions.txt"), std::set<std::string>{});
  }
}

void ChangeOneByte(const std::string& file) {
  std::string bytes = ReadFile(file);
  bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == '0' ? '1' : '0';
  WriteFile(file, bytes);
}

void SignWithTheOtherKey(SealedPackage& package) {
  std::string why;
  ASSERT_TRUE(package.Sign("other", why)) << why;
}

const SealCase kSealCases[] = {
    {.name = "sealed_and_trusted", .status = 0, .shown = "\nSeal:       Sealed by {maker} (timestamp:"},
    {.name = "sealed_and_trusted_seals_required",
     .cli = {"--require-seal"},
     .status = 0,
     .shown = "\nSeal:       Sealed by {maker} ("},
    {.name = "one_byte_of_a_hex_file_changed",
     .change = [](SealedPackage& p) { ChangeOneByte(p.Path() + "/MB/PSD_BANK0.HEX"); },
     .shown = "Error: MB/PSD_BANK0.HEX: changed since the package was sealed\n"},
    {.name = "a_file_added_to_a_card_folder",
     .change =
         [](SealedPackage& p) {
           fs::copy_file(p.Path() + "/MB/PSD_BANK1.HEX", p.Path() + "/MB/EXTRA.HEX");
           WriteFile(p.Path() + "/MB/script.ini", ReadFile(p.Path() + "/MB/script.ini") + "P1 EXTRA.HEX\n");
         },
     .shown = "Error: MB/EXTRA.HEX: not in the package's manifest\n"},
    {.name = "signed_by_an_unknown_key",
     .change = SignWithTheOtherKey,
     .status = 0,
     .shown = "\nSeal:       Signed by an unknown key {other}\n"},
    {.name = "signed_by_an_unknown_key_seals_required",
     .change = SignWithTheOtherKey,
     .cli = {"--require-seal"},
     .shown = "Error: The package is signed by an unknown key {other}, and this machine requires seals by a "
              "trusted key\n"},
    {.name = "manifest_edited_after_signing",
     .change = [](SealedPackage& p) { WriteFile(p.Manifest(), ReadFile(p.Manifest()) + "\n"); },
     .shown = "Error: MANIFEST.sha256: the signature does not verify\n"},
    {.name = "not_sealed_seals_required",
     .change =
         [](SealedPackage& p) {
           fs::remove(p.Manifest());
           fs::remove(p.Manifest() + ".minisig");
         },
     .cli = {"--require-seal"},
     .shown = "Error: The package is not sealed, and this machine requires seals\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SealedRun, testing::ValuesIn(kSealCases),
                         [](const testing::TestParamInfo<SealCase>& info) { return info.param.name; });

// The manifest is sha256sum's: `sha256sum -c` in the package's folder checks every line. --check
// and the JSON events name the seal, and the log's header has a line of it.
TEST(SealedPackage, ChecksByHandAndShowsTheSealEverywhere) {
  if (FindProgram("minisign").empty()) GTEST_SKIP() << "minisign is not installed (apt install minisign)";
  TempDir dir;
  SealedPackage package(dir);
  std::string why;
  ASSERT_TRUE(package.Seal(why)) << why;
  std::string out;
  EXPECT_EQ(RunProgram({"/usr/bin/env", "-C", package.Path(), FindProgram("sha256sum"), "--strict", "-c",
                        "MANIFEST.sha256"},
                       dir, out),
            0)
      << out;
  EXPECT_TRUE(Contains(out, "MB/PSD_BANK0.HEX: OK\n")) << out;
  EXPECT_FALSE(Contains(out, "Updater.prm")) << out;

  const std::string sealed = "Sealed by " + package.KeyId("maker") + " (timestamp:";
  const CliRun check = package.Run({"--base-dir", package.Path(), "--check", "--log", dir / "check.log"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_TRUE(Contains(check.out, "Seal: " + sealed)) << check.out;
  EXPECT_TRUE(Contains(ReadFile(dir / "check.log"), " seal: " + sealed)) << ReadFile(dir / "check.log");

  Simulator device(Transport::kTcp, {}, dir);
  std::vector<std::string> args{"--base-dir", package.Path(), "--json"};
  for (const std::string& option : device.Connection()) args.push_back(option);
  const CliRun run = package.Run(args);
  ASSERT_TRUE(device.Stop());
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::map<QString, QJsonObject> seals;  // by event
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (event.contains("seal")) seals[event.value("event").toString()] = event.value("seal").toObject();
  }
  ASSERT_EQ(seals.size(), 2u) << run.out;
  for (const auto& [event, seal] : seals) {
    EXPECT_TRUE(event == "start" || event == "summary") << event.toStdString();
    EXPECT_EQ(seal.value("state").toString(), "sealed");
    EXPECT_TRUE(seal.value("text").toString().toStdString().starts_with(sealed)) << run.out;
  }
}

// A name sha256sum would have to escape cannot be sealed.
TEST(SealedPackage, RefusesANameWithANewLine) {
  TempDir dir;
  const std::string package = CopyPackage(dir.Path());
  WriteFile(package + "/MB/two\nlines.txt", "");
  const CliRun run = RunCli({"--seal", "--base-dir", package}, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(
      Contains(run.err, "cannot seal " + package + ": MB/two\\nlines.txt: a file name with a new line"))
      << run.err;
  EXPECT_FALSE(fs::exists(package + "/MANIFEST.sha256"));
}

}  // namespace
}  // namespace orbex::e2e
