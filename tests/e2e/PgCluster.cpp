/*
 * Brings up a private PostgreSQL server, with the constructor doing the whole sequence: find the
 * programs, choose the owner, pick a port, run initdb, start. Missing programs or a failed initdb
 * or start leave a reason in unavailable_ instead of throwing, so check Unavailable() first. Stop
 * and Start can then be repeated on the same data folder and port, which keeps Url() valid.
 */
#include "PgCluster.h"

#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace orbex::e2e {

namespace {

using namespace std::chrono_literals;

// The newest PostgreSQL's programs; empty when none is installed.
std::string PostgresBin() {
  glob_t found{};
  std::string bin;
  // The path is copied before globfree releases it; ".../16/bin/initdb" becomes ".../16/bin".
  if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  ::globfree(&found);
  return bin;
}

// Binding to port 0 makes the kernel pick a port, which getsockname reads back; 0 is returned when
// that fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

PgCluster::PgCluster() : bin_(PostgresBin()) {
  if (bin_.empty()) {
    unavailable_ = "PostgreSQL's programs (initdb, pg_ctl) are not installed in /usr/lib/postgresql/*/bin";
    return;
  }
  user_ = ::geteuid() == 0 ? "nobody" : ::getpwuid(::geteuid())->pw_name;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::access("/usr/bin/setpriv", X_OK) != 0) {
      unavailable_ = "running as root without a nobody account or setpriv: initdb refuses root";
      return;
    }
    // mkdtemp makes the folder accessible to its creator only, here root; nobody must be able to
    // create the data folder and socket in it.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all);
  }
  port_ = FreePort();
  if (RunAsOwner({bin_ + "/initdb", "-D", dir_ / "data", "-A", "trust", "-U", user_, "--no-sync"},
                 dir_ / "initdb.log") != 0)
    unavailable_ = "initdb failed: " + ReadFile(dir_ / "initdb.log");
  else if (!Start())
    unavailable_ = "the cluster did not start: " + ReadFile(dir_ / "server.log");
}

PgCluster::~PgCluster() {
  // The body runs before dir_ is destroyed, so the server is down before its files are removed.
  if (running_) Stop();
}

int PgCluster::RunAsOwner(const std::vector<std::string>& argv, const std::string& log) const {
  std::vector<std::string> command;
  // setpriv replaces itself with the program, so the exit status is still the program's own.
  if (::geteuid() == 0) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  command.insert(command.end(), argv.begin(), argv.end());
  Process process(command, log, log + ".err");
  return process.Wait(60s).value_or(-1);
}

bool PgCluster::Start() {
  // The server's socket goes into the temporary folder, where the owner can write. Skipping fsync
  // costs nothing for data that is thrown away.
  const std::string options =
      "-p " + std::to_string(port_) + " -k " + dir_.Path() + " -c listen_addresses=127.0.0.1 -c fsync=off";
  // With -w, pg_ctl returns once the server is ready. The server outlives pg_ctl, so the Process
  // destructor does not end it; Stop must.
  running_ = RunAsOwner({bin_ + "/pg_ctl", "-D", dir_ / "data", "-l", dir_ / "server.log", "-w", "-o",
                         options, "start"},
                        dir_ / "pg_ctl.log") == 0;
  return running_;
}

bool PgCluster::Stop() {
  const bool stopped = RunAsOwner({bin_ + "/pg_ctl", "-D", dir_ / "data", "-m", "fast", "-w", "stop"},
                                  dir_ / "pg_ctl.log") == 0;
  // After a failed stop running_ stays true, so the destructor tries again.
  if (stopped) running_ = false;
  return stopped;
}

std::string PgCluster::Url() const {
  return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

std::string PgCluster::Query(const std::string& sql) const {
  Process psql({bin_ + "/psql", "-At", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", user_, "-d",
                "postgres", "-c", sql},
               dir_ / "psql.out", dir_ / "psql.err");
  // A query without rows also gives "", so it looks the same as a failure.
  return psql.Wait(30s) == 0 ? psql.Out() : "";
}

}  // namespace orbex::e2e
