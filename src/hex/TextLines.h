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

}  // namespace hex
