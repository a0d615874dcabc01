// The four engines as the run and the package check see them: one line offered to each in turn,
// which one takes it, and which file its instruction will read.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "engines/BootLoaderEngine.h"
#include "engines/InstructionEngine.h"
#include "engines/JtagEngine.h"
#include "engines/PsdEngine.h"
#include "support/ScriptedOwner.h"

namespace orbex {
namespace {

constexpr NamedFile::Kind kHex = NamedFile::Kind::kHex;
constexpr NamedFile::Kind kEffect = NamedFile::Kind::kEffect;

struct Family {
  BootLoaderEngine boot;
  InstructionEngine instructions;
  PsdEngine psd;
  JtagEngine jtag;
  std::array<Engine*, 4> All() { return {&boot, &instructions, &psd, &jtag}; }
};

TEST(EngineFamily, OneEngineTakesALineAndNamesItsFile) {
  struct Case {
    std::string line;
    const char* taker;  // "boot", "instructions", "psd", "jtag", or nullptr: no engine
    std::optional<std::string> file;
    NamedFile::Kind kind = kHex;
  };
  const Case cases[] = {
      {"PB boot.hex", "boot", "boot.hex"},
      // The checksum after the name is no part of it; blanks may stand between "P" and "B".
      {"PB boot.hex 1A2B", "boot", "boot.hex"},
      {"P  B   boot.hex", "boot", "boot.hex"},
      {"PBboot.hex", "boot", "boot.hex"},
      {"PB", "boot", ""},
      {"SYN", "boot", std::nullopt},
      {"P3 bank.hex", "psd", "bank.hex"},
      {"P 7  my bank.hex", "psd", "my bank.hex"},
      {"P0", "psd", ""},
      {"D0", "psd", std::nullopt},
      {"F7", "psd", std::nullopt},
      {"P8 chain.svf", "jtag", "chain.svf", kEffect},
      {"P 8 sub/chain.svf", "jtag", "sub/chain.svf", kEffect},
      {"D8", "jtag", std::nullopt},
      {"F8", "jtag", std::nullopt},
      {"RS", "instructions", std::nullopt},
      {"V0 0102", "instructions", std::nullopt},
      {"prompt PB boot.hex", "instructions", std::nullopt},
      {"wait 100", "instructions", std::nullopt},
      {"M0", "instructions", std::nullopt},
      // No engine's: a bank past 7 that is not the chain, lower case, a bare letter.
      {"P9 bank.hex", nullptr, std::nullopt},
      {"pb boot.hex", nullptr, std::nullopt},
      {"D", nullptr, std::nullopt},
      {"X", nullptr, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    Family family;
    ScriptedOwner owner;
    for (Engine* engine : family.All()) owner.Attach(*engine);
    const std::array<const char*, 4> names{"boot", "instructions", "psd", "jtag"};
    int taken = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      Engine& engine = *family.All()[i];
      const bool mine = k.taker != nullptr && std::string(k.taker) == names[i];
      EXPECT_EQ(engine.Claim(k.line), mine) << names[i];
      EXPECT_EQ(engine.Busy(), mine) << names[i];
      taken += engine.Busy() ? 1 : 0;
      const std::optional<NamedFile> file = engine.FileToRead();
      if (!mine || !k.file) {
        EXPECT_FALSE(file.has_value()) << names[i];
        continue;
      }
      ASSERT_TRUE(file.has_value()) << names[i];
      EXPECT_EQ(file->name, *k.file);
      EXPECT_EQ(file->kind, k.kind);
    }
    EXPECT_EQ(taken, k.taker ? 1 : 0);
    // A claim only takes the line: nothing goes to the device before the next step.
    EXPECT_TRUE(owner.sent.empty());
  }
}

// The file is named from the claimed instruction, before the engine's step opens it; once the
// upload has started there is no claimed file any more.
TEST(EngineFamily, FileIsNamedOnlyWhileTheClaimIsPending) {
  PsdEngine psd;
  ScriptedOwner owner(psd);
  ASSERT_TRUE(psd.Claim("P3 missing.hex"));
  ASSERT_TRUE(psd.FileToRead().has_value());
  psd.SetUpdateAllowed(true);
  psd.Step();  // the file is missing: the engine fails
  EXPECT_FALSE(psd.FileToRead().has_value());
  EXPECT_EQ(owner.errors.size(), 1u);
}

}  // namespace
}  // namespace orbex
