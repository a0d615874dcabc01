/*
 * Formats byte strings as JSON literals and appends finished objects to a log file, one a line.
 */
#include "transcript.h"

#include <cstdio>

namespace orbex::devsim {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c > 0x7E) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

TranscriptWriter::TranscriptWriter(const std::string& path)
    : out_(path, std::ios::binary | std::ios::trunc) {}

void TranscriptWriter::Write(std::string_view json_object) {
  if (!out_.is_open()) return;
  out_ << json_object << '\n';
  out_.flush();
}

}  // namespace orbex::devsim
