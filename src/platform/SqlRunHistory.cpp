/*
 * Records runs through one writer thread that owns the SQLite store: opening, saving, local
 * queries and closing are posted to it, so they happen in call order and the store needs no lock.
 * Begin, Complete and SetExitStatus only queue a write and return, while Flush, Find and Forward
 * wait for the queue. With a server, a successful write also notifies the forwarder, which works
 * from the same file.
 */
#include "platform/SqlRunHistory.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "models/SafeFiles.h"

namespace orbex {

namespace {

bool ProcessAlive(int64_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;  // our own pid: a process before us had it
  // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists under
  // another user, so it counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string HostName() {
  RunRecord stamp;
  StampProcess(stamp);
  return stamp.host;
}

// Renames a damaged history and its journal aside: "history.sqlite.corrupt-20260105T101500Z".
std::string SetAside(const std::string& path) {
  const std::string aside =
      path + ".corrupt-" +
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
  if (std::rename(path.c_str(), aside.c_str()) != 0) return "";
  for (const char* journal : {"-wal", "-shm"}) {
    // The journals get the same suffix, as in "history.sqlite.corrupt-20260105T101500Z-wal", so
    // they stay with their database and do not lie beside the new file.
    const std::string from = path + journal;
    if (::access(from.c_str(), F_OK) == 0) std::rename(from.c_str(), (aside + journal).c_str());
  }
  return aside;
}

// The file made the user's alone (0600, in a 0700 folder) before SQLite opens it; SQLite gives
// its journal the file's rights. A symbolic link in its place is refused.
bool MakePrivateFile(const std::string& path, std::vector<std::string>& warnings, std::string& error) {
  std::string warning;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!MakePrivateFolder(folder, warning)) {
    error = "cannot make the folder " + folder;
    return false;
  }
  if (!warning.empty()) warnings.push_back(warning);
  warning.clear();
  const int fd = OpenPrivateFileToAppend(path, error, warning);
  if (fd < 0) return false;
  ::close(fd);
  if (!warning.empty()) warnings.push_back(warning);
  return true;
}

}  // namespace

TaskThread::TaskThread() : thread_([this] { Loop(); }) {}

TaskThread::~TaskThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TaskThread::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

// Must not be called from a task: the thread would wait for work it can start only after the
// current task returns.
void TaskThread::RunAndWait(const std::function<void()>& task) {
  std::mutex done_mutex;
  std::condition_variable done_wake;
  bool done = false;
  Post([&] {
    task();
    // Notifying under the lock keeps the waiter from returning, and so destroying the condition
    // variable on its stack, before notify_all is done.
    std::lock_guard lock(done_mutex);
    done = true;
    done_wake.notify_all();
  });
  std::unique_lock lock(done_mutex);
  done_wake.wait(lock, [&] { return done; });
}

void TaskThread::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    // Only stopping wakes the thread without tasks, so whatever was posted before the destructor
    // still runs.
    if (tasks_.empty()) return;
    std::vector<std::function<void()>> tasks;
    // The batch is taken whole and run unlocked, so Post does not wait for a running task; tasks
    // posted meanwhile form the next batch and keep their order.
    tasks.swap(tasks_);
    lock.unlock();
    for (const auto& task : tasks) task();
    lock.lock();
  }
}

SqlRunHistory::SqlRunHistory(const std::string& path, std::optional<HistoryAddress> server,
                             std::vector<std::string>& warnings)
    : path_(path), server_(std::move(server)) {
  writer_.RunAndWait([this, &warnings] { OpenLocal(warnings); });
  if (server_ && local_) forwarder_ = std::make_unique<HistoryForwarder>(path_, *server_);
}

SqlRunHistory::~SqlRunHistory() {
  // Every record posted is in the file before the forwarder's last pass.
  writer_.RunAndWait([this] { local_.reset(); });
  // Ends second, because the writes just run still call its Wrote.
  forwarder_.reset();
}

void SqlRunHistory::OpenLocal(std::vector<std::string>& warnings) {
  std::string error;
  bool corrupt = false;
  if (MakePrivateFile(path_, warnings, error))
    local_ = HistoryStore::Open(SqliteFile(path_), error, &corrupt);
  if (!local_ && corrupt) {
    // An empty name means the rename failed: the damaged file stays in place and no new one is
    // started.
    const std::string aside = SetAside(path_);
    std::string again;
    if (!aside.empty() && MakePrivateFile(path_, warnings, again))
      local_ = HistoryStore::Open(SqliteFile(path_), again);
    if (local_) {
      warnings.push_back("The run history " + path_ + " could not be read (" + error +
                         "): it was set aside as " + aside + " and a new one was started");
      return;
    }
  }
  if (!local_) {
    warnings.push_back("The run history " + path_ + " cannot be used (" + error + "): runs are not recorded");
    return;
  }
  local_->MarkInterrupted(HostName(), ProcessAlive);
}

// The id is returned before the record reaches the file; a Complete called afterwards is queued
// behind it and so is saved later.
std::string SqlRunHistory::Begin(const RunRecord& record) {
  RunRecord begun = record;
  begun.run_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  begun.result = std::string(kRecordRunning);
  Write([begun](HistoryStore& store, std::string& error) { return store.Save(begun, error); });
  return begun.run_id;
}

void SqlRunHistory::Complete(const RunRecord& record) {
  Write([record](HistoryStore& store, std::string& error) { return store.Save(record, error); });
}

void SqlRunHistory::SetExitStatus(const std::string& run_id, int status) {
  Write([run_id, status](HistoryStore& store, std::string& error) {
    return store.SetExitStatus(run_id, status, error);
  });
}

// The write runs after the caller has returned, so it must own what it captures. Without a store
// it is dropped; a failure is kept for LastError, and a later success does not clear it.
void SqlRunHistory::Write(std::function<bool(HistoryStore&, std::string&)> write) {
  writer_.Post([this, write = std::move(write)] {
    std::string error;
    if (!local_) return;
    if (!write(*local_, error)) {
      std::lock_guard lock(mutex_);
      last_error_ = "cannot write the run history " + path_ + ": " + error;
      return;
    }
    if (forwarder_) forwarder_->Wrote();
  });
}

void SqlRunHistory::Flush() {
  writer_.RunAndWait([] {});
}

HistoryQueryResult SqlRunHistory::Find(const RunHistoryFilter& filter) {
  HistoryQueryResult result;
  if (!server_) {
    // Runs on the writer thread, so the answer includes the records whose writes were queued
    // before.
    writer_.RunAndWait([&] {
      if (local_)
        result.records = local_->Query(filter, result.error);
      else
        result.error = "the run history " + path_ + " cannot be read";
    });
    return result;
  }
  // The floor's records, this machine's waiting ones included when the server takes them now.
  Forward(std::chrono::seconds(10));
  // Asked even when forwarding failed or timed out; if the server cannot be opened, the result is
  // an error, without falling back on the SQLite file.
  const std::unique_ptr<HistoryStore> store = HistoryStore::Open(*server_, result.error);
  if (store) result.records = store->Query(filter, result.error);
  if (!result.error.empty()) result.error = AddressText(*server_) + ": " + result.error;
  return result;
}

std::string SqlRunHistory::LastError() const {
  {
    std::lock_guard lock(mutex_);
    if (!last_error_.empty()) return last_error_;
  }
  return forwarder_ ? forwarder_->LastError() : "";
}

bool SqlRunHistory::Forward(std::chrono::milliseconds limit) {
  // The forwarder works from the file, so queued records must be in it first; the limit does not
  // cover this wait.
  Flush();
  return forwarder_ && forwarder_->Forward(limit);
}

}  // namespace orbex
