/*
 * Does the work around decoding a table: fetches the file's bytes, reports load errors, reads the
 * record count and runs jobs on one background thread. FillThread::Post hands a job to that
 * thread, which is started on first use and takes one job at a time. When it is busy or could not
 * be started, Post returns false and the job is not run.
 */
#include "shell/tables/local_model.h"

#include <fmt/format.h>

#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "shell/resources/resource_manager.h"

namespace TableTool::detail {

const std::vector<uint8_t>* FetchTable(const std::string& filename, const std::string& path, const Loader& loader,
                                       std::shared_ptr<engine::TextAsset>& holder) {
  engine::PlayerPrefs::SetString(fmt::format("{0}.bytes", filename), "");
  engine::Ref<engine::TextAsset> asset = loader ? loader(path) : ResourceManager::Load<engine::TextAsset>(path);
  // `holder` shares ownership of the asset whose bytes the returned pointer refers to, so the
  // caller must keep it while using them.
  holder = asset.alive() ? asset.Get() : nullptr;
  return holder ? &holder->bytes() : nullptr;
}

void ReportLoadError(const std::string& filename, const std::string& what, int index, int count, size_t bytes) {
  engine::Log::Error(fmt::format("{0}({2}-{3}-{4}):{1}", filename, what, index, count, bytes));
}

namespace {

struct FillWorker {
  // `state` guards `job` and `run`: a poster moves it from idle through claimed to posted, and the
  // worker moves it back to idle.
  static constexpr uint32_t kIdle = 0, kClaimed = 1, kPosted = 2;
  const pid_t process = ::getpid();  // a forked child has no such thread
  std::atomic<uint32_t> state{kIdle};
  std::shared_ptr<void> job;  // written by the poster between claiming and posting
  void (*run)(void*) = nullptr;

  [[noreturn]] void Loop() noexcept {
    for (;;) {
      uint32_t now;
      while ((now = state.load(std::memory_order_acquire)) != kPosted) state.wait(now, std::memory_order_acquire);
      std::shared_ptr<void> mine = std::move(job);
      run(mine.get());
      // Released before the worker turns idle, so that no job is still held when the next one can
      // be posted.
      mine.reset();
      state.store(kIdle, std::memory_order_release);
    }
  }
};

// Made once and never destroyed: the thread waits on it for as long as the process lives.
FillWorker* StartedWorker() noexcept {
  static FillWorker* const worker = []() -> FillWorker* {
    auto* w = new (std::nothrow) FillWorker;
    if (!w) return nullptr;
    try {
      std::thread([w] { w->Loop(); }).detach();
    } catch (...) {
      delete w;
      return nullptr;
    }
    return w;
  }();
  return worker;
}

}  // namespace

bool FillThread::Post(std::shared_ptr<void> job, void (*run)(void*)) noexcept {
  FillWorker* w = StartedWorker();
  if (!w || w->process != ::getpid()) return false;
  uint32_t idle = FillWorker::kIdle;
  // Claimed first so that two posters cannot both write the plain fields below.
  if (!w->state.compare_exchange_strong(idle, FillWorker::kClaimed, std::memory_order_acquire)) return false;
  w->job = std::move(job);
  w->run = run;
  w->state.store(FillWorker::kPosted, std::memory_order_release);
  w->state.notify_one();
  return true;
}

int32_t BigEndianCount(std::span<const uint8_t> raws) {
  if (raws.size() < 4) throw TableError("a table file needs 4 bytes for its record count");
  const uint32_t u = uint32_t{raws[0]} << 24 | uint32_t{raws[1]} << 16 | uint32_t{raws[2]} << 8 | raws[3];
  // Bytes 00 00 01 02 give 258; a first byte of 80 or more gives a negative count, returned as it
  // is.
  return static_cast<int32_t>(u);
}

}  // namespace TableTool::detail
