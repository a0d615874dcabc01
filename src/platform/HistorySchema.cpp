// Opening a history store: the connection, SQLite's settings for several writers at once, and the
// schema, created or taken up to date one numbered step at a time.
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include "platform/HistoryStore.h"

namespace orbex {

namespace {

// Long enough for the other windows and stations writing the same file to finish their short
// transactions; the writes run on the history's own thread, never the run's.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kConnectTimeoutSeconds = 3;
constexpr int kStatementTimeoutMs = 10000;

QString NewConnectionName() {
  static std::atomic<unsigned> count{0};
  return QStringLiteral("orbex-history-%1").arg(count++);
}

std::string ErrorText(const QSqlError& error) { return error.text().toStdString(); }

// SQLite's own codes for a file that is damaged (SQLITE_CORRUPT) or no database (SQLITE_NOTADB).
bool IsCorrupt(const QSqlError& error) {
  const QString code = error.nativeErrorCode();
  return code == QLatin1String("11") || code == QLatin1String("26");
}

bool Exec(QSqlDatabase& db, const std::string& statement, std::string& error, bool* corrupt = nullptr) {
  QSqlQuery query(db);
  if (query.exec(QString::fromStdString(statement))) return true;
  error = ErrorText(query.lastError());
  if (corrupt && IsCorrupt(query.lastError())) *corrupt = true;
  return false;
}

QSqlDatabase Connect(const HistoryAddress& address, std::string& error) {
  const bool sqlite = address.kind == HistoryAddress::Kind::kSqlite;
  const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
  if (!QSqlDatabase::isDriverAvailable(driver)) {
    error = "Qt's " + driver.toStdString() + " driver is not installed (" +
            (sqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql") + ")";
    return {};
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(driver, NewConnectionName());
  if (sqlite) {
    db.setDatabaseName(QString::fromStdString(address.path));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  } else {
    db.setHostName(QString::fromStdString(address.host));
    db.setPort(address.port);
    db.setUserName(QString::fromStdString(address.user));
    db.setDatabaseName(QString::fromStdString(address.database));
    // libpq takes the password from PGPASSWORD or ~/.pgpass itself. A server that takes a query
    // and does not finish it ends it: the forwarder tries again later.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;options='-c statement_timeout=%2'")
                             .arg(kConnectTimeoutSeconds)
                             .arg(kStatementTimeoutMs));
  }
  if (!db.open()) error = ErrorText(db.lastError());
  return db;
}

void Disconnect(QSqlDatabase& db) {
  const QString name = db.connectionName();
  db.close();
  db = QSqlDatabase();
  if (!name.isEmpty()) QSqlDatabase::removeDatabase(name);
}

// The version the store is at, within the transaction that takes it further.
int ReadVersion(QSqlDatabase& db, std::string& error) {
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next()) {
    error = ErrorText(query.lastError());
    return -1;
  }
  return query.value(0).isNull() ? 0 : query.value(0).toInt();
}

// Takes the schema up to the last migration, each step with its version in one transaction. A
// store made by a newer program is left alone.
bool Migrate(QSqlDatabase& db, bool sqlite, const std::vector<HistoryMigration>& migrations,
             std::string& error, bool* corrupt) {
  if (!Exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error, corrupt))
    return false;
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  // One writer migrates at a time; the others find the schema up to date once it is their turn.
  if (!Exec(db, sqlite ? "BEGIN IMMEDIATE" : "BEGIN", error, corrupt)) return false;
  bool ok = sqlite || Exec(db, "LOCK TABLE schema_version IN EXCLUSIVE MODE", error);
  const int version = ok ? ReadVersion(db, error) : -1;
  ok = version >= 0;
  if (ok && version > latest) {
    error = "its schema (version " + std::to_string(version) + ") is newer than this program's (" +
            std::to_string(latest) + ")";
    ok = false;
  }
  for (const HistoryMigration& step : migrations) {
    if (!ok || step.version <= version) continue;
    for (const std::string& statement : step.statements) ok = ok && Exec(db, statement, error, corrupt);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
    insert.addBindValue(step.version);
    if (ok && !insert.exec()) {
      error = ErrorText(insert.lastError());
      ok = false;
    }
  }
  std::string ignored;
  return Exec(db, ok ? "COMMIT" : "ROLLBACK", ok ? error : ignored) && ok;
}

}  // namespace

const std::vector<HistoryMigration>& HistoryMigrations() {
  static const std::vector<HistoryMigration> migrations = {
      {1,
       {"CREATE TABLE runs (run_id TEXT PRIMARY KEY, started_ms BIGINT NOT NULL, ended_ms BIGINT NOT NULL, "
        "host TEXT NOT NULL, user_name TEXT NOT NULL, pid BIGINT NOT NULL, front_end TEXT NOT NULL, "
        "program_version TEXT NOT NULL, link TEXT NOT NULL, package TEXT NOT NULL, seal_state TEXT NOT NULL, "
        "package_hash TEXT NOT NULL, package_hash_of TEXT NOT NULL, script TEXT NOT NULL, mode TEXT NOT "
        "NULL, "
        "manual_parts TEXT NOT NULL, device_id INTEGER NOT NULL, boot_checksum TEXT NOT NULL, "
        "versions_read TEXT NOT NULL, partly_programmed INTEGER NOT NULL, result TEXT NOT NULL, "
        "error_code TEXT NOT NULL, error_text TEXT NOT NULL, exit_status INTEGER, "
        "revision BIGINT NOT NULL, sent_revision BIGINT NOT NULL)",
        "CREATE INDEX runs_by_device ON runs (device_id, started_ms)",
        "CREATE INDEX runs_by_start ON runs (started_ms)",
        "CREATE INDEX runs_unsent ON runs (sent_revision, revision)",
        "CREATE TABLE run_components (run_id TEXT NOT NULL, position INTEGER NOT NULL, card TEXT NOT NULL, "
        "kind TEXT NOT NULL, file TEXT NOT NULL, bytes BIGINT NOT NULL, result TEXT NOT NULL, "
        "version_written TEXT NOT NULL, PRIMARY KEY (run_id, position))"}},
  };
  return migrations;
}

std::string AddressText(const HistoryAddress& address) {
  if (address.kind == HistoryAddress::Kind::kSqlite) return address.path;
  return "postgresql://" + address.user + "@" + address.host + ":" + std::to_string(address.port) + "/" +
         address.database;
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const HistoryAddress& address, std::string& error,
                                                 bool* corrupt,
                                                 const std::vector<HistoryMigration>& migrations) {
  if (corrupt) *corrupt = false;
  QSqlDatabase db = Connect(address, error);
  const bool sqlite = address.kind == HistoryAddress::Kind::kSqlite;
  bool ok = db.isOpen();
  // WAL: readers never wait for a writer, and a commit is one append; NORMAL syncs at checkpoints,
  // which a crash cannot tear (a power cut may lose the last commits, never half of one).
  if (ok && sqlite)
    ok = Exec(db, "PRAGMA journal_mode=WAL", error, corrupt) && Exec(db, "PRAGMA synchronous=NORMAL", error);
  // The server's notices ("already exists, skipping") are no news to the user.
  if (ok && !sqlite) ok = Exec(db, "SET client_min_messages TO WARNING", error);
  ok = ok && Migrate(db, sqlite, migrations, error, corrupt);
  if (!ok) {
    Disconnect(db);
    return nullptr;
  }
  return std::unique_ptr<HistoryStore>(new HistoryStore(std::move(db), address.kind));
}

HistoryStore::~HistoryStore() { Disconnect(db_); }

int HistoryStore::SchemaVersion() {
  std::string error;
  return ReadVersion(db_, error);
}

bool HistoryStore::Begin() {
  std::string error;
  return Exec(db_, kind_ == HistoryAddress::Kind::kSqlite ? "BEGIN IMMEDIATE" : "BEGIN", error);
}

bool HistoryStore::Commit(std::string& error) {
  if (Exec(db_, "COMMIT", error)) return true;
  std::string ignored;
  Exec(db_, "ROLLBACK", ignored);
  return false;
}

}  // namespace orbex
