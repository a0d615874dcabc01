// The exchange log: one JSON object per line, written as the exchanges happen.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace orbex::devsim {

// A JSON string literal for a byte string: control characters and bytes above 0x7E as \u00XX.
std::string JsonString(std::string_view text);

class TranscriptWriter {
 public:
  TranscriptWriter() = default;
  explicit TranscriptWriter(const std::string& path);
  bool IsOpen() const { return out_.is_open(); }
  // Writes one complete JSON object and flushes, so a reader sees every exchange at once.
  void Write(std::string_view json_object);

 private:
  std::ofstream out_;
};

}  // namespace orbex::devsim
