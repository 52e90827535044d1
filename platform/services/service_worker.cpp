/*
 * Runs queued jobs on one lazily started thread, with a single mutex guarding the queue and the
 * flags that Run, WaitIdle, Hold and Stop share. Jobs run with the mutex released, so a job may
 * enqueue another.
 */
#include "platform/services/service_worker.h"

namespace services {

ServiceWorker::~ServiceWorker() { Stop(); }

void ServiceWorker::Enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void ServiceWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stopping is tested first so that a held or empty worker can still be ended.
    wake_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
    if (stopping_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    job = nullptr;  // the job's captures go before the worker counts as idle
    lock.lock();
    busy_ = false;
    if (jobs_.empty() || held_) idle_.notify_all();
  }
}

void ServiceWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  // The running job must finish even under a hold, but queued jobs do not count then.
  idle_.wait(lock, [this] { return !thread_.joinable() || (!busy_ && (jobs_.empty() || held_)); });
}

void ServiceWorker::Hold(bool hold) {
  {
    std::lock_guard lock(mutex_);
    held_ = hold;
  }
  wake_.notify_all();
  idle_.notify_all();
}

void ServiceWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  // Joined without the mutex, which Run needs in order to see the flag and leave.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  held_ = false;
  busy_ = false;
  idle_.notify_all();
}

}  // namespace services
