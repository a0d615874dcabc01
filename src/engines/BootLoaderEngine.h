// The boot loader engine: the "SYN" handshake (device type, boot checksum, device ID) and the "PB"
// upload of an Intel HEX file into the extended boot area, with a verify record at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/Engine.h"

namespace orbex {

enum class BootLoaderState : uint8_t {
  kIdle,
  kStartUpload,
  kPbAnswer,
  kSync,
  kSyncAnswer,
  kDeviceType,
  kTypeAnswer,
  kIdentity,
  kFailed,
  kEraseAnswer,
  kUpload,
  kVerify,
  kVerifyAnswer,
  kFinish,
};

class BootLoaderEngine : public StateEngine<BootLoaderState> {
 public:
  // The extended boot area: what the verify record of an upload covers.
  static constexpr hex::AddressRange kVerifiedArea{0x4000, 0x5FFF};

  using StateEngine::StateEngine;

  void Step() override;
  // The HEX file of a claimed "PB" upload.
  std::optional<NamedFile> FileToRead() const override;

 protected:
  void DropWork() override { lines_ = {}; }

 private:
  // "SYN" starts the handshake, "P" and "B" (blanks between them allowed) an upload.
  void TakeInstruction();
  // What follows the "B" of a claimed upload: the file name, then the checksum, if any.
  std::string UploadArguments() const;
  void StartUpload();
  void AwaitPbAnswer();
  void SendSync();
  void AwaitSyncAnswer();
  void SendDeviceType();
  void AwaitTypeAnswer();
  void ReadIdentity();
  void AwaitEraseAnswer();
  void AwaitLineAnswers();
  void SendVerifyRecord();
  void AwaitVerifyRecordAnswer();

  std::string checksum_text_;
  hex::RecordLines lines_;  // into the package's files
  int32_t line_index_ = 0;
  uint16_t device_type_index_ = 0;
};

}  // namespace orbex
