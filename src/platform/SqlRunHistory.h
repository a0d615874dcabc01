// The run history of this machine: the user's SQLite file, written on a thread of its own so that
// a run never waits on the disk or on another writer; and, for a floor of stations, a PostgreSQL
// server the records are forwarded to from the SQLite file (HistoryForwarder), in order, each
// record once, whenever the server answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HistoryForwarder.h"
#include "platform/HistoryStore.h"
#include "run/RunHistory.h"

namespace orbex {

// A thread that runs the tasks posted to it in order.
class TaskThread {
 public:
  TaskThread();
  ~TaskThread();  // runs what was posted, then ends
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  void Post(std::function<void()> task);
  // Posts the task and waits until it has run (and every task before it).
  void RunAndWait(const std::function<void()>& task);

 private:
  void Loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

// What a query found, or why it could not be answered.
struct HistoryQueryResult {
  std::vector<RunRecord> records;
  std::string error;
};

class SqlRunHistory final : public RunHistory {
 public:
  // Opens (or starts) the SQLite file at `path`, setting a damaged one aside, and marks records of
  // processes of this machine no longer alive "interrupted". What the front end should show comes
  // back in `warnings`; a history that cannot be written never stops a run.
  SqlRunHistory(const std::string& path, std::optional<HistoryAddress> server,
                std::vector<std::string>& warnings);
  // Writes what waits; with a server that answers, forwards once more.
  ~SqlRunHistory() override;
  SqlRunHistory(const SqlRunHistory&) = delete;
  SqlRunHistory& operator=(const SqlRunHistory&) = delete;

  std::string Begin(const RunRecord& record) override;
  void Complete(const RunRecord& record) override;
  void SetExitStatus(const std::string& run_id, int status) override;
  // From the server when there is one (after forwarding what waits), else from the SQLite file.
  std::vector<RunRecord> Query(const RunHistoryFilter& filter) override { return Find(filter).records; }
  HistoryQueryResult Find(const RunHistoryFilter& filter);

  // Waits until every record begun or completed so far is in the SQLite file.
  void Flush();
  // Waits (at most `limit`) for the forwarder to try every record written so far; true when the
  // server has them all.
  bool Forward(std::chrono::milliseconds limit);
  // Records that wait to be forwarded (0 without a server), as last counted: for a status bar.
  int64_t WaitingToForward() const { return forwarder_ ? forwarder_->Waiting() : 0; }
  bool HasServer() const { return server_.has_value(); }
  // The last reason a record could not be written or forwarded; empty when none.
  std::string LastError() const;

 private:
  void OpenLocal(std::vector<std::string>& warnings);
  void Write(std::function<bool(HistoryStore&, std::string&)> write);

  std::string path_;
  std::optional<HistoryAddress> server_;
  std::unique_ptr<HistoryStore> local_;  // the writer thread's own
  mutable std::mutex mutex_;
  std::string last_error_;  // of the writer thread
  std::unique_ptr<HistoryForwarder> forwarder_;
  // Last: it ends first, after writing what was posted to it.
  TaskThread writer_;
};

}  // namespace orbex
