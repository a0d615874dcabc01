/*
 * Supplies what run records need from the system: the clock, the host, the account and the
 * process.
 */
#include "run/RunHistory.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>

namespace orbex {

namespace {

std::string HostName() {
  std::array<char, 256> name{};
  // The last byte is withheld from the call and stays zero, so a name cut to fit still ends
  // properly.
  if (::gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

// The account's name; the environment's only when the system has no entry for the account.
std::string UserName() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) return entry->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : std::to_string(::geteuid());
}

}  // namespace

int64_t RunHistory::NowUtcMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void StampProcess(RunRecord& record) {
  record.host = HostName();
  record.user = UserName();
  record.pid = ::getpid();
  record.program_version = ORBEX_VERSION;
}

// A record still running is not a failure; any result other than running or completed is.
bool RecordFailed(const RunRecord& record) {
  return record.result != kRecordCompleted && record.result != kRecordRunning;
}

}  // namespace orbex
