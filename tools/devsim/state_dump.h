// What the simulated device holds, written out at exit for tests and package authors.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "device.h"

namespace orbex::devsim {

// Intel HEX of a 64 KB image: 16-byte data records for every row that holds a byte other than 0xFF,
// then the end record. Loading it back gives the same image.
std::vector<std::string> ImageToHexLines(const MemoryImage& image);

struct LinkCounters {
  int64_t bytes_in = 0;
  int64_t bytes_out = 0;
  int64_t sessions = 0;
  int64_t suppressed = 0;  // answers not sent (silence, a dropped link, garbage instead)
  int64_t garbage = 0;     // bytes of --flood or --trickle garbage handed to the line
};

// Writes into `dir` (created if needed): boot.hex when the boot area was programmed, psd<n>.hex for
// each programmed bank, versions.txt ("<command> <text>" per version written), jtag_trace.txt,
// speeds.txt ("<phase> <bit/s>" for each phase and speed seen, in order) and counters.txt
// ("<name> <value>"). Returns an error text, empty on success.
std::string WriteStateDir(const std::string& dir, const Device& device,
                          const std::vector<std::pair<std::string, int>>& speeds, const LinkCounters& link);

}  // namespace orbex::devsim
