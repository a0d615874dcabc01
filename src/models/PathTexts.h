// Paths as the windows show them: a path's bytes are whatever the file system holds, so a byte that
// is a control character or no part of UTF-8 shows as \xNN, and a path in the user's home folder
// starts with "~".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbex {

// The path with `home` (when it is one of its folders) written "~", and each control byte (below
// 0x20, DEL) or byte that is no part of well-formed UTF-8 as \xNN. `home` empty: none.
std::string ShownPath(std::string_view path, std::string_view home);
// The same with $HOME.
std::string ShownPath(std::string_view path);

// The text cut to at most `most` characters (UTF-8 code points) by leaving out its middle, where
// "..." stands instead: the start and the end of a path say most about it.
std::string ElidedMiddle(const std::string& text, size_t most);

}  // namespace orbex
