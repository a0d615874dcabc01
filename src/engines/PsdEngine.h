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
  // What the verify record of bank `bank`'s upload covers: bank 0 the lower half of the 64 KB
  // image, every other bank the upper half.
  static constexpr hex::AddressRange VerifiedArea(uint32_t bank) {
    return bank == 0 ? hex::AddressRange{0x0000, 0x7FFF} : hex::AddressRange{0x8000, 0xFFFF};
  }

  using StateEngine::StateEngine;

  void Step() override;
  // The HEX file of a claimed "P" n.
  std::optional<NamedFile> FileToRead() const override;

 protected:
  void DropWork() override { lines_ = {}; }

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

  hex::RecordLines lines_;  // into the package's files
  int32_t line_index_ = 0;
  uint32_t bank_ = 0;
};

}  // namespace orbex
