// The instruction engine: messages, pauses, short device commands, version numbers and card pings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/Engine.h"

namespace orbex {

enum class InstructionState : uint8_t {
  kIdle,
  kPrompt,
  kWait,
  kWaiting,
  kCommand,
  kCommandAnswer,
  kVersionCommand,
  kVersionCommandAnswer,
  kVersionWritten,
  kVersionQuery,
  kVersionQueryAnswer,
  kVersionReply,
  kPing,
  kPingAnswer,
  kFinish,
  kFailed,
};

class InstructionEngine : public StateEngine<InstructionState> {
 public:
  using StateEngine::StateEngine;

  void Step() override;
  // While a "wait" runs: the milliseconds until the step that ends it (0: the next step).
  std::optional<uint32_t> PauseLeftMs() const;

  // A keyword the engine claims and how its instruction runs.
  struct Keyword;

 private:
  // Reads the keyword that starts the instruction.
  void TakeInstruction();
  // Drops the first `count` characters of the instruction and trims what is left.
  void CutInstruction(size_t count);
  void ShowPrompt();
  void StartWait();
  void AwaitWaitEnd();
  // "RS", "NP", "FI" or "FY", acknowledged by ".".
  void SendCommand();
  // "V" and the component, "UV" or "OP", then the version text once the command is acknowledged.
  void SendVersionCommand();
  void SendVersionText();
  // The device's answer to a version text: "." completes, "X" fails.
  void AwaitVersionWritten();
  // "T" and the component, then the version the device holds.
  void SendVersionQuery();
  void AwaitVersionQueryAnswer();
  void ReadVersionReply();
  // "M" and the card digit: a card that does not answer is no failure.
  void PingCard();
  void AwaitPingAnswer();

  const Keyword* keyword_ = nullptr;  // the keyword claimed last
  uint32_t wait_time_ = 0;
  uint32_t wait_start_ = 0;
  int32_t component_ = 0;
  int32_t card_ = 0;
  // The version being written and the command that writes it ("V" and the component, "UV", "OP").
  std::string version_command_;
  std::string version_sent_;
};

}  // namespace orbex
