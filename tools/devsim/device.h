// The device as the updater sees it from the other end of the link: the text-variable protocol of
// its normal firmware, then the card's boot loader with its instruction, PSD and JTAG commands.
// Bytes go in as they arrive, in chunks of any size; the device's answers come out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "jtag_chain.h"

namespace orbex::devsim {

struct DeviceConfig {
  uint32_t device_code = 32;             // answered to "?" and accepted in the boot loader handshake
  uint16_t device_id = 0xAAAA;           // reported in the identity answer
  bool silent_until_sync = false;        // switched on with ENTER held: the boot loader waits for "%"
  std::string psd_id = "A1";             // two characters answered to "D"n
  std::map<char, std::string> versions;  // component character -> version text known at start
  std::string present_cards = "0";       // card characters that answer a ping
  std::vector<JtagDeviceModel> chain = {{8, 0x01, 0x2A5C3E1B}};
  std::vector<std::string> unknown_commands;  // two-character commands answered "I"
};

// One answer of the device, with what it answered.
struct Reply {
  std::string rx;     // the unit received (a command, a line, a text); empty for a follow-up answer
  std::string tx;     // the answer
  std::string step;   // what the device did
  std::string phase;  // the phase in which the unit was received
};

struct DeviceCounters {
  int64_t exchanges = 0;  // answers given
  int64_t lines = 0;      // record lines taken (uploads and JTAG records)
  int64_t retries = 0;    // "R" answers
  int64_t refusals = 0;   // "X" answers
  int64_t unknown = 0;    // "I" answers
  int64_t tdo_replies = 0;
  int64_t tdo_resends = 0;
};

inline constexpr size_t kPsdBanks = 8;
using MemoryImage = std::vector<uint8_t>;  // 64 KB, 0xFF where nothing was written

class Device {
 public:
  enum class Phase : uint8_t {
    kVariable,     // normal firmware: the text-variable protocol
    kBootSync,     // the boot loader waits for "%"
    kDeviceType,   // two decimal digits of a device type
    kCommand,      // two-character commands
    kUpload,       // HEX lines into the boot image or a PSD bank, up to the verify record
    kVersionText,  // the four characters of a version text
    kJtagPlay,     // JTAG records, up to the end record
    kTdiText,      // the TDI text of a long SDR
    kTdoWait,      // the engine's "." or "R" after TDO data
  };

  explicit Device(DeviceConfig config, FaultPlan faults = {});

  std::vector<Reply> Feed(std::string_view bytes);
  // A new session on the link: the protocol starts over; memories, versions and the TAP stay.
  void StartSession();

  Phase CurrentPhase() const { return phase_; }
  bool InVariablePhase() const { return phase_ == Phase::kVariable; }
  static std::string_view PhaseName(Phase phase);

  const MemoryImage& BootImage() const { return boot_; }
  bool BootProgrammed() const { return boot_programmed_; }
  const MemoryImage& Bank(size_t n) const { return banks_[n]; }
  bool BankProgrammed(size_t n) const { return bank_programmed_[n]; }
  const std::map<std::string, std::string>& VersionsWritten() const { return versions_written_; }
  const std::vector<std::string>& JtagTrace() const { return trace_; }
  const DeviceCounters& Counters() const { return counters_; }
  const JtagChain& Chain() const { return chain_; }

  // Fired for each JTAG trace line as it is made.
  std::function<void(const std::string&)> on_trace;

 private:
  enum class UploadTarget : uint8_t { kBoot, kBank };
  struct PendingScan {
    bool ir = false;
    size_t bits = 0;
    bool start = true;
    bool end = true;
    bool capture = false;
    size_t tdi_chars = 0;
  };

  void Take(char c);
  void TakeVariable(char c);
  void TakeCommand(char c);
  void TakeLine(char c);
  void Dispatch(const std::string& command);
  void HandleUploadLine(const std::string& line);
  void HandleJtagRecord(const std::string& line);
  void RunScan(const PendingScan& scan, const std::vector<bool>& tdi);
  bool RunTapRecord(uint8_t type, const std::string& data);
  void SendTdo();

  void Answer(std::string tx, std::string step);
  void Sync();
  std::string IdentityAnswer() const;
  std::string ComponentVersion(char component) const;
  void Trace(std::string line);
  Phase InitialPhase() const { return config_.silent_until_sync ? Phase::kBootSync : Phase::kVariable; }

  DeviceConfig config_;
  FaultPlan faults_;
  JtagChain chain_;

  Phase phase_;
  std::string unit_;  // the unit being received
  bool unit_overflow_ = false;
  bool pending_y_ = false;      // "y" of the token "yU" received
  bool sync_answered_ = false;  // the last byte of the device-type phase was an answered "%"
  std::string rx_;              // the unit just completed, for the first answer to it
  Phase rx_phase_ = Phase::kVariable;
  std::vector<Reply> out_;

  std::array<uint32_t, 4> variables_{};  // ADBG, DDBG, DEV (unused: the code), UPD
  bool updater_armed_ = false;           // UPDATER was last written 1

  // The upload in progress.
  UploadTarget target_ = UploadTarget::kBoot;
  size_t target_bank_ = 0;
  std::string command_;  // the command of the current upload, play or version write
  int lines_acked_ = 0;
  bool upload_ended_ = false;  // an end record stops loading, as the updater's sums stop
  std::string version_key_;

  // The JTAG play in progress.
  int statements_acked_ = 0;
  PendingScan scan_;
  std::string tdo_reply_;
  int tdo_captures_ = 0;

  MemoryImage boot_;
  bool boot_programmed_ = false;
  std::array<MemoryImage, kPsdBanks> banks_;
  std::array<bool, kPsdBanks> bank_programmed_{};
  std::map<char, std::string> versions_;
  std::map<std::string, std::string> versions_written_;
  std::vector<std::string> trace_;
  DeviceCounters counters_;
};

}  // namespace orbex::devsim
