/*
 * Reads files into lines and makes text fit to show on one line. A file is read whole as bytes,
 * then cut at its line ends into views, which are copied into strings where the result must
 * outlive the bytes. Failure to read gives no value, which stays distinct from an empty file with
 * no lines. Escaping relies on a strict UTF-8 check to tell characters from stray bytes.
 */
#include "TextLines.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace hex {

std::vector<std::string> SplitLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitLineViews(text);
  return {views.begin(), views.end()};
}

// The views point into `text`, so the caller must keep its storage alive.
std::vector<std::string_view> SplitLineViews(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Everything from the first NUL on is dropped, even if more lines follow.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF is one line end, and CR or LF alone is one too: "a\r\n\r\nb" gives "a", "" and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only a last line without a line end is left here, so "a\n" gives one line and not an empty
  // second one.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  // Turns away folders and pipes before opening; opening a pipe could wait for a writer.
  if (!FileExists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::string>> ReadTextLines(const std::string& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return SplitLines(*bytes);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns 0 when no valid sequence starts here. `text` must not be empty, as its first byte is
// read unchecked.
size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length == 0 || text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  // The second byte's range is narrower after some leads: E0 and F0 would allow overlong forms, ED
  // surrogates (ED A0 80 is U+D800), and F4 values above U+10FFFF.
  const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return length;
}

namespace {

void AppendEscapedByte(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

}  // namespace

// A backslash is copied as it is, so the result is for display and cannot be turned back with
// certainty.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text[0]);
    size_t taken = 1;
    if (b >= 0x20 && b < 0x7F) {
      out += text[0];
    } else if (b == '\t' || b == '\r' || b == '\n') {
      out += b == '\t' ? "\\t" : b == '\r' ? "\\r" : "\\n";
    } else if (const size_t length = b >= 0x80 ? Utf8SequenceLength(text) : 0; length > 0) {
      taken = length;
      // U+0080 to U+009F are the C1 controls: CSI among them drives a terminal as ESC [ does.
      const bool c1 = b == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
      if (c1) {
        AppendEscapedByte(out, b);
        AppendEscapedByte(out, static_cast<unsigned char>(text[1]));
      } else {
        out += text.substr(0, length);
      }
    } else {
      // C0 controls, DEL, and bytes that are no UTF-8 (a lone 0x9B is CSI to an 8-bit terminal).
      AppendEscapedByte(out, b);
    }
    // An invalid lead uses up one byte only, so the next is judged afresh: E2 followed by '('
    // gives \xE2 and then '('.
    text.remove_prefix(taken);
  }
  return out;
}

}  // namespace hex
