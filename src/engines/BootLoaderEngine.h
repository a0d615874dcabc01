// The boot loader engine: the "SYN" handshake (device type, boot checksum, device ID) and the "PB"
// upload of an Intel HEX file into the extended boot area, with a verify record at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/Engine.h"

namespace orbex {

class BootLoaderEngine : public Engine {
 public:
  enum class State : uint8_t {
    kIdle = 0,
    kStartUpload = 1,
    kPbAnswer = 2,
    kSync = 4,
    kSyncAnswer = 5,
    kDeviceType = 6,
    kTypeAnswer = 7,
    kIdentity = 8,
    kFailed = 9,
    kEraseAnswer = 10,
    kUpload = 11,
    kVerify = 12,
    kVerifyAnswer = 13,
    kFinish = 14,
  };

  BootLoaderEngine() = default;

  // One state's work; the owner calls it as its offering protocol says.
  void Step();
  State CurrentState() const { return state_; }

  void ReportError(std::string_view text) override;
  void Reset() override;

 private:
  void StartUpload();
  void SendVerifyRecord();

  State state_ = State::kIdle;
  std::string checksum_text_;
  std::vector<std::string> lines_;
  int32_t line_index_ = 0;
  uint16_t device_type_index_ = 0;
};

}  // namespace orbex
