// Files the updater writes: never through a symbolic link planted in their place, never left cut
// half way, and those kept for the user (logs, lists) readable by the user alone.
#pragma once

#include <string>
#include <string_view>

#include "run/BaseFolder.h"  // UserFolder

namespace orbex {

enum class FileRights {
  kPrivate,  // 0600
  kKeep,     // the rights of the file replaced; 0600 for a new file
  kShared,   // the rights of the file replaced; 0644 for a new file, which others are to read
};

// Replaces the file's content: a new file beside it (created exclusively, 0600), written, synced
// and renamed over it. A symbolic link or anything but a regular file at the path is left alone.
// The reason, for the user, when the file was not replaced; empty when it was. `folder_refused`, when
// given, tells whether the folder refused the new file (no right to write it, a read-only file
// system), as against a write that failed.
std::string ReplaceFile(const std::string& path, std::string_view content, FileRights rights,
                        bool* folder_refused = nullptr);

// Makes the folder (and each missing parent) and leaves it to its owner alone (0700): an existing
// folder open to others is tightened. False when the folder is not there; `warning` says when it
// is there but could not be tightened.
bool MakePrivateFolder(const std::string& folder, std::string& warning);

// Opens the file to append to, creating it 0600 and never through a symbolic link; an existing
// file open to others is tightened, else `warning` says so. -1 with the reason in `error`.
int OpenPrivateFileToAppend(const std::string& path, std::string& error, std::string& warning);

// Writes all the bytes; false when the system refuses some.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace orbex
