// The command line of orbex-devsim.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "faults.h"
#include "unit_line.h"

namespace orbex::devsim {

enum class TransportKind : uint8_t { kNone, kPty, kTcp, kUdp };
enum class NoiseScope : uint8_t { kSync, kVar, kRaw, kAll };

struct Options {
  TransportKind transport = TransportKind::kNone;
  std::string link_path;  // --pty --link
  std::string host;       // --tcp / --udp
  uint16_t port = 0;
  bool once = false;
  int hangup_ms = 1000;    // pty: the slave closed this long means the peer has gone
  int udp_idle_ms = 3000;  // udp with --once: the peer silent this long means it has gone

  DeviceConfig device;
  std::vector<FaultRule> fault_rules;
  double retry_probability = 0;
  uint64_t seed = 1;
  int wrong_tdo = 0;
  int wrong_tdo_sum = 0;

  std::string noise;
  NoiseScope noise_scope = NoiseScope::kSync;
  int64_t silent_after = -1;  // answers; -1: never
  int64_t drop_after = -1;    // received bytes; -1: never
  // --flood / --trickle: after its first boot loader answer the device sends a garbage byte this
  // often (zero: as fast as the link takes them) and answers no more.
  std::optional<std::chrono::nanoseconds> garbage_every;
  bool garbage_from_connect = false;  // --flood-from-connect: the garbage starts with the session
  char garbage_byte = GarbageStream::kByte;
  std::string silent_after_command;  // the device falls silent once it has acknowledged this
  std::string extra_dot_command;     // a "." goes before each answer to this

  uint32_t baud = 0;
  int turnaround_ms = 0;

  UnitLineSettings line;  // --units, --gap-ms, --hold-ms, --fault-unit

  std::string state_dir;
  std::string transcript;
  std::string jtag_trace;

  bool help = false;
};

struct ParseResult {
  std::optional<Options> options;  // nothing on error
  std::string error;               // what is wrong, for the user
};

ParseResult ParseOptions(const std::vector<std::string>& args);

// One option as the help shows it: its name, its value's name (empty for a flag), what it does.
struct OptionHelp {
  std::string_view name;
  std::string_view value;
  std::string_view help;
};
std::vector<OptionHelp> OptionHelps();
std::string HelpText();

}  // namespace orbex::devsim
