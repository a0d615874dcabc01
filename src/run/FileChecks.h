// What the check of a package finds inside one file: every line of a HEX file a well-formed record
// whose checksum holds and whose data the verify record covers, every line of an effect file one
// the SVF reader turns into a record or skips, no NUL byte that would cut a script short. The run
// sends nothing these checks have not passed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hex/IntelHex.h"

namespace orbex {

struct LineProblem {
  int line = 0;  // 1-based; 0 for the whole file
  std::string why;
};

// A file lists at most this many problems, then how many more it has.
inline constexpr size_t kMaxProblemsPerFile = 10;

// The records of a HEX file whose data the verify record checks over `area`.
std::vector<LineProblem> CheckHexRecords(std::string_view bytes, hex::RecordLines lines,
                                         hex::AddressRange area);

// The lines of an effect file, split as the JTAG engine reads them.
std::vector<LineProblem> CheckEffectLines(std::string_view bytes, const std::vector<std::string_view>& lines);

// A NUL byte ends the text of a script or a HEX file: the line it stands on, or 0 when there is none.
int NulByteLine(std::string_view bytes);

}  // namespace orbex
