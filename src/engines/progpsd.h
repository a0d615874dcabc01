// The PSD engine: programs the PSD devices (banks 0 to 7) of a card from Intel HEX files through
// the card's firmware ("P" n with a file name), reads a device's identification ("D" n) and sends
// the one-step command "F" n. Device 8 is the JTAG chain, the JTAG engine's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/gestionnaire.h"

namespace orbex {

class TProgPsd : public TGestionnaire {
 public:
  enum tPsdState : uint8_t {
    PSD_IDLE = 0,
    PSD_START_PROGRAM = 1,
    PSD_PROGRAM_ANSWER = 2,
    PSD_ERASE_ANSWER = 3,
    PSD_FAILED = 4,
    PSD_UPLOAD = 6,
    PSD_VERIFY = 7,
    PSD_VERIFY_ANSWER = 8,
    PSD_IDENTIFY = 9,
    PSD_IDENTIFY_ANSWER = 10,
    PSD_IDENTIFICATION = 11,
    PSD_COMMAND_F = 12,
    PSD_COMMAND_F_ANSWER = 13,
    PSD_FINISH = 14,
  };

  TProgPsd() = default;

  // One state's work; the owner calls it as its offering protocol says.
  void Step();
  uint8_t State() const { return FState; }

  void ReportError(std::string_view text) override;
  void Reset() override;

 private:
  // Claims an instruction of the given letter followed by a bank digit 0 to 7.
  bool Claim(char letter, tPsdState next);
  void StartProgram();
  std::string BankDigit() const;
  void SendVerifyRecord();

  uint8_t FState = PSD_IDLE;
  std::vector<std::string> FLines;
  int32_t FLineIndex = 0;
  uint32_t FBank = 0;
};

}  // namespace orbex
