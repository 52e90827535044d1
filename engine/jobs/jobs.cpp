#include "engine/jobs/jobs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

#include "engine/jobs/tbb_driver.h"
#include "engine/jobs/transform_access.h"
#include "engine/log.h"

// libtbb is not built with ThreadSanitizer, so its own hand-overs are invisible to it; the
// layer marks each edge (schedule -> steps -> dependents -> Complete) on the job's state.
#if defined(__SANITIZE_THREAD__)
#define OVIX_JOBS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVIX_JOBS_TSAN 1
#endif
#endif
#ifdef OVIX_JOBS_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define JOBS_ACQUIRE(p) __tsan_acquire(static_cast<void*>(p))
#define JOBS_RELEASE(p) __tsan_release(static_cast<void*>(p))
#else
#define JOBS_ACQUIRE(p) ((void)0)
#define JOBS_RELEASE(p) ((void)0)
#endif

namespace engine::jobs {
namespace detail {

namespace {
thread_local std::vector<std::shared_ptr<ArrayBlock>>* t_capture = nullptr;

struct InJobScope {
  bool previous = t_in_job;
  InJobScope() { t_in_job = true; }
  ~InJobScope() { t_in_job = previous; }
};
}  // namespace

std::vector<std::shared_ptr<ArrayBlock>>* Capturing() { return t_capture; }
void BeginCapture(std::vector<std::shared_ptr<ArrayBlock>>* list) { t_capture = list; }
void EndCapture() { t_capture = nullptr; }

void ThrowHeld(const char* what) {
  throw std::logic_error(std::string("native array ") + what + " while a scheduled job holds it; complete the job first");
}
void ThrowDisposed() { throw std::logic_error("native array used after it was disposed (or never created)"); }
void ThrowIndex(int index, int length) {
  throw std::out_of_range("native array index " + std::to_string(index) + " out of range [0, " + std::to_string(length) + ")");
}

// Transforms grouped by root: group g is order[start[g] .. start[g + 1]), each group in list
// order, groups in order of first appearance.
struct RootGrouping {
  std::vector<int> order;
  std::vector<int> start;
};

// A transform access list's data (main thread only). While it lives, its transforms count it
// in their holds, so touching one of them asks the fence, which completes the unfinished jobs
// over lists that contain it. The grouping by root is kept for the next launch, which checks
// every transform's root against it first.
struct TransformList {
  std::vector<std::shared_ptr<Transform>> items;
  std::vector<const void*> roots;  // each item's root at the last grouping (null for a null item)
  std::shared_ptr<RootGrouping> grouping;

  explicit TransformList(const std::vector<Ref<Transform>>& transforms) {
    items.reserve(transforms.size());
    for (const auto& t : transforms) {
      items.push_back(t.Get());
      if (items.back()) ++items.back()->job_holds.count;
    }
  }
  ~TransformList() {
    for (const auto& t : items)
      if (t) --t->job_holds.count;
  }
  TransformList(const TransformList&) = delete;
  TransformList& operator=(const TransformList&) = delete;
};

class JobState {
 public:
  JobState() = default;
  JobState(const JobState&) = delete;
  JobState& operator=(const JobState&) = delete;
  // Its task has ended by then: Finish waited for it, and a state never launched has none.
  ~JobState() { tbbdrv::DeleteGroup(group); }

  // Work (read by the worker; set before launch).
  std::shared_ptr<void> owner;
  void* job = nullptr;
  ChunkFn run = nullptr;
  TransformFn transformRun = nullptr;
  int length = 0;
  int batch = 1;
  // Transform jobs: the list and its grouping by root.
  std::shared_ptr<TransformList> list;
  std::shared_ptr<const RootGrouping> grouping;
  std::shared_ptr<JobState> dep;

  std::atomic<bool> done{false};
  // The job's own task (a wait on it helps with any work but ends with it).
  tbbdrv::Group* group = tbbdrv::NewGroup();
  std::mutex mutex;
  bool finishing = false;
  std::vector<std::shared_ptr<JobState>> continuations;
  int errors = 0;
  std::string firstError;

  // Main thread only.
  bool completed = false;
  std::vector<std::shared_ptr<ArrayBlock>> held;

  void RecordError(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    if (errors++ == 0) firstError = what;
  }
};

namespace {

class System {
 public:
  static System& Get() {
    static System* system = new System();  // lives for the process: workers may outlive statics
    return *system;
  }

  JobSystem::Settings settings;
  tbbdrv::Pool* pool = nullptr;
  std::function<void(int, int)> observer;
  std::mt19937_64 shuffle{1};
  std::vector<std::shared_ptr<JobState>> outstanding;
  size_t pruneAt = 64;
  // Unfinished transform jobs, in launch order: a fence looks for its transform in their lists
  // (a held transform's count says one of them holds it; completing it drops the count).
  std::vector<std::shared_ptr<JobState>> transformJobs;
  // Grouping by root, reused from launch to launch: an open-addressed table of roots (an entry
  // is current when its stamp is).
  std::vector<const void*> rootKey;
  std::vector<int> rootGroup;
  std::vector<uint32_t> rootStamp;
  uint32_t stamp = 0;
  std::vector<const void*> roots;
  std::vector<int> groupOf, cursor;

  System() { Rebuild(); }

  void Rebuild() {
    tbbdrv::DeletePool(pool);
    pool = tbbdrv::NewPool(settings.workers);
    shuffle.seed(settings.seed);
  }

  void Observe(int begin, int end) {
    if (observer) observer(begin, end);
  }

  // A chunk of steps (on a thread marked as running job steps).
  void RunChunk(JobState& s, int begin, int end) {
    Observe(begin, end);
    try {
      if (s.run) {
        s.run(s.job, begin, end);
      } else {
        const auto& items = s.list->items;
        const RootGrouping& g = *s.grouping;
        for (int k = g.start[static_cast<size_t>(begin)]; k < g.start[static_cast<size_t>(end)]; ++k) {
          const int index = g.order[static_cast<size_t>(k)];
          Transform* t = items[static_cast<size_t>(index)].get();
          if (!t || t->IsDestroyed()) continue;
          TransformAccess access(t);
          s.transformRun(s.job, index, access);
        }
      }
    } catch (const std::exception& e) {
      s.RecordError(e.what());
    } catch (...) {
      s.RecordError("unknown exception");
    }
  }

  int Range(const JobState& s) const { return s.run ? s.length : static_cast<int>(s.grouping->start.size()) - 1; }
  // The chunk length. Transform jobs hand out whole roots, a few dozen chunks in all.
  int Grain(const JobState& s) const { return s.run ? s.batch : std::max(1, Range(s) / 64); }
  // Indices per task. A task costs about a tenth of a microsecond, so small batches are handed
  // out a few chunks at a time (each still a chunk of its own), as long as every thread can
  // still get a few dozen tasks.
  int TaskGrain(const JobState& s) const {
    constexpr int kMinTaskIndices = 16, kTasksPerThread = 16;
    const int chunk = Grain(s);
    if (chunk >= kMinTaskIndices) return chunk;
    const int64_t enough = static_cast<int64_t>(kTasksPerThread) * std::max(1, tbbdrv::Concurrency(pool));
    int k = (kMinTaskIndices + chunk - 1) / chunk;
    while (k > 1 && Range(s) / (static_cast<int64_t>(k) * chunk) < enough) --k;
    return k * chunk;
  }

  // On a worker: the whole job, then its dependents.
  void Run(const std::shared_ptr<JobState>& s) {
    JOBS_ACQUIRE(s.get());
    if (s->dep) JOBS_ACQUIRE(s->dep.get());
    {
      InJobScope scope;
      JobState* raw = s.get();
      JOBS_RELEASE(raw);
      tbbdrv::ParallelFor(Range(*s), TaskGrain(*s), &System::Task, raw);
      JOBS_ACQUIRE(raw);
    }
    std::vector<std::shared_ptr<JobState>> next;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->finishing = true;
      next.swap(s->continuations);
    }
    JOBS_RELEASE(s.get());
    // Dependents are handed to the group before this job counts as done, so a wait that sees
    // it done also covers them.
    for (auto& c : next) Submit(c);
    s->done.store(true, std::memory_order_release);
  }

  // A TBB task: its range's chunks, one after another.
  static void Task(void* ctx, int begin, int end) {
    auto* s = static_cast<JobState*>(ctx);
    JOBS_ACQUIRE(s);
    System& sys = Get();
    InJobScope scope;
    const int chunk = sys.Grain(*s);
    for (int b = begin; b < end;) {
      const int e = end - b > chunk ? b + chunk : end;
      sys.RunChunk(*s, b, e);
      b = e;
    }
    JOBS_RELEASE(s);
  }

  static void RunTask(void* ctx) {
    auto* held = static_cast<std::shared_ptr<JobState>*>(ctx);
    JOBS_ACQUIRE(held);
    Get().Run(*held);
    delete held;
  }

  void Submit(const std::shared_ptr<JobState>& s) {
    auto* held = new std::shared_ptr<JobState>(s);
    JOBS_RELEASE(held);
    tbbdrv::Run(pool, s->group, &System::RunTask, held);
  }

  // Serial and shuffled modes: on the calling thread, now.
  void RunHere(JobState& s) {
    InJobScope scope;
    const int n = Range(s), grain = Grain(s);
    std::vector<std::pair<int, int>> chunks;
    for (int b = 0; b < n; b += grain) chunks.emplace_back(b, std::min(n, b + grain));
    if (settings.mode == JobMode::Shuffled) std::shuffle(chunks.begin(), chunks.end(), shuffle);
    for (auto [b, e] : chunks) RunChunk(s, b, e);
    s.done.store(true, std::memory_order_release);
  }

  JobHandle Launch(std::shared_ptr<JobState> s, const JobHandle& dependsOn) {
    if (auto d = dependsOn.state(); d && !d->completed) s->dep = d;
    for (auto& b : s->held) ++b->holds;
    if (s->list) transformJobs.push_back(s);
    Prune();
    outstanding.push_back(s);
    if (settings.mode != JobMode::Parallel) {
      RunHere(*s);
    } else {
      JOBS_RELEASE(s.get());
      bool queued = false;
      if (s->dep) {
        std::lock_guard<std::mutex> lock(s->dep->mutex);
        if (!s->dep->finishing) {
          s->dep->continuations.push_back(s);
          queued = true;
        }
      }
      if (!queued) Submit(s);
    }
    return JobHandle(std::move(s));
  }

  void Complete(const std::shared_ptr<JobState>& s) {
    if (!s || s->completed) return;
    if (!s->done.load(std::memory_order_acquire)) Wait(*s);
    std::shared_ptr<JobState> p = s;
    while (p && !p->completed) {
      JOBS_ACQUIRE(p.get());
      Finish(*p);
      auto next = std::move(p->dep);  // breaks the chain behind us
      p = std::move(next);
    }
  }

  // Helps with the work until the job's chain has ended: waits for the earliest unfinished job
  // of the chain (handed to the pool, or about to be once its dependency ends).
  void Wait(JobState& s) {
    while (!s.done.load(std::memory_order_acquire)) {
      JobState* w = &s;
      while (w->dep && !w->dep->done.load(std::memory_order_acquire)) w = w->dep.get();
      tbbdrv::WaitGroup(pool, w->group);
      if (!s.done.load(std::memory_order_acquire)) std::this_thread::yield();
    }
  }

  // Main thread: the job is over; release what it held and report its errors.
  void Finish(JobState& s) {
    if (s.completed) return;
    s.completed = true;
    // Done is set just before its task ends; the group may be deleted with the state after this.
    if (settings.mode == JobMode::Parallel) tbbdrv::WaitGroup(pool, s.group);
    for (auto& b : s.held) --b->holds;
    s.held.clear();
    if (s.list) {
      auto it = std::find_if(transformJobs.begin(), transformJobs.end(), [&](const auto& j) { return j.get() == &s; });
      if (it != transformJobs.end()) transformJobs.erase(it);
      s.grouping.reset();
      s.list.reset();
    }
    s.owner.reset();
    if (s.errors > 0) {
      std::string text = "job step failed: " + s.firstError;
      if (s.errors > 1) text += " (and " + std::to_string(s.errors - 1) + " more)";
      Log::Exception(text);
    }
  }

  void Prune() {
    if (outstanding.size() < pruneAt) return;
    outstanding.erase(std::remove_if(outstanding.begin(), outstanding.end(),
                                     [](const std::shared_ptr<JobState>& s) { return s->completed; }),
                      outstanding.end());
    pruneAt = std::max<size_t>(64, outstanding.size() * 2);
  }

  void CompleteAll() {
    auto all = outstanding;
    for (auto& s : all) Complete(s);
    outstanding.clear();
    pruneAt = 64;
  }

  void Fence(const Transform& t) {
    if (t_in_job || transformJobs.empty()) return;
    std::vector<std::shared_ptr<JobState>> holders;
    for (const auto& s : transformJobs) {
      const auto& items = s->list->items;
      if (std::any_of(items.begin(), items.end(), [&](const auto& p) { return p.get() == &t; })) holders.push_back(s);
    }
    for (auto& s : holders) Complete(s);
  }

  // The list's grouping by root: the one kept from the last launch when every root is the same,
  // else a new one (in place when no unfinished job still reads the old one). Null entries are
  // left out; destroyed transforms are skipped when the job runs.
  std::shared_ptr<const RootGrouping> GroupByRoot(TransformList& list) {
    const auto& items = list.items;
    const size_t n = items.size();
    roots.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // Transforms are scattered; asking a few ahead lets their cache misses overlap.
      if (i + 8 < n)
        if (const Transform* ahead = items[i + 8].get()) {
          const char* p = reinterpret_cast<const char*>(&ahead->job_holds);
          __builtin_prefetch(p);  // the parent link follows within the next line
          __builtin_prefetch(p + 56);
        }
      const Transform* t = items[i].get();
      // A transform without a live parent is its own root; asking for its parent takes no
      // reference count, unlike root().
      roots[i] = !t ? nullptr : t->parent().IsNull() ? t : t->root().raw();
    }
    if (list.grouping && list.roots == roots) return list.grouping;

    size_t size = 16;
    while (size < 2 * n) size *= 2;
    if (rootKey.size() < size) {
      rootKey.assign(size, nullptr);
      rootGroup.assign(size, 0);
      rootStamp.assign(size, 0);
      stamp = 0;
    }
    if (++stamp == 0) {  // wrapped: every old entry must read as stale
      std::fill(rootStamp.begin(), rootStamp.end(), 0u);
      stamp = 1;
    }
    const size_t mask = rootKey.size() - 1;
    groupOf.resize(n);
    int groups = 0;
    for (size_t k = 0; k < n; ++k) {
      const void* key = roots[k];
      if (!key) {
        groupOf[k] = -1;
        continue;
      }
      size_t h = static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
      while (rootStamp[h] == stamp && rootKey[h] != key) h = (h + 1) & mask;
      if (rootStamp[h] != stamp) {
        rootStamp[h] = stamp;
        rootKey[h] = key;
        rootGroup[h] = groups++;
      }
      groupOf[k] = rootGroup[h];
    }
    // An unfinished job may still read the old grouping; it keeps it.
    if (!list.grouping || list.grouping.use_count() > 1) list.grouping = std::make_shared<RootGrouping>();
    RootGrouping& g = *list.grouping;
    // A counting sort by group keeps list order inside each group.
    g.start.assign(static_cast<size_t>(groups) + 1, 0);
    for (size_t k = 0; k < n; ++k)
      if (groupOf[k] >= 0) ++g.start[static_cast<size_t>(groupOf[k]) + 1];
    for (int c = 0; c < groups; ++c) g.start[static_cast<size_t>(c) + 1] += g.start[static_cast<size_t>(c)];
    cursor.assign(g.start.begin(), g.start.end() - 1);
    g.order.resize(static_cast<size_t>(g.start.back()));
    for (size_t k = 0; k < n; ++k)
      if (groupOf[k] >= 0) g.order[static_cast<size_t>(cursor[static_cast<size_t>(groupOf[k])]++)] = static_cast<int>(k);
    list.roots.swap(roots);
    return list.grouping;
  }
};

}  // namespace

JobHandle Launch(std::shared_ptr<void> owner, void* job, ChunkFn run, int length, int batch, const JobHandle& dependsOn,
                 std::vector<std::shared_ptr<ArrayBlock>> held) {
  auto s = std::make_shared<JobState>();
  s->owner = std::move(owner);
  s->job = job;
  s->run = run;
  s->length = length;
  s->batch = batch;
  s->held = std::move(held);
  return System::Get().Launch(std::move(s), dependsOn);
}

JobHandle LaunchTransforms(std::shared_ptr<void> owner, void* job, TransformFn run, const TransformAccessList& list,
                           const JobHandle& dependsOn, std::vector<std::shared_ptr<ArrayBlock>> held) {
  static const bool hooked = (Transform::job_fence_hook = [](const Transform& t) { System::Get().Fence(t); }, true);
  (void)hooked;
  auto s = std::make_shared<JobState>();
  s->owner = std::move(owner);
  s->job = job;
  s->transformRun = run;
  s->held = std::move(held);
  auto& sys = System::Get();
  if (list.shared()) {
    s->list = list.shared();
  } else {
    static const auto empty = std::make_shared<TransformList>(std::vector<Ref<Transform>>());
    s->list = empty;
  }
  s->grouping = sys.GroupByRoot(*s->list);
  return sys.Launch(std::move(s), dependsOn);
}

}  // namespace detail

void JobHandle::Complete() { detail::System::Get().Complete(state_); }

bool JobHandle::IsCompleted() const { return !state_ || state_->done.load(std::memory_order_acquire); }

void JobSystem::Configure(Settings settings) {
  auto& sys = detail::System::Get();
  sys.CompleteAll();
  sys.settings = settings;
  sys.Rebuild();
}

JobSystem::Settings JobSystem::Current() { return detail::System::Get().settings; }

void JobSystem::CompleteAll() { detail::System::Get().CompleteAll(); }

void JobSystem::SetChunkObserver(std::function<void(int, int)> observer) {
  auto& sys = detail::System::Get();
  sys.CompleteAll();
  sys.observer = std::move(observer);
}

// ---- transform access lists ----

TransformAccessList::TransformAccessList(const std::vector<Ref<Transform>>& transforms)
    : data_(std::make_shared<detail::TransformList>(transforms)) {}

int TransformAccessList::length() const { return data_ ? static_cast<int>(data_->items.size()) : 0; }

const std::vector<std::shared_ptr<Transform>>& TransformAccessList::transforms() const {
  static const std::vector<std::shared_ptr<Transform>> empty;
  return data_ ? data_->items : empty;
}

}  // namespace engine::jobs
