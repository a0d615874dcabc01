#include "run/PackageReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orbex {

namespace {

// Closes the descriptor when the read ends, however it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

FileRead Refused(std::string reason, FileRead::Result result = FileRead::Result::kRefused) {
  return {result, {}, std::move(reason)};
}

std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Reads the `size` bytes the file had when it was opened, and tells whether it holds exactly those
// (false, with `error` set when the system refused the read, or 0 when the file grew meanwhile).
bool ReadWhole(int fd, size_t size, std::string& bytes, int& error) {
  bytes.resize(size);
  size_t at = 0;
  while (at < size) {
    const ssize_t got = ::read(fd, bytes.data() + at, size - at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return false;
    }
    if (got == 0) break;  // it shrank: what it holds now is what it is
    at += static_cast<size_t>(got);
  }
  bytes.resize(at);
  char more = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &more, 1);
  } while (got < 0 && errno == EINTR);
  error = got < 0 ? errno : 0;
  return got == 0;
}

}  // namespace

bool InsidePackage(const std::string& root, const std::string& path) {
  if (root.empty()) return true;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path inside = fs::weakly_canonical(fs::path(path), error);
  if (error) return false;
  const fs::path folder = fs::weakly_canonical(fs::path(root), error);
  if (error) return false;
  // Compared part by part, so that "/pkg2/x" is not taken for a file of "/pkg".
  auto part = inside.begin();
  for (const fs::path& step : folder) {
    if (step.empty()) continue;  // the trailing separator of a folder
    if (part == inside.end() || *part != step) return false;
    ++part;
  }
  return part != inside.end();
}

FileRead ReadPackageFile(const std::string& root, const std::string& path, std::string_view name,
                         uint64_t& budget) {
  if (!root.empty() && name.starts_with('/'))
    return Refused("an absolute name: a package names its files from its own folders",
                   FileRead::Result::kOutside);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  const int stat_error = errno;
  // A loop is told as such, before it could be taken for a path leading out of the package.
  if (!exists && stat_error == ELOOP) return Refused("a symbolic link loop");
  if (!root.empty() && !InsidePackage(root, path))
    return Refused("outside the package", FileRead::Result::kOutside);
  if (!exists) {
    if (stat_error == ENOENT || stat_error == ENOTDIR) return {};
    return Refused(std::string("cannot be read: ") + std::strerror(stat_error));
  }
  // Non-blocking: a FIFO put in the package must not hang the check.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) return Refused(std::string("cannot be read: ") + std::strerror(errno));
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Refused("not a regular file");
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > kMaxPackageFileBytes)
    return Refused(std::to_string(size) + " bytes: a package file may hold at most " +
                   Megabytes(kMaxPackageFileBytes));
  if (size > budget)
    return Refused("the package's files would exceed " + Megabytes(kMaxPackageBytes) + " in all");
  FileRead read;
  read.result = FileRead::Result::kRead;
  int error = 0;
  if (!ReadWhole(fd.Get(), static_cast<size_t>(size), read.bytes, error))
    return Refused(error != 0 ? std::string("cannot be read: ") + std::strerror(error)
                              : std::string("changed while it was read"));
  budget -= read.bytes.size();
  return read;
}

}  // namespace orbex
