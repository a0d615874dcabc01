// Store and forward: the records of the SQLite file go to the floor's server on a thread of their
// own, with connections of their own, so that no run waits on the network. A record is sent once
// it has ended, oldest first, and marked sent with the revision sent; the server keeps one row per
// run id, so a record sent again after a lost answer replaces itself instead of counting twice.
#include "platform/SqlRunHistory.h"

namespace orbex {

namespace {

constexpr std::chrono::seconds kRetryInterval{2};
constexpr size_t kForwardBatch = 50;

}  // namespace

bool SqlRunHistory::ForwardPass(HistoryStore& local, std::unique_ptr<HistoryStore>& server) {
  while (true) {
    std::string error;
    const std::vector<UnsentRecord> unsent = local.Unsent(kForwardBatch, error);
    waiting_ = std::max<int64_t>(local.UnsentCount(), 0);
    if (!error.empty()) {
      NoteError("cannot read the run history " + path_ + ": " + error);
      return false;
    }
    if (unsent.empty()) return true;
    if (!server) server = HistoryStore::Open(*server_, error);
    if (!server) {
      NoteError("cannot reach " + AddressText(*server_) + ": " + error);
      return false;
    }
    for (const UnsentRecord& record : unsent) {
      if (!server->Put(record, error)) {
        NoteError("cannot forward to " + AddressText(*server_) + ": " + error);
        server.reset();  // connect anew next time: the server may have gone away
        return false;
      }
      local.MarkSent(record.record.run_id, record.revision);
    }
  }
}

void SqlRunHistory::ForwardLoop() {
  std::string error;
  std::unique_ptr<HistoryStore> local = HistoryStore::Open(SqliteFile(path_), error);
  std::unique_ptr<HistoryStore> server;
  std::unique_lock lock(mutex_);
  uint64_t seen = ~uint64_t{0};  // the first pass sends what earlier runs left
  while (true) {
    forward_wake_.wait_for(lock, kRetryInterval,
                           [&] { return stopping_ || forward_now_ || writes_ != seen; });
    const bool stopping = stopping_;
    // Closing: one more pass for the last records, unless the server did not answer just now.
    if (stopping && (writes_ == seen || !forward_ok_)) break;
    seen = writes_;
    forward_now_ = false;
    in_pass_ = true;
    lock.unlock();
    const bool ok = local && ForwardPass(*local, server);
    lock.lock();
    in_pass_ = false;
    forward_ok_ = ok;
    ++passes_done_;
    forward_done_.notify_all();
    if (stopping) break;
  }
  lock.unlock();
  // Qt SQL's connections end on the thread that made them.
  server.reset();
  local.reset();
}

bool SqlRunHistory::Forward(std::chrono::milliseconds limit) {
  Flush();
  if (!forwarder_.joinable()) return false;
  std::unique_lock lock(mutex_);
  // A pass already under way may have begun before the last writes: wait for the one after it.
  const uint64_t target = passes_done_ + (in_pass_ ? 2 : 1);
  forward_now_ = true;
  forward_wake_.notify_all();
  forward_done_.wait_for(lock, limit, [&] { return passes_done_ >= target; });
  return passes_done_ >= target && forward_ok_;
}

}  // namespace orbex
