// The JTAG engine: plays an effect file (SVF) through the device's JTAG port ("P8" with a file
// name), reads the chain's ID ("D8") and sends the closing command ("F8"). Each line of the file
// becomes one record (the SVF reader); the engine sends the records one at a time and finishes the
// exchanges they announce: TDI text sent separately, captured TDO data checked and compared.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "engines/Engine.h"
#include "engines/SvfReader.h"

namespace orbex {

// An effect file read line by line as the play advances; it is never held in memory.
class SvfFile {
 public:
  // Opens the file (closing one still open) and returns its number of lines: -1 when no such file
  // exists, 0 when it is empty or cannot be read. A line feed ends a line (a carriage return before
  // it is dropped); a last line without one counts; a Ctrl-Z ends the file.
  int32_t Open(const std::string& path);
  void Close();
  bool IsOpen() const { return open_; }
  // The next line, or an empty text after the end.
  std::string ReadLine();

 private:
  std::ifstream file_;
  bool open_ = false;
  bool ended_ = false;       // a Ctrl-Z was read
  bool first_line_ = false;  // the next line read is the file's first
};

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
  ~JtagEngine() override;

  void Step() override;
  // The effect file of a claimed "P8".
  std::optional<NamedFile> FileToRead() const override;
  // During the pause after the effect file is opened: the milliseconds until the step that ends
  // it (0: the next step).
  std::optional<uint32_t> PauseLeftMs() const;

  int32_t OpenEffectFile(const std::string& path);
  void CloseEffectFile();
  bool EffectFileOpen() const { return svf_file_.IsOpen(); }
  // The first '.', 'X' or 'R' of the input, or an empty text.
  std::string FindResponse() const;

  // Reads one effect file line into a record, "Error" or nothing, and sets the scan fields.
  void ParseSvfStatement(std::string_view line, std::string& output);
  const SvfScan& Scan() const { return scan_; }
  int32_t LineNo() const { return line_no_; }
  int32_t LineCount() const { return line_count_; }

 protected:
  void DropWork() override { CloseEffectFile(); }
  // The failure is reported before the play is left (busy cleared after it), unlike the other
  // engines. Reset leaves an open effect file alone: the next play or the destructor closes it.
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
  SvfFile svf_file_;
};

}  // namespace orbex
