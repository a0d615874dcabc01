// A throwaway PostgreSQL cluster for the tests of the floor's history server: made with initdb in
// a temporary folder, served on a free port of 127.0.0.1 and a Unix socket in that folder, with
// trust authentication, and removed after. PostgreSQL refuses to run as root: as root, the cluster
// runs as nobody (setpriv).
#pragma once

#include <string>

#include "E2eSupport.h"

namespace orbex::e2e {

class PgCluster {
 public:
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Empty when the cluster runs; else why it cannot (no PostgreSQL binaries, initdb refused).
  const std::string& Unavailable() const { return unavailable_; }
  bool Start();
  bool Stop();
  // postgresql://USER@127.0.0.1:PORT/postgres
  std::string Url() const;
  // The rows a query returns, one line each with "|" between fields (psql -At), or "" on failure.
  std::string Query(const std::string& sql) const;

 private:
  // Runs a PostgreSQL program as the cluster's owner; its exit status.
  int RunAsOwner(const std::vector<std::string>& argv, const std::string& log) const;

  TempDir dir_;
  std::string bin_;
  std::string user_;
  int port_ = 0;
  bool running_ = false;
  std::string unavailable_;
};

}  // namespace orbex::e2e
