#include "link/HandOver.h"

namespace orbex {

HandOver::HandOver(const WakerFactory& makeWaker) : FWaker(makeWaker([this] { Serve(); })) {}

HandOver::~HandOver() = default;

void HandOver::Start() {
  std::lock_guard<std::mutex> lock(FMutex);
  FPending.reset();
  FReleased = false;
  FFinished = false;
}

void HandOver::Run(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FPending = job;
    // The main thread may be waiting in ServeUntilFinished rather than in its event loop.
    FChanged.notify_all();
  }
  FWaker->Wake();
  std::unique_lock<std::mutex> lock(FMutex);
  FChanged.wait(lock, [&] { return job->done || (FReleased && job->started); });
}

void HandOver::WorkerFinished() {
  std::lock_guard<std::mutex> lock(FMutex);
  FFinished = true;
  FChanged.notify_all();
}

void HandOver::RunJob(const std::shared_ptr<Job>& job, std::unique_lock<std::mutex>& lock) {
  FPending.reset();
  job->started = true;
  lock.unlock();
  try {
    job->work();
  } catch (...) {
    // The worker must not wait forever for work that failed.
    lock.lock();
    job->done = true;
    FChanged.notify_all();
    throw;
  }
  lock.lock();
  job->done = true;
  FChanged.notify_all();
}

void HandOver::Serve() {
  std::unique_lock<std::mutex> lock(FMutex);
  if (FPending) {
    auto job = FPending;
    RunJob(job, lock);
  }
}

void HandOver::ReleaseWorker() {
  std::lock_guard<std::mutex> lock(FMutex);
  FReleased = true;
  FChanged.notify_all();
}

void HandOver::ServeUntilFinished() {
  std::unique_lock<std::mutex> lock(FMutex);
  while (!FFinished) {
    if (FPending) {
      auto job = FPending;
      RunJob(job, lock);
    } else {
      FChanged.wait(lock, [&] { return FFinished || FPending != nullptr; });
    }
  }
}

}  // namespace orbex
