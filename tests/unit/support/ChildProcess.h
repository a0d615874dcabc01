// Bodies run in a child process: with limits of their own, or where a folder's rights hold (root
// passes them all, so as root the child gives root up). What the body returns comes back as text.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace orbex::test {

// The user the unprivileged child runs as.
inline constexpr uid_t kNobody = 65534;

// Runs the body in a child process after `limits`; what it returns comes back.
inline std::string InAChild(const std::function<void()>& limits, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    limits();
    const std::string result = body();
    const bool sent = ::write(fds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child failed";
}

// Runs the body where a folder's rights hold: as root, in a child that has become kNobody.
inline std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  return InAChild(
      [] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      },
      body);
}

}  // namespace orbex::test
