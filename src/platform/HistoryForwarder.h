// Store and forward: the records of the SQLite file go to the floor's server on a thread of their
// own, with connections of their own, so that no run waits on the network. A record is sent once
// it has ended, oldest first, and marked sent with the revision sent; the server keeps one row per
// run id, so a record sent again after a lost answer replaces itself instead of counting twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HistoryStore.h"

namespace orbex {

class HistoryForwarder {
 public:
  // Starts forwarding the records of the SQLite file at `path` to `server`, those earlier runs
  // left first.
  HistoryForwarder(const std::string& path, const HistoryAddress& server);
  // One more pass when records were written since the last and the server answered then. A server
  // that stops answering in the middle of it is given a few seconds; then its thread is left to end
  // by itself (what it did not send waits in the file for the next start).
  ~HistoryForwarder();
  HistoryForwarder(const HistoryForwarder&) = delete;
  HistoryForwarder& operator=(const HistoryForwarder&) = delete;

  // A record was written to the file.
  void Wrote();
  // Waits (at most `limit`) for a pass that began after the call; true when it left nothing waiting.
  bool Forward(std::chrono::milliseconds limit);
  // Records that wait to be forwarded, as last counted.
  int64_t Waiting() const;
  // Why the last record could not be forwarded; empty when none.
  std::string LastError() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orbex
