// Text files read whole into lines, the way scripts, HEX and SVF files are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hex {

// CR LF, CR or LF ends a line; a zero byte ends the text; a UTF-8 byte-order mark at the very
// start is skipped (editors add one); no other character conversion. A last line without a line
// end counts; an empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text);
// The same lines as views into `text`.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// The whole file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

// SplitLines of the file, or nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path);

bool FileExists(const std::string& path);

// The length of the well-formed UTF-8 sequence that starts the text, 0 when it starts with none.
// The second byte's range is narrower after E0, ED, F0 and F4: no overlong forms, no surrogates,
// nothing past U+10FFFF.
size_t Utf8SequenceLength(std::string_view text);

// A text from a package or a device as a terminal or log line: control characters (C0, DEL, and
// the C1 controls of UTF-8) as \r \n \t or \xNN, and each byte that is no part of UTF-8 as \xNN, so
// that no text can move the cursor, retitle or clear the terminal.
std::string EscapeControls(std::string_view text);

}  // namespace hex
