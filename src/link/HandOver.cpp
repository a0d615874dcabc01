#include "link/HandOver.h"

namespace orbex {

HandOver::HandOver(const WakerFactory& make_waker) : waker_(make_waker([this] { Serve(); })) {}

HandOver::~HandOver() = default;

void HandOver::Start() {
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
  try {
    job->work();
  } catch (...) {
    // The worker must not wait forever for work that failed.
    lock.lock();
    job->done = true;
    changed_.notify_all();
    throw;
  }
  lock.lock();
  job->done = true;
  changed_.notify_all();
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
