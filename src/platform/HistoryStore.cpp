// The records of a history store: written whole in one transaction each, read by a filter.
#include "platform/HistoryStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <map>

namespace orbex {

namespace {

// The record's columns in the order BindRecord binds them and ReadRecord reads them.
constexpr const char* kColumns =
    "run_id, started_ms, ended_ms, host, user_name, pid, front_end, program_version, link, package, "
    "seal_state, package_hash, package_hash_of, script, mode, manual_parts, device_id, boot_checksum, "
    "versions_read, partly_programmed, result, error_code, error_text, exit_status";
// Has to match both the names in kColumns and the values BindRecord binds. WriteRecord repeats "?,
// " this many times and adds two more placeholders for revision and sent_revision, 26 in all; a
// column added in one place alone makes the statement fail or shifts the values.
constexpr int kColumnCount = 24;
// What an upsert overwrites when the run is already there: the columns of kColumns except run_id,
// the conflict key. sent_revision is left out on purpose, so a record saved again still knows
// which revision was sent. exit_status is in the list, so saving a record without one clears a
// status set earlier.
constexpr const char* kUpdates =
    "started_ms = excluded.started_ms, ended_ms = excluded.ended_ms, host = excluded.host, "
    "user_name = excluded.user_name, pid = excluded.pid, front_end = excluded.front_end, "
    "program_version = excluded.program_version, link = excluded.link, package = excluded.package, "
    "seal_state = excluded.seal_state, package_hash = excluded.package_hash, "
    "package_hash_of = excluded.package_hash_of, script = excluded.script, mode = excluded.mode, "
    "manual_parts = excluded.manual_parts, device_id = excluded.device_id, "
    "boot_checksum = excluded.boot_checksum, versions_read = excluded.versions_read, "
    "partly_programmed = excluded.partly_programmed, result = excluded.result, "
    "error_code = excluded.error_code, error_text = excluded.error_text, exit_status = excluded.exit_status";

QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Std(const QVariant& value) { return value.toString().toStdString(); }

// Stores the pairs as a compact array of arrays, such as [["a","1.2"],["b","3"]]. Unlike a JSON
// object, this keeps their order and any repeated component. No versions gives "[]", which suits
// the NOT NULL column.
std::string VersionsText(const std::vector<std::pair<std::string, std::string>>& versions) {
  QJsonArray array;
  for (const auto& [component, version] : versions) array.append(QJsonArray{Text(component), Text(version)});
  return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// The reverse of VersionsText. Text that is not a JSON array gives an empty list rather than an
// error, and an element that is missing or no string becomes an empty string.
std::vector<std::pair<std::string, std::string>> ReadVersions(const QString& text) {
  std::vector<std::pair<std::string, std::string>> versions;
  for (const QJsonValue& pair : QJsonDocument::fromJson(text.toUtf8()).array())
    versions.emplace_back(pair[0].toString().toStdString(), pair[1].toString().toStdString());
  return versions;
}

// Binds by position, so the order here must follow kColumns exactly. These values come first in
// the statement; the caller binds whatever follows them. A missing exit status is bound as a NULL
// of type int, exit_status being the one column of the table that is declared nullable.
void BindRecord(QSqlQuery& query, const RunRecord& r) {
  for (const QVariant& value :
       {QVariant(Text(r.run_id)),
        QVariant(qint64{r.started_ms}),
        QVariant(qint64{r.ended_ms}),
        QVariant(Text(r.host)),
        QVariant(Text(r.user)),
        QVariant(qint64{r.pid}),
        QVariant(Text(r.front_end)),
        QVariant(Text(r.program_version)),
        QVariant(Text(r.link)),
        QVariant(Text(r.package)),
        QVariant(Text(r.seal_state)),
        QVariant(Text(r.package_hash)),
        QVariant(Text(r.package_hash_of)),
        QVariant(Text(r.script)),
        QVariant(Text(r.mode)),
        QVariant(Text(r.manual_parts)),
        QVariant(r.device_id),
        QVariant(Text(r.boot_checksum)),
        QVariant(Text(VersionsText(r.versions_read))),
        QVariant(r.partly_programmed ? 1 : 0),
        QVariant(Text(r.result)),
        QVariant(Text(r.code)),
        QVariant(Text(r.text)),
        r.exit_status ? QVariant(*r.exit_status) : QVariant(QMetaType::fromType<int>())})
    query.addBindValue(value);
}

// Expects a row selected with kColumns as its first columns, in that order. The components are in
// another table and stay empty here; Query and Unsent add them.
RunRecord ReadRecord(const QSqlQuery& q) {
  RunRecord r;
  int i = 0;
  r.run_id = Std(q.value(i++));
  r.started_ms = q.value(i++).toLongLong();
  r.ended_ms = q.value(i++).toLongLong();
  r.host = Std(q.value(i++));
  r.user = Std(q.value(i++));
  r.pid = q.value(i++).toLongLong();
  r.front_end = Std(q.value(i++));
  r.program_version = Std(q.value(i++));
  r.link = Std(q.value(i++));
  r.package = Std(q.value(i++));
  r.seal_state = Std(q.value(i++));
  r.package_hash = Std(q.value(i++));
  r.package_hash_of = Std(q.value(i++));
  r.script = Std(q.value(i++));
  r.mode = Std(q.value(i++));
  r.manual_parts = Std(q.value(i++));
  r.device_id = q.value(i++).toInt();
  r.boot_checksum = Std(q.value(i++));
  r.versions_read = ReadVersions(q.value(i++).toString());
  r.partly_programmed = q.value(i++).toInt() != 0;
  r.result = Std(q.value(i++));
  r.code = Std(q.value(i++));
  r.text = Std(q.value(i++));
  // NULL leaves the optional empty. Without the check toInt would turn it into 0, and a run with
  // no known exit status would look like one that exited with 0.
  if (!q.value(i).isNull()) r.exit_status = q.value(i).toInt();
  return r;
}

// The WHERE clause of a filter and its values, newest first.
struct Selection {
  QString where_order;
  std::vector<QVariant> values;
};

// Adds each condition together with its value, so the placeholders and `values` stay in the same
// order. Device 7 since 1000 gives " WHERE device_id = ? AND started_ms >= ? ORDER BY started_ms
// DESC, run_id" with the values 7 and 1000. An empty filter gives the ORDER BY alone.
Selection Select(const RunHistoryFilter& filter) {
  Selection s;
  QStringList conditions;
  if (filter.device_id) {
    conditions << QStringLiteral("device_id = ?");
    s.values.emplace_back(*filter.device_id);
  }
  if (filter.since_ms) {
    conditions << QStringLiteral("started_ms >= ?");
    s.values.emplace_back(qint64{*filter.since_ms});
  }
  // Whatever is neither completed nor still running counts as failed, interrupted runs included.
  if (filter.failed_only) conditions << QStringLiteral("result NOT IN ('completed', 'running')");
  if (!conditions.isEmpty())
    s.where_order = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
  // run_id settles the order of runs that started in the same millisecond. Query uses this text
  // twice, and with a LIMIT both uses must pick the same runs.
  s.where_order += QStringLiteral(" ORDER BY started_ms DESC, run_id");
  // A limit of zero or less means no limit.
  if (filter.limit > 0) s.where_order += QStringLiteral(" LIMIT %1").arg(filter.limit);
  return s;
}

bool Run(QSqlQuery& query, std::string& error) {
  if (query.exec()) return true;
  error = query.lastError().text().toStdString();
  return false;
}

}  // namespace

// Needs an open transaction: it runs several statements, and on false the caller must roll back,
// or a record could be left with only some of its components.
bool HistoryStore::WriteRecord(const RunRecord& record, int64_t revision, bool count_revision,
                               std::string& error) {
  QSqlQuery upsert(db_);
  // With count_revision a new row takes `revision` and an existing one goes up by one, say from 3
  // to 4. Without it the row takes the given revision in both cases.
  upsert.prepare(
      QStringLiteral("INSERT INTO runs (%1, revision, sent_revision) VALUES (%2?, ?) "
                     "ON CONFLICT (run_id) DO UPDATE SET %3, revision = %4")
          .arg(QLatin1String(kColumns), QStringLiteral("?, ").repeated(kColumnCount), QLatin1String(kUpdates),
               count_revision ? QStringLiteral("runs.revision + 1") : QStringLiteral("excluded.revision")));
  BindRecord(upsert, record);
  upsert.addBindValue(qint64{revision});
  // Counts for a new row only: nothing of it has been sent yet. On a conflict the stored
  // sent_revision stays.
  upsert.addBindValue(qint64{0});
  if (!Run(upsert, error)) return false;
  // The old components go first: the new ones reuse the positions from 0 up, which the primary key
  // would refuse, and a shorter list would leave old rows behind its end.
  QSqlQuery remove(db_);
  remove.prepare(QStringLiteral("DELETE FROM run_components WHERE run_id = ?"));
  remove.addBindValue(Text(record.run_id));
  if (!Run(remove, error)) return false;
  int position = 0;
  for (const RunRecordComponent& c : record.components) {
    QSqlQuery insert(db_);
    insert.prepare(
        QStringLiteral("INSERT INTO run_components (run_id, position, card, kind, file, bytes, result, "
                       "version_written) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant& value : {QVariant(Text(record.run_id)), QVariant(position++), QVariant(Text(c.card)),
                                  QVariant(Text(c.kind)), QVariant(Text(c.file)), QVariant(qint64{c.bytes}),
                                  QVariant(Text(c.result)), QVariant(Text(c.version_written))})
      insert.addBindValue(value);
    if (!Run(insert, error)) return false;
  }
  return true;
}

bool HistoryStore::Save(const RunRecord& record, std::string& error) {
  if (!Begin()) {
    error = db_.lastError().text().toStdString();
    return false;
  }
  // A new record starts at revision 1 with sent_revision 0, so it counts as unsent as soon as it
  // has ended.
  if (!WriteRecord(record, 1, true, error)) {
    // Ends the failed transaction, as the next Begin on this connection would otherwise fail.
    // `error` keeps the reason for the first failure.
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    return false;
  }
  return Commit(error);
}

bool HistoryStore::Put(const UnsentRecord& unsent, std::string& error) {
  if (!Begin()) {
    error = db_.lastError().text().toStdString();
    return false;
  }
  // Keeps the sender's revision instead of counting: revision 3 put twice is still revision 3.
  if (!WriteRecord(unsent.record, unsent.revision, false, error)) {
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    return false;
  }
  return Commit(error);
}

// A single statement, so it needs no Begin. Counting the revision up makes a record that was
// already sent wait again. An unknown run_id changes no row and still returns true.
bool HistoryStore::SetExitStatus(const std::string& run_id, int status, std::string& error) {
  QSqlQuery update(db_);
  update.prepare(QStringLiteral("UPDATE runs SET exit_status = ?, revision = revision + 1 WHERE run_id = ?"));
  update.addBindValue(status);
  update.addBindValue(Text(run_id));
  return Run(update, error);
}

// Looks only at this host's records, since a process id means nothing on another machine. Returns
// how many records it changed, and 0 also when they could not be read.
int HistoryStore::MarkInterrupted(const std::string& host, const std::function<bool(int64_t)>& alive) {
  QSqlQuery running(db_);
  running.prepare(QStringLiteral("SELECT run_id, pid FROM runs WHERE result = ? AND host = ?"));
  running.addBindValue(Text(std::string(kRecordRunning)));
  running.addBindValue(Text(host));
  std::string error;
  std::vector<std::string> gone;
  if (!Run(running, error)) return 0;
  // The ids are collected first and the updates made after the loop, so no row is changed while
  // the SELECT is still being read.
  while (running.next())
    if (!alive(running.value(1).toLongLong())) gone.push_back(Std(running.value(0)));
  int marked = 0;
  for (const std::string& run_id : gone) {
    QSqlQuery update(db_);
    // Only while still running: its own process cannot complete it any more, but check anyway.
    update.prepare(
        QStringLiteral("UPDATE runs SET result = ?, revision = revision + 1 "
                       "WHERE run_id = ? AND result = ?"));
    update.addBindValue(Text(std::string(kRecordInterrupted)));
    update.addBindValue(Text(run_id));
    update.addBindValue(Text(std::string(kRecordRunning)));
    // Zero rows affected means the record was no longer running by then, so it is not counted.
    if (Run(update, error)) marked += update.numRowsAffected() > 0 ? 1 : 0;
  }
  return marked;
}

// Reads the runs with one statement and the components of all of them with a second, instead of
// one statement per run. When the second fails, the runs are returned without components and
// `error` is set, so a caller must check `error` even when it gets records.
std::vector<RunRecord> HistoryStore::Query(const RunHistoryFilter& filter, std::string& error) {
  const Selection s = Select(filter);
  QSqlQuery rows(db_);
  rows.setForwardOnly(true);
  rows.prepare(QStringLiteral("SELECT %1 FROM runs").arg(QLatin1String(kColumns)) + s.where_order);
  for (const QVariant& value : s.values) rows.addBindValue(value);
  std::vector<RunRecord> records;
  if (!Run(rows, error)) return records;
  // The components arrive sorted by run_id, the records by start time; this finds a record's place
  // in `records` from its id.
  std::map<std::string, size_t> index;
  while (rows.next()) {
    records.push_back(ReadRecord(rows));
    index[records.back().run_id] = records.size() - 1;
  }
  if (records.empty()) return records;
  QSqlQuery parts(db_);
  parts.setForwardOnly(true);
  // The subquery repeats the filter with its order and limit, which is why the same values are
  // bound a second time.
  parts.prepare(QStringLiteral("SELECT run_id, card, kind, file, bytes, result, version_written FROM "
                               "run_components WHERE run_id IN (SELECT run_id FROM runs%1) "
                               "ORDER BY run_id, position")
                    .arg(s.where_order));
  for (const QVariant& value : s.values) parts.addBindValue(value);
  if (!Run(parts, error)) return records;
  while (parts.next()) {
    const auto at = index.find(Std(parts.value(0)));
    // The two statements share no transaction, so a run written between them can turn up here
    // without being in `records`.
    if (at == index.end()) continue;
    records[at->second].components.push_back({Std(parts.value(1)), Std(parts.value(2)), Std(parts.value(3)),
                                              parts.value(4).toLongLong(), Std(parts.value(5)),
                                              Std(parts.value(6))});
  }
  return records;
}

// Reads ids and revisions first, then each record. If a record is saved in between, its newer
// content goes out under the older revision; MarkSent then leaves it waiting and it is sent once
// more, so no change is lost.
std::vector<UnsentRecord> HistoryStore::Unsent(size_t limit, std::string& error) {
  QSqlQuery ids(db_);
  ids.prepare(
      QStringLiteral("SELECT run_id, revision FROM runs WHERE sent_revision < revision AND result <> ? "
                     "ORDER BY started_ms, run_id LIMIT %1")
          .arg(limit));
  ids.addBindValue(Text(std::string(kRecordRunning)));
  std::vector<UnsentRecord> unsent;
  if (!Run(ids, error)) return unsent;
  std::vector<std::pair<std::string, int64_t>> found;
  while (ids.next()) found.emplace_back(Std(ids.value(0)), ids.value(1).toLongLong());
  for (const auto& [run_id, revision] : found) {
    QSqlQuery one(db_);
    one.prepare(QStringLiteral("SELECT %1 FROM runs WHERE run_id = ?").arg(QLatin1String(kColumns)));
    one.addBindValue(Text(run_id));
    // A record that cannot be read, or whose components cannot, is left out rather than returned
    // incomplete. The others still follow, so the list can be shorter than `limit` while records
    // wait.
    if (!Run(one, error) || !one.next()) continue;
    UnsentRecord item{ReadRecord(one), revision};
    QSqlQuery parts(db_);
    parts.prepare(
        QStringLiteral("SELECT card, kind, file, bytes, result, version_written FROM run_components "
                       "WHERE run_id = ? ORDER BY position"));
    parts.addBindValue(Text(run_id));
    if (!Run(parts, error)) continue;
    while (parts.next())
      item.record.components.push_back({Std(parts.value(0)), Std(parts.value(1)), Std(parts.value(2)),
                                        parts.value(3).toLongLong(), Std(parts.value(4)),
                                        Std(parts.value(5))});
    unsent.push_back(std::move(item));
  }
  return unsent;
}

// Uses the same condition as Unsent, without its limit. -1 means the count failed, as distinct
// from 0 for nothing waiting.
int64_t HistoryStore::UnsentCount() {
  QSqlQuery count(db_);
  count.prepare(QStringLiteral("SELECT COUNT(*) FROM runs WHERE sent_revision < revision AND result <> ?"));
  count.addBindValue(Text(std::string(kRecordRunning)));
  std::string error;
  if (!Run(count, error) || !count.next()) return -1;
  return count.value(0).toLongLong();
}

// Stores the revision that was sent, not the current one: if 2 was sent while the record moved on
// to 3, it still waits. The last condition keeps a late call for an older revision from lowering
// the mark; such a call changes nothing and returns true.
bool HistoryStore::MarkSent(const std::string& run_id, int64_t revision) {
  QSqlQuery update(db_);
  update.prepare(QStringLiteral("UPDATE runs SET sent_revision = ? WHERE run_id = ? AND sent_revision < ?"));
  update.addBindValue(qint64{revision});
  update.addBindValue(Text(run_id));
  update.addBindValue(qint64{revision});
  std::string error;
  return Run(update, error);
}

}  // namespace orbex
