#include "link/HandOver.h"

#include <exception>

namespace orbex {

HandOver::HandOver(WakerFactory make_waker, WorkFailedHandler on_work_failed)
    : make_waker_(std::move(make_waker)), on_work_failed_(std::move(on_work_failed)) {}

HandOver::~HandOver() = default;

void HandOver::Start() {
  // Made on first use, so that a waker that cannot be made fails an open, not a constructor.
  if (!waker_) waker_ = make_waker_([this] { Serve(); });
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.reset();
  released_ = false;
  finished_ = false;
}

void HandOver::Run(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = job;
    // The main thread may be waiting in ServeUntilFinished rather than in its event loop.
    changed_.notify_all();
  }
  waker_->Wake();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return job->done || (released_ && job->started); });
}

void HandOver::WorkerFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void HandOver::RunJob(const std::shared_ptr<Job>& job, std::unique_lock<std::mutex>& lock) {
  pending_.reset();
  job->started = true;
  lock.unlock();
  std::string failure;
  bool failed = true;
  try {
    job->work();
    failed = false;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  lock.lock();
  // The worker must not wait forever for work that failed.
  job->done = true;
  changed_.notify_all();
  if (!failed) return;
  lock.unlock();
  ReportFailure(failure);
  lock.lock();
}

void HandOver::ReportFailure(const std::string& what) {
  if (!on_work_failed_) return;
  try {
    on_work_failed_(what);
  } catch (...) {
    // A report that fails too has nowhere left to go: the event loop must not see it.
  }
}

void HandOver::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (pending_) {
    auto job = pending_;
    RunJob(job, lock);
  }
}

void HandOver::ReleaseWorker() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void HandOver::ServeUntilFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    if (pending_) {
      auto job = pending_;
      RunJob(job, lock);
    } else {
      changed_.wait(lock, [&] { return finished_ || pending_ != nullptr; });
    }
  }
}

}  // namespace orbex
