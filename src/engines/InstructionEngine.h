// The instruction engine: messages, pauses, short device commands, version numbers and card pings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engines/Engine.h"

namespace orbex {

class InstructionEngine : public Engine {
 public:
  enum class State : uint8_t {
    kIdle = 0,
    kPrompt = 1,
    kWait = 2,
    kWaiting = 3,
    kRs = 4,
    kRsAnswer = 5,
    kNp = 6,
    kNpAnswer = 7,
    kFinish = 8,
    kFailed = 9,
    kFi = 10,
    kFiAnswer = 11,
    kV = 12,
    kVAnswer = 13,
    kVVersionAnswer = 14,
    kT = 15,
    kTAnswer = 16,
    kTVersion = 17,
    kUv = 18,
    kUvAnswer = 19,
    kUvVersionAnswer = 20,
    kFy = 21,
    kFyAnswer = 22,
    kM = 23,
    kMAnswer = 24,
    kOp = 25,
    kOpAnswer = 26,
    kOpVersionAnswer = 27,
  };

  InstructionEngine() = default;

  // One state's work; the owner calls it as its offering protocol says.
  void Step();
  State CurrentState() const { return state_; }
  // While a "wait" runs: the milliseconds until the step that ends it (0: the next step).
  std::optional<uint32_t> PauseLeftMs() const;

  void ReportError(std::string_view text) override;
  void Reset() override;

 private:
  // Drops the first `count` characters of the instruction and trims what is left.
  void CutInstruction(size_t count);
  // A plain "." or "I" answer: "." is consumed (true); "I" is consumed and fails with
  // "Instruction unknown"; anything else waits.
  bool Acknowledged();
  // The same, going to `next` on ".".
  void AwaitAcknowledge(State next);
  // The device's answer to a version text: "." completes, "X" fails.
  void AwaitVersionWritten();

  State state_ = State::kIdle;
  uint32_t wait_time_ = 0;
  uint32_t wait_start_ = 0;
  int32_t component_ = 0;
  int32_t card_ = 0;
  // The version being written and the command that writes it ("V" and the component, "UV", "OP").
  std::string version_command_;
  std::string version_sent_;
};

}  // namespace orbex
