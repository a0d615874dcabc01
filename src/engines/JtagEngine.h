// The JTAG engine: plays an effect file (SVF) through the device's JTAG port ("P8" with a file
// name), reads the chain's ID ("D8") and sends the closing command ("F8"). Each line of the file
// becomes one record (the SVF reader); the engine sends the records one at a time and finishes the
// exchanges they announce: TDI text sent separately, captured TDO data checked and compared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engines/Engine.h"
#include "engines/SvfReader.h"

namespace orbex {

enum class JtagState : uint8_t {
  kIdle,
  kFailed,
  kIdCommand,
  kIdAnswer,
  kId,
  kPlayCommand,
  kPlayAnswer,
  kPlay,
  kEndAnswer,
  kCloseCommand,
  kCloseAnswer,
  kFinish,
  kOpenPause,
};

class JtagEngine : public StateEngine<JtagState> {
 public:
  // The pause after the effect file is opened, before the first record.
  static constexpr uint32_t kOpenPauseMs = 1000;

  using StateEngine::StateEngine;

  void Step() override;
  // The effect file of a claimed "P8".
  std::optional<NamedFile> FileToRead() const override;
  // During the pause after the effect file is opened: the milliseconds until the step that ends
  // it (0: the next step).
  std::optional<uint32_t> PauseLeftMs() const;

  // The effect file the play reads (nullptr outside a play).
  const PackageFile* EffectFile() const { return effect_; }
  // The first '.', 'X' or 'R' of the input, or an empty text.
  std::string FindResponse() const;

  // Reads one effect file line into a record, "Error" or nothing, and sets the scan fields.
  void ParseSvfStatement(std::string_view line, std::string& output);
  const SvfScan& Scan() const { return scan_; }
  int32_t LineNo() const { return line_no_; }
  int32_t LineCount() const { return line_count_; }

 protected:
  void DropWork() override { effect_ = nullptr; }
  // The failure is reported before the play is left (busy cleared after it), unlike the other
  // engines.
  bool ReportsFailureFirst() const override { return true; }

 private:
  // "D", "P" or "F", then the chain's number 8.
  void TakeInstruction();
  // The file name of a claimed "P8": what follows the chain's number.
  std::string PlayFileName() const;
  void SendIdCommand();
  void AwaitIdAnswer();
  void ReadId();
  void SendPlayCommand();
  void AwaitPlayAnswer();
  void StartPlay();
  void EndOpenPause();
  void ReadNextStatement();
  void CheckCapturedData();
  void Play();
  void AwaitEndAnswer();
  void SendCloseCommand();
  void AwaitCloseAnswer();
  std::string LineText() const { return std::to_string(line_no_); }

  std::string line_;
  int32_t line_count_ = 0;
  int32_t line_no_ = 0;
  uint32_t pause_start_ = 0;
  std::string device_no_;
  SvfScan scan_;
  const PackageFile* effect_ = nullptr;  // the package's copy of the file played
};

}  // namespace orbex
