// The PSD engine: programs the PSD devices (banks 0 to 7) of a card from Intel HEX files through
// the card's firmware ("P" n with a file name), reads a device's identification ("D" n) and sends
// the one-step command "F" n. Device 8 is the JTAG chain, the JTAG engine's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/Engine.h"

namespace orbex {

class PsdEngine : public Engine {
 public:
  enum class State : uint8_t {
    kIdle = 0,
    kStartProgram = 1,
    kProgramAnswer = 2,
    kEraseAnswer = 3,
    kFailed = 4,
    kUpload = 6,
    kVerify = 7,
    kVerifyAnswer = 8,
    kIdentify = 9,
    kIdentifyAnswer = 10,
    kIdentification = 11,
    kCommandF = 12,
    kCommandFAnswer = 13,
    kFinish = 14,
  };

  PsdEngine() = default;

  // One state's work; the owner calls it as its offering protocol says.
  void Step();
  State CurrentState() const { return state_; }

  void ReportError(std::string_view text) override;
  void Reset() override;

 private:
  // Claims an instruction of the given letter followed by a bank digit 0 to 7.
  bool Claim(char letter, State next);
  void StartProgram();
  std::string BankDigit() const;
  void SendVerifyRecord();

  State state_ = State::kIdle;
  std::vector<std::string> lines_;
  int32_t line_index_ = 0;
  uint32_t bank_ = 0;
};

}  // namespace orbex
