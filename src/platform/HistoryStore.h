// One connection to a store of run records, through Qt SQL: the local SQLite file or a floor's
// PostgreSQL server, with the same schema in both. Used from one thread only, the one that opened
// it (Qt SQL's rule); every value goes through bound parameters.
#pragma once

#include <QSqlDatabase>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/RunHistory.h"

namespace orbex {

// Where a store is: a SQLite file, or a PostgreSQL database (the password from ~/.pgpass or
// PGPASSWORD, never given here).
struct HistoryAddress {
  enum class Kind { kSqlite, kPostgres };
  Kind kind = Kind::kSqlite;
  std::string path;  // kSqlite
  std::string user;  // kPostgres
  std::string host;
  int port = 5432;
  std::string database;
};

// The SQLite file at `path`.
inline HistoryAddress SqliteFile(const std::string& path) {
  HistoryAddress address;
  address.path = path;
  return address;
}

// "postgresql://USER@HOST:PORT/DB", as users name it (no password in it, ever).
std::string AddressText(const HistoryAddress& address);

// A step of the schema: the statements that take a store from `version - 1` to `version`.
struct HistoryMigration {
  int version = 0;
  std::vector<std::string> statements;
};

// The schema from the first release on, in order.
const std::vector<HistoryMigration>& HistoryMigrations();

// A record that waits to be sent to the server, with the revision of it that would be sent.
struct UnsentRecord {
  RunRecord record;
  int64_t revision = 0;
};

class HistoryStore {
 public:
  // Opens the store, creates or migrates its schema (`migrations`); nullptr with the reason in
  // `error`. `corrupt`, when given, tells whether the SQLite file itself is damaged or no database.
  static std::unique_ptr<HistoryStore> Open(
      const HistoryAddress& address, std::string& error, bool* corrupt = nullptr,
      const std::vector<HistoryMigration>& migrations = HistoryMigrations());
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // The schema version the store is at.
  int SchemaVersion();
  // A run that starts, or the whole record of one that ended (its components replaced): each in
  // one transaction. A record already there is replaced and its revision counted up.
  bool Save(const RunRecord& record, std::string& error);
  bool SetExitStatus(const std::string& run_id, int status, std::string& error);
  // Records still "running" on `host` whose process `alive` says is gone become "interrupted".
  int MarkInterrupted(const std::string& host, const std::function<bool(int64_t)>& alive);
  std::vector<RunRecord> Query(const RunHistoryFilter& filter, std::string& error);

  // Store and forward: ended records whose last revision was not sent, oldest first.
  std::vector<UnsentRecord> Unsent(size_t limit, std::string& error);
  int64_t UnsentCount();
  bool MarkSent(const std::string& run_id, int64_t revision);
  // The server's side: the record as sent, replacing an earlier revision of it.
  bool Put(const UnsentRecord& unsent, std::string& error);

  QSqlDatabase& Database() { return db_; }

 private:
  explicit HistoryStore(QSqlDatabase db, HistoryAddress::Kind kind) : db_(std::move(db)), kind_(kind) {}
  bool Begin();
  bool Commit(std::string& error);
  bool WriteRecord(const RunRecord& record, int64_t revision, bool count_revision, std::string& error);

  QSqlDatabase db_;
  HistoryAddress::Kind kind_;
};

}  // namespace orbex
