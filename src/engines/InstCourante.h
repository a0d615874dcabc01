// The instruction engine: messages, pauses, short device commands, version numbers and card pings.
#pragma once

#include <cstdint>
#include <functional>

#include "engines/gestionnaire.h"

namespace orbex {

// The component (0..15) whose version read by "T" equals the expected one.
using TVersionNotifyEvent = std::function<void(TGestionnaire* sender, int32_t component)>;
// The card that refused or did not recognise a ping.
using TCardErrorNotifyEvent = std::function<void(TGestionnaire* sender, int32_t card)>;
// The card that acknowledged a ping.
using TCardReadyNotifyEvent = std::function<void(TGestionnaire* sender, int32_t card)>;

class TInstCrt : public TGestionnaire {
 public:
  enum tInstState : uint8_t {
    INST_IDLE = 0,
    INST_PROMPT = 1,
    INST_WAIT = 2,
    INST_WAITING = 3,
    INST_RS = 4,
    INST_RS_ANSWER = 5,
    INST_NP = 6,
    INST_NP_ANSWER = 7,
    INST_FINISH = 8,
    INST_FAILED = 9,
    INST_FI = 10,
    INST_FI_ANSWER = 11,
    INST_V = 12,
    INST_V_ANSWER = 13,
    INST_V_VERSION_ANSWER = 14,
    INST_T = 15,
    INST_T_ANSWER = 16,
    INST_T_VERSION = 17,
    INST_UV = 18,
    INST_UV_ANSWER = 19,
    INST_UV_VERSION_ANSWER = 20,
    INST_FY = 21,
    INST_FY_ANSWER = 22,
    INST_M = 23,
    INST_M_ANSWER = 24,
    INST_OP = 25,
    INST_OP_ANSWER = 26,
    INST_OP_VERSION_ANSWER = 27,
  };

  TInstCrt() = default;

  // One state's work; the owner calls it as its offering protocol says.
  void Step();
  uint8_t State() const { return FState; }

  void ReportError(std::string_view text) override;
  void Reset() override;

  TVersionNotifyEvent OnVersionSame;
  TCardErrorNotifyEvent OnCardError;
  TCardReadyNotifyEvent OnCardReady;

 private:
  // Drops the first `count` characters of the instruction and trims what is left.
  void CutInstruction(size_t count);
  // A plain "." or "I" answer: "." is consumed (true); "I" is consumed and fails with
  // "Instruction unknown"; anything else waits.
  bool Acknowledged();
  // The same, going to `next` on ".".
  void AwaitAcknowledge(tInstState next);
  // The device's answer to a version text: "." completes, "X" fails.
  void AwaitVersionWritten();

  uint8_t FState = INST_IDLE;
  uint32_t FWaitTime = 0;
  uint32_t FWaitStart = 0;
  int32_t FComponent = 0;
  int32_t FCard = 0;
};

}  // namespace orbex
