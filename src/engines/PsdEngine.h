// The PSD engine: programs the PSD devices (banks 0 to 7) of a card from Intel HEX files through
// the card's firmware ("P" n with a file name), reads a device's identification ("D" n) and sends
// the one-step command "F" n. Device 8 is the JTAG chain, the JTAG engine's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/Engine.h"

namespace orbex {

enum class PsdState : uint8_t {
  kIdle,
  kStartProgram,
  kProgramAnswer,
  kEraseAnswer,
  kFailed,
  kUpload,
  kVerify,
  kVerifyAnswer,
  kIdentify,
  kIdentifyAnswer,
  kIdentification,
  kCommandF,
  kCommandFAnswer,
  kFinish,
};

class PsdEngine : public StateEngine<PsdState> {
 public:
  using StateEngine::StateEngine;

  void Step() override;
  // The HEX file of a claimed "P" n.
  std::optional<NamedFile> FileToRead() const override;

 protected:
  void DropWork() override { lines_.clear(); }

 private:
  // "P", "D" or "F", then a bank digit 0 to 7.
  void TakeInstruction();
  // The file name of a claimed "P" n: what follows the bank digit.
  std::string ProgramFileName() const;
  std::string BankDigit() const;
  void StartProgram();
  void AwaitProgramAnswer();
  void AwaitEraseAnswer();
  void AwaitLineAnswers();
  void SendVerifyRecord();
  void AwaitVerifyRecordAnswer();
  void SendIdentify();
  void AwaitIdentifyAnswer();
  void ReadIdentification();
  void SendCommandF();
  void AwaitCommandFAnswer();

  std::vector<std::string> lines_;
  int32_t line_index_ = 0;
  uint32_t bank_ = 0;
};

}  // namespace orbex
