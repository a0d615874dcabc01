// A run sends only what it read and checked when it started, and needs an absent file only where
// it goes: the part that uses it fails before its first byte, never halfway.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hex/TextLines.h"
#include "run/Manifest.h"
#include "run/RunOnItsOwn.h"

namespace orbex {
namespace {

namespace fs = std::filesystem;
using test::PackageCopy;
using test::RunOnItsOwn;
using test::ScriptedDevice;
using Lines = std::vector<std::string>;

RunSettings SettingsFor(const PackageCopy& copy) {
  RunSettings settings;
  settings.base_folder = copy.Folder();
  settings.link.serial_port = "COM1";
  return settings;
}

Lines Targets(const ScriptedDevice& device) {
  Lines targets;
  for (const ScriptedDevice::Upload& upload : device.uploads) targets.push_back(upload.target);
  return targets;
}

// Files absent where the device's answers lead the run elsewhere stop nothing, and a HEX file
// without an end record is whole.
TEST(PackageRun, CompletesWithoutWhatItDoesNotReach) {
  struct Case {
    std::string name;
    std::function<void(const PackageCopy&, ScriptedDevice&)> prepare;
    Lines uploads;
  };
  const Case cases[] = {
      {"no end record",
       [](const PackageCopy& copy, ScriptedDevice&) {
         copy.Write("MB/bank3.hex", ":0480000011223344D2\r\n:028004005566BF\r\n");
       },
       {"boot", "bank3", "boot"}},
      {"the card does not answer its ping",
       [](const PackageCopy& copy, ScriptedDevice& device) {
         fs::remove(copy.Path() / "EXT" / "script.ini");
         device.present_cards.clear();
       },
       {"boot", "bank3", "boot"}},
      {"the components are at their version",
       [](const PackageCopy& copy, ScriptedDevice& device) {
         fs::remove(copy.Path() / "MB" / "bank3.hex");
         device.versions['0'] = "0102";
       },
       {"boot", "boot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageCopy copy("");
    RunOnItsOwn r;
    c.prepare(copy, r.device);
    const RunOutcome& outcome = r.RunToEnd(SettingsFor(copy));
    EXPECT_EQ(outcome.end, RunEnd::kCompleted) << outcome.error.text;
    EXPECT_EQ(Targets(r.device), c.uploads);
  }
}

// An absent file on the way fails the run with the path before the device hears of its part;
// components 0 to 7 are programmed as one, so a file missing for one of them stops the first.
TEST(PackageRun, AnAbsentFileFailsBeforeItsPart) {
  struct Case {
    std::string card_script;  // "" keeps the package's own
    std::string missing;
    Lines uploads;
    std::string not_heard;
  };
  const Case cases[] = {
      {"", "bank3.hex", {"boot"}, "P3"},
      {"PB boot.hex\r\nP1 bank3.hex\r\nV1 0102\r\nP8 chain.svf\r\nP5 none.hex\r\n",
       "none.hex",
       {"boot"},
       "P1"},
      {"PB boot.hex\r\nP8 none.svf\r\n", "none.svf", {"boot"}, "P8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    const PackageCopy copy("");
    if (!c.card_script.empty()) copy.Write("MB/script.ini", c.card_script);
    fs::remove(copy.Path() / "MB" / c.missing);
    RunOnItsOwn r;
    const RunOutcome& outcome = r.RunToEnd(SettingsFor(copy));
    EXPECT_EQ(outcome.error.code, RunErrorCode::kFileNotFound);
    EXPECT_EQ(outcome.error.text, copy.Folder() + "/MB/" + c.missing + " File not found !!!");
    EXPECT_EQ(outcome.error.script_path, copy.Folder() + "/MB/script.ini");
    EXPECT_EQ(Targets(r.device), c.uploads);
    EXPECT_FALSE(r.device.Heard(c.not_heard));
  }
}

// A damaged package is refused whole with the error a run gives for its first problem: the device
// is never spoken to.
TEST(PackageRun, ADamagedPackageIsRefusedBeforeTheLinkOpens) {
  const PackageCopy copy("");
  copy.Write("MB/script.ini", "rem motherboard\r\nwiat 100\r\n");
  RunOnItsOwn r;
  const RunOutcome& outcome = r.RunToEnd(SettingsFor(copy));
  EXPECT_EQ(outcome.error.code, RunErrorCode::kPackageInvalid);
  EXPECT_EQ(outcome.error.text, "Syntax Error in script file line : 2");
  EXPECT_EQ(outcome.error.script_path, copy.Folder() + "/MB/script.ini");
  ASSERT_FALSE(outcome.error.problems.empty());
  EXPECT_EQ(ProblemText(outcome.error.problems[0]),
            copy.Folder() + "/MB/script.ini:2: no engine takes this instruction: \"wiat 100\"");
  EXPECT_TRUE(r.device.heard.empty());
  EXPECT_TRUE(r.transports.serial->open_bauds.empty());
}

// The seal is checked by the run itself, whoever starts it: a package the seal refuses is refused
// before the link opens, and the outcome says what the seal said.
TEST(PackageRun, TheSealRefusesBeforeTheLinkOpens) {
  struct Case {
    std::string name;
    bool sealed;
    bool required;
    SealState state;
    std::string error;  // "" for a run that completes
  };
  const Case cases[] = {
      {"not sealed", false, false, SealState::kNotSealed, ""},
      {"not sealed, seals required", false, true, SealState::kRefused,
       "The package is not sealed, and this machine requires seals"},
      {"a manifest but no signature", true, false, SealState::kRefused,
       "MANIFEST.sha256: the manifest is not signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageCopy copy("");
    if (c.sealed) copy.Write("MANIFEST.sha256", MakeManifest(copy.Folder()).text);
    RunSettings settings = SettingsFor(copy);
    settings.seal.required = c.required;
    RunOnItsOwn r;
    const RunOutcome& outcome = r.RunToEnd(settings);
    EXPECT_EQ(outcome.seal.state, c.state);
    if (c.error.empty()) {
      EXPECT_EQ(outcome.end, RunEnd::kCompleted) << outcome.error.text;
      EXPECT_EQ(outcome.seal.text, "Not sealed");
      continue;
    }
    EXPECT_EQ(outcome.error.code, RunErrorCode::kPackageInvalid);
    EXPECT_EQ(outcome.error.text, c.error);
    EXPECT_EQ(outcome.seal.text, c.error);
    EXPECT_EQ(outcome.error.script_path, copy.Folder() + "/script.ini");
    EXPECT_TRUE(r.device.heard.empty());
  }
}

// Files changed on disk while the run goes on change nothing it sends.
TEST(PackageRun, SendsThePackageAsItWasRead) {
  const PackageCopy copy("");
  const Lines bank3 = *hex::ReadTextLines((copy.Path() / "MB" / "bank3.hex").string());
  RunOnItsOwn r;
  r.run.Tick();
  ASSERT_TRUE(r.run.Start(SettingsFor(copy)));
  r.RunFor(50000, [&] { return r.device.Heard("PB"); });
  copy.Write("MB/bank3.hex", ":0480000099999999CC\r\n:00000001FF\r\n");
  fs::remove(copy.Path() / "EXT" / "chain.svf");
  r.RunFor(50000, [] { return false; });
  ASSERT_TRUE(r.observer.outcome);
  EXPECT_EQ(r.observer.outcome->end, RunEnd::kCompleted) << r.observer.outcome->error.text;
  ASSERT_EQ(Targets(r.device), (Lines{"boot", "bank3", "boot"}));
  // Line 0 goes out twice, as in every upload.
  Lines sent{bank3.front()};
  sent.insert(sent.end(), bank3.begin(), bank3.end());
  EXPECT_EQ(r.device.uploads[1].lines, sent);
  EXPECT_FALSE(r.device.jtag_records.empty());
}

// While the boot loader answers "%" with anything but ".", "%" goes out again two steps later, as
// while it says nothing at all.
TEST(PackageRun, SyncIsRepeatedEverySecondStep) {
  RunOnItsOwn r;
  std::vector<uint32_t> syncs;
  r.transports.serial->responder = [&](const std::string& text) {
    if (text != "%") return r.device.Hear(text);
    syncs.push_back(r.clock.NowMs());
    r.device.heard.push_back(text);
    r.device.outbox.push_back(syncs.size() < 3 ? "x" : ".");
  };
  RunSettings settings;
  settings.base_folder = test::kPackage;
  settings.link.serial_port = "COM1";
  EXPECT_EQ(r.RunToEnd(settings).end, RunEnd::kCompleted);
  ASSERT_EQ(syncs.size(), 3u);
  EXPECT_EQ(syncs[1] - syncs[0], 20u);
  EXPECT_EQ(syncs[2] - syncs[1], 20u);
}

}  // namespace
}  // namespace orbex
