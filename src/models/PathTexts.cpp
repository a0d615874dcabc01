/*
 * Turns raw path bytes into text fit for a window. ShownPath shortens the home folder and escapes
 * what cannot be displayed; ElidedMiddle then works on such text by counting code points, so a cut
 * does not fall inside a UTF-8 sequence.
 */
#include "models/PathTexts.h"

#include <cstdlib>

#include "hex/IntelHex.h"
#include "hex/TextLines.h"

namespace orbex {

namespace {

constexpr std::string_view kEllipsis = "...";

std::string EscapedBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text[0]);
    // A length of 0 marks a byte that starts no valid sequence. Only that one byte is escaped and
    // dropped, so decoding resumes at the very next byte.
    const size_t length = b < 0x80 ? 1 : hex::Utf8SequenceLength(text);
    if (length == 0 || b < 0x20 || b == 0x7F) {
      out += "\\x" + hex::ByteToHex(b);
      text.remove_prefix(1);
      continue;
    }
    out += text.substr(0, length);
    text.remove_prefix(length);
  }
  return out;
}

// Continuation bytes have the top bits 10 (0x80 to 0xBF); the other bytes each start a code point.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CodePoints(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The byte offset where the text's code point `index` starts (its size past the last one).
size_t OffsetOfCodePoint(std::string_view text, size_t index) {
  size_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (IsContinuationByte(text[at])) continue;
    if (seen++ == index) return at;
  }
  return text.size();
}

}  // namespace

std::string ShownPath(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // The match must end at a folder boundary: with home "/home/u", "/home/u/x" becomes "~/x" but
  // "/home/u2" stays. A home of "/" or none is not abbreviated.
  const bool in_home =
      home.size() > 1 && path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/');
  if (in_home) return "~" + EscapedBytes(path.substr(home.size()));
  return EscapedBytes(path);
}

std::string ShownPath(std::string_view path) {
  const char* home = std::getenv("HOME");
  return ShownPath(path, home ? home : "");
}

// With `most` 10, seven characters are kept, 3 in front and 4 behind: "abcdefghijkl" becomes
// "abc...ijkl". A limit of 3 or less leaves no room beside the dots, and the text is returned
// uncut.
std::string ElidedMiddle(const std::string& text, size_t most) {
  const size_t length = CodePoints(text);
  if (length <= most || most <= kEllipsis.size()) return text;
  // The end keeps the larger half: a folder's own name is at the end.
  const size_t kept = most - kEllipsis.size();
  const size_t head = kept / 2;
  const size_t tail = kept - head;
  return text.substr(0, OffsetOfCodePoint(text, head)) + std::string(kEllipsis) +
         text.substr(OffsetOfCodePoint(text, length - tail));
}

}  // namespace orbex
