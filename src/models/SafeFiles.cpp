/*
 * Writes files so that other users, planted links and crashes do the least harm. A replacement is
 * prepared completely under a temporary name and takes the real name only in the last step, so a
 * reader finds the old content or the new. Appending works on the file itself, with its type and
 * rights checked on the open descriptor. Failures are read from errno and handed back as text for
 * the user.
 */
#include "models/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "run/BaseFolder.h"

namespace orbex {

namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kSharedFile = 0644;
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kRightsBits = 07777;
constexpr int kNameAttempts = 100;

std::string SystemText(int error) { return std::strerror(error); }

// A name beside the file no other writer uses: the process and a count.
std::string TemporaryName(const std::string& path) {
  // Atomic, so that threads of one process get different numbers.
  static std::atomic<unsigned> count{0};
  return path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
}

// O_EXCL refuses a name that already exists, perhaps left by an earlier process with the same id;
// only then is the next count tried. Other errors return at once with errno intact for the caller.
int CreateTemporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(path);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The rename is on disk only once the folder is synced; a failure there loses nothing written.
void SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The existing file's rights to carry over, or why it may not be replaced.
std::string CheckReplaceable(const std::string& path, FileRights rights, mode_t& mode) {
  mode = rights == FileRights::kShared ? kSharedFile : kPrivateFile;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? "" : path + ": " + SystemText(errno);
  if (S_ISLNK(info.st_mode)) return path + " is a symbolic link: it was left as it is";
  if (!S_ISREG(info.st_mode)) return path + " is not a regular file: it was left as it is";
  // kPrivate ignores the old rights, so a file once open to others becomes 0600 when replaced.
  if (rights != FileRights::kPrivate) mode = info.st_mode & kRightsBits;
  return "";
}

}  // namespace

// write may take only part of the bytes, so the loop goes on with the rest; a signal's
// interruption is simply retried.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so one is supplied for the caller's message.
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string ReplaceFile(const std::string& path, std::string_view content, FileRights rights,
                        bool* folder_refused) {
  mode_t mode = kPrivateFile;
  if (std::string refused = CheckReplaceable(path, rights, mode); !refused.empty()) return refused;
  std::string temporary;
  const int fd = CreateTemporary(path, temporary);
  if (fd < 0) {
    // Copied at once, as later calls may change errno.
    const int error = errno;
    if (folder_refused) *folder_refused = error == EACCES || error == EROFS || error == EPERM;
    return "cannot create a new file beside " + path + ": " + SystemText(error);
  }
  int error = 0;
  // Rights and content are settled and synced before the rename, so the real name does not lead to
  // a file with the wrong rights or with data not yet on disk. The private mode needs no fchmod,
  // because the file was created with it.
  if (!WriteAll(fd, content) || (mode != kPrivateFile && ::fchmod(fd, mode) != 0) || ::fsync(fd) != 0)
    error = errno;
  // close can report a late write error; it counts only if no earlier one is to be reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return "cannot write " + path + ": " + SystemText(error);
  }
  // rename replaces a link planted meanwhile, never what it leads to.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return "cannot replace " + path + ": " + SystemText(error);
  }
  SyncFolderOf(path);
  return "";
}

bool MakePrivateFolder(const std::string& folder, std::string& warning) {
  if (!MakePrivateFolders(folder)) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & 077) == 0) return true;
  // A folder owned by someone else is not changed, only warned about; the result is still true
  // because the folder can be used.
  if (info.st_uid != ::geteuid() || ::chmod(folder.c_str(), kPrivateFolder) != 0)
    warning = folder + " is open to other users and could not be made private";
  return true;
}

int OpenPrivateFileToAppend(const std::string& path, std::string& error, std::string& warning) {
  // O_APPEND puts each write at the current end, so several logs open on one file do not overwrite
  // each other.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kPrivateFile);
  if (fd < 0) {
    error = "cannot open " + path + ": " + SystemText(errno);
    return -1;
  }
  struct stat info {};
  // fstat asks about the file actually opened, so swapping the path in between cannot mislead the
  // check.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + " is not a regular file";
    ::close(fd);
    return -1;
  }
  // Masking keeps the owner's bits and drops the others: 0644 becomes 0600.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & S_IRWXU) != 0)
    warning = path + " is open to other users and could not be made private";
  return fd;
}

}  // namespace orbex
