#include "platform/HistoryForwarder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orbex {

namespace {

// How often a server that did not answer is asked again, how many records go between two looks
// at the file, and how long closing waits for a last pass.
constexpr std::chrono::seconds kRetryInterval{2};
constexpr size_t kForwardBatch = 50;
constexpr std::chrono::seconds kStopLimit{8};

}  // namespace

// Shared with the thread, which may outlive the forwarder when a server hangs.
struct HistoryForwarder::State {
  std::string path;
  HistoryAddress server;
  std::atomic<int64_t> waiting{0};
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  uint64_t writes = 0;       // records written to the file so far
  uint64_t passes_done = 0;  // passes ended
  bool in_pass = false;
  bool forward_now = false;
  bool last_ok = false;  // the last pass left nothing waiting
  bool stopping = false;
  bool ended = false;  // the thread is done with the connections
  std::string last_error;

  void NoteError(const std::string& error) {
    std::lock_guard lock(mutex);
    last_error = error;
  }
  bool Pass(HistoryStore& local, std::unique_ptr<HistoryStore>& to);
  void Loop();
};

bool HistoryForwarder::State::Pass(HistoryStore& local, std::unique_ptr<HistoryStore>& to) {
  while (true) {
    std::string error;
    const std::vector<UnsentRecord> unsent = local.Unsent(kForwardBatch, error);
    waiting = std::max<int64_t>(local.UnsentCount(), 0);
    if (!error.empty()) {
      NoteError("cannot read the run history " + path + ": " + error);
      return false;
    }
    if (unsent.empty()) return true;
    if (!to) to = HistoryStore::Open(server, error);
    if (!to) {
      NoteError("cannot reach " + AddressText(server) + ": " + error);
      return false;
    }
    for (const UnsentRecord& record : unsent) {
      if (!to->Put(record, error)) {
        NoteError("cannot forward to " + AddressText(server) + ": " + error);
        to.reset();  // connect anew next time: the server may have gone away
        return false;
      }
      // Not marked: sent again next time, which the server takes as the same record.
      if (!local.MarkSent(record.record.run_id, record.revision)) {
        NoteError("cannot mark records sent in the run history " + path);
        return false;
      }
    }
  }
}

void HistoryForwarder::State::Loop() {
  std::string error;
  std::unique_ptr<HistoryStore> local = HistoryStore::Open(SqliteFile(path), error);
  std::unique_ptr<HistoryStore> to;
  std::unique_lock lock(mutex);
  uint64_t seen = ~uint64_t{0};  // the first pass sends what earlier runs left
  while (true) {
    wake.wait_for(lock, kRetryInterval, [&] { return stopping || forward_now || writes != seen; });
    const bool closing = stopping;
    // Closing: one more pass for the last records, unless the server did not answer just now.
    if (closing && (writes == seen || !last_ok)) break;
    seen = writes;
    forward_now = false;
    in_pass = true;
    lock.unlock();
    const bool ok = local && Pass(*local, to);
    lock.lock();
    in_pass = false;
    last_ok = ok;
    ++passes_done;
    done.notify_all();
    if (closing) break;
  }
  lock.unlock();
  // Qt SQL's connections end on the thread that made them.
  to.reset();
  local.reset();
  lock.lock();
  ended = true;
  done.notify_all();
}

HistoryForwarder::HistoryForwarder(const std::string& path, const HistoryAddress& server)
    : state_(std::make_shared<State>()) {
  state_->path = path;
  state_->server = server;
  std::thread([state = state_] { state->Loop(); }).detach();
}

HistoryForwarder::~HistoryForwarder() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  state_->done.wait_for(lock, kStopLimit, [this] { return state_->ended; });
}

void HistoryForwarder::Wrote() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->writes;
  }
  state_->wake.notify_all();
}

bool HistoryForwarder::Forward(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  // A pass already under way may have begun before the last writes: wait for the one after it.
  const uint64_t target = state_->passes_done + (state_->in_pass ? 2 : 1);
  state_->forward_now = true;
  state_->wake.notify_all();
  state_->done.wait_for(lock, limit, [&] { return state_->passes_done >= target || state_->ended; });
  return state_->passes_done >= target && state_->last_ok;
}

int64_t HistoryForwarder::Waiting() const { return state_->waiting.load(); }

std::string HistoryForwarder::LastError() const {
  std::lock_guard lock(state_->mutex);
  return state_->last_error;
}

}  // namespace orbex
