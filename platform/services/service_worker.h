#pragma once
// The own thread of an outside SDK's stand-in: queued jobs run one at a time, in order, off the
// main thread, as the real SDKs deliver their callbacks.
//
//   ServiceWorker worker;
//   worker.Enqueue([] { ... });   // starts the thread on first use
//   worker.WaitIdle();            // every queued job has run
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace services {

class ServiceWorker {
 public:
  ServiceWorker() = default;
  ~ServiceWorker();
  ServiceWorker(const ServiceWorker&) = delete;
  ServiceWorker& operator=(const ServiceWorker&) = delete;

  void Enqueue(std::function<void()> job);
  // Returns once every queued job has run; at once while held or before the first job.
  void WaitIdle();
  // A held worker starts no new job: what is queued waits until the hold ends.
  void Hold(bool hold);
  // Drops the jobs not yet started, waits for the running one and joins the thread; the worker
  // can be used again afterwards.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  bool held_ = false;
  std::thread thread_;
};

}  // namespace services
