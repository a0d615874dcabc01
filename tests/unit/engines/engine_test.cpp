/*
 * Checks what the engine base class does without a state machine: trimming text, keeping its
 * fields and passing events and input to an owner. A stub with an empty step is attached to a
 * scripted owner, whose log and raw buffer show what reached it and in which order. One test
 * attaches no owner, and another attaches it only after the fields are set, so field changes and
 * reports are checked apart.
 */
#include "engines/Engine.h"

#include <gtest/gtest.h>

#include "support/ScriptedOwner.h"

namespace orbex {
namespace {

// The base's own work, with no state machine of its own.
class BareEngine final : public Engine {
 public:
  void Step() override {}
};

TEST(EngineBase, Trimming) {
  struct Case {
    std::string text, both, left;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"\x01 PB  file.hex \x1f", "PB  file.hex", "PB  file.hex \x1f"},
      {"a", "a", "a"},
      // Only codes 32 and below are blanks: bytes above 127 stay.
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(TrimText(k.text), k.both) << k.text;
    EXPECT_EQ(TrimLeftText(k.text), k.left) << k.text;
  }
}

TEST(EngineBase, BusyFiresEveryTime) {
  BareEngine engine;
  ScriptedOwner owner;
  owner.Attach(engine);
  engine.ClearBusy();
  engine.SetBusy();
  // Setting a flag that is already set is reported again, so an owner must not take each report
  // for a change of state.
  engine.SetBusy();
  EXPECT_TRUE(engine.Busy());
  EXPECT_EQ(owner.log, (std::vector<std::string>{"busy 0", "busy 1", "busy 1"}));
}

TEST(EngineBase, InputExchangeWithTheOwner) {
  BareEngine engine;
  ScriptedOwner owner;
  owner.Attach(engine);
  owner.Device("I.rest");
  engine.RequestInput();
  EXPECT_EQ(engine.Input(), "I.rest");
  // Only the length of the argument counts.
  engine.ConsumeInput("X");
  EXPECT_EQ(owner.raw, ".rest");
  // The argument has 27 characters and only 5 are left: a length past the end empties the input on
  // both sides and is no error.
  engine.ConsumeInput("much longer than the buffer");
  EXPECT_EQ(engine.Input(), "");
  EXPECT_EQ(owner.raw, "");

  owner.raw = "abc";
  engine.RequestInput();
  engine.ClearInput();
  EXPECT_EQ(owner.raw, "");
}

TEST(EngineBase, OperationsWithoutHandlersStillChangeTheFields) {
  BareEngine engine;
  engine.SetBusy();
  engine.ReportInfo("info");
  engine.ReportError("error");
  engine.SendText("sent");
  engine.SetMaxProgress(7);
  engine.SetDeviceId(0x1234);
  engine.SetInput("old");
  engine.StepProgress();
  engine.RequestInput();  // nobody answers: the input keeps its old value
  engine.ConsumeInput("o");
  EXPECT_TRUE(engine.Busy());
  EXPECT_EQ(engine.InfoText(), "info");
  EXPECT_EQ(engine.ErrorText(), "error");
  EXPECT_EQ(engine.SentText(), "sent");
  EXPECT_EQ(engine.MaxProgress(), 7);
  EXPECT_EQ(engine.DeviceId(), 0x1234);
  EXPECT_EQ(engine.Input(), "ld");
}

TEST(EngineBase, ResetRestoresTheInitialValuesSilentlyAndKeepsTheFolder) {
  BareEngine engine;
  engine.SetFolder("/pkg/MB/");
  engine.SetInstruction("RS");
  engine.SetInput("..");
  engine.SetBusy();
  engine.ReportInfo("i");
  engine.ReportError("e");
  engine.SendText("s");
  engine.SetMaxProgress(5);
  engine.SetDeviceId(42);
  engine.SetUpdateAllowed(true);

  // Attached only now, so the log can hold nothing but what Reset itself reports.
  ScriptedOwner owner;
  owner.Attach(engine);
  engine.Reset();
  EXPECT_TRUE(owner.log.empty());
  EXPECT_EQ(engine.Instruction(), "");
  EXPECT_EQ(engine.Input(), "");
  EXPECT_EQ(engine.InfoText(), "");
  EXPECT_EQ(engine.ErrorText(), "");
  EXPECT_EQ(engine.SentText(), "");
  // The initial maximum is 100, not zero like the other numbers.
  EXPECT_EQ(engine.MaxProgress(), 100);
  EXPECT_FALSE(engine.Busy());
  EXPECT_EQ(engine.DeviceId(), 0);
  EXPECT_FALSE(engine.UpdateAllowed());
  EXPECT_EQ(engine.Folder(), "/pkg/MB/");
}

}  // namespace
}  // namespace orbex
