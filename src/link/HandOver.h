// Hands work from a worker thread to the main thread and waits until it has run there.
//
// The worker calls Run(work); the waker asks the main thread's event loop to call Serve(), which
// runs the work; Run returns when it has run. To end the worker, the main thread first makes the
// worker leave its loop (its own stop signal), then calls ReleaseWorker() and ServeUntilFinished():
// work already handed over is still run while it waits, so the two threads never wait for each
// other, also when the stop comes from inside a piece of work that is running. Work that throws
// is reported to the owner on the main thread; nothing escapes into the event loop.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orbex {

// Called on the worker thread: makes the main thread call the serve function it was made with,
// soon. Extra calls of serve are harmless. Destroyed on the main thread; no serve call may follow.
class HandOverWaker {
 public:
  virtual ~HandOverWaker() = default;
  virtual void Wake() = 0;
};

// Makes the waker of one hand-over, on the main thread. Throws a std::exception saying why when
// no waker can be made.
using WakerFactory = std::function<std::unique_ptr<HandOverWaker>(std::function<void()> serve)>;

// Main thread: a piece of work threw; the text says what (the exception's message).
using WorkFailedHandler = std::function<void(const std::string& what)>;

class HandOver {
 public:
  HandOver(WakerFactory make_waker, WorkFailedHandler on_work_failed);
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Main thread, before a new worker starts. The first start makes the waker; when that fails it
  // throws what the factory threw, and the next start tries again.
  void Start();
  // Worker thread: runs work on the main thread and waits until it has run, or until the worker
  // is released while its work runs.
  void Run(std::function<void()> work);
  // Worker thread, the last thing it does.
  void WorkerFinished();

  // Main thread: runs the work handed over, if any.
  void Serve();
  // Main thread: a worker waiting for work that is running now (further up this thread's stack)
  // goes on without waiting for it to end.
  void ReleaseWorker();
  // Main thread: runs handed-over work until the worker has finished.
  void ServeUntilFinished();

 private:
  struct Job {
    std::function<void()> work;
    bool started = false;
    bool done = false;
  };
  void RunJob(const std::shared_ptr<Job>& job, std::unique_lock<std::mutex>& lock);
  void ReportFailure(const std::string& what);

  WakerFactory make_waker_;
  WorkFailedHandler on_work_failed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Job> pending_;
  bool released_ = false;
  bool finished_ = true;
  // Last, so that it goes first: no serve call reaches a half-destroyed hand-over.
  std::unique_ptr<HandOverWaker> waker_;
};

}  // namespace orbex
