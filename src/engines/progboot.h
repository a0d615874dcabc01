// The boot loader engine: the "SYN" handshake (device type, boot checksum, device ID) and the "PB"
// upload of an Intel HEX file into the extended boot area, with a verify record at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/gestionnaire.h"

namespace orbex {

class TProgBoot : public TGestionnaire {
 public:
  enum tBootState : uint8_t {
    BOOT_IDLE = 0,
    BOOT_START_UPLOAD = 1,
    BOOT_PB_ANSWER = 2,
    BOOT_SYNC = 4,
    BOOT_SYNC_ANSWER = 5,
    BOOT_DEVICE_TYPE = 6,
    BOOT_TYPE_ANSWER = 7,
    BOOT_IDENTITY = 8,
    BOOT_FAILED = 9,
    BOOT_ERASE_ANSWER = 10,
    BOOT_UPLOAD = 11,
    BOOT_VERIFY = 12,
    BOOT_VERIFY_ANSWER = 13,
    BOOT_FINISH = 14,
  };

  TProgBoot() = default;

  // One state's work; the owner calls it as its offering protocol says.
  void Step();
  uint8_t State() const { return FState; }

  void ReportError(std::string_view text) override;
  void Reset() override;

 private:
  void StartUpload();
  void SendVerifyRecord();

  uint8_t FState = BOOT_IDLE;
  std::string FChecksumText;
  std::vector<std::string> FLines;
  int32_t FLineIndex = 0;
  uint16_t FDeviceTypeIndex = 0;
};

}  // namespace orbex
