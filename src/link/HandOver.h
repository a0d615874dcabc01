// Hands work from a worker thread to the main thread and waits until it has run there.
//
// The worker calls Run(work); the waker asks the main thread's event loop to call Serve(), which
// runs the work; Run returns when it has run. To end the worker, the main thread first makes the
// worker leave its loop (its own stop signal), then calls ReleaseWorker() and ServeUntilFinished():
// work already handed over is still run while it waits, so the two threads never wait for each
// other, also when the stop comes from inside a piece of work that is running.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orbex {

// Called on the worker thread: makes the main thread call the serve function it was made with,
// soon. Extra calls of serve are harmless. Destroyed on the main thread; no serve call may follow.
class HandOverWaker {
 public:
  virtual ~HandOverWaker() = default;
  virtual void Wake() = 0;
};

// Makes the waker of one hand-over, on the main thread.
using WakerFactory = std::function<std::unique_ptr<HandOverWaker>(std::function<void()> serve)>;

class HandOver {
 public:
  explicit HandOver(const WakerFactory& make_waker);
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Main thread, before a new worker starts.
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

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Job> pending_;
  bool released_ = false;
  bool finished_ = true;
  // Last, so that it goes first: no serve call reaches a half-destroyed hand-over.
  std::unique_ptr<HandOverWaker> waker_;
};

}  // namespace orbex
