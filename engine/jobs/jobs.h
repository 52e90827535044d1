#pragma once
// The job system: parallel-for jobs over fixed-length native arrays on worker threads.
//
//   NativeArray<T> a(n);                        // zero-filled; copies are views of one block
//   auto h = engine::jobs::Schedule(job, n, 128);        // job.Execute(i) for every i in [0, n)
//   auto h2 = engine::jobs::Schedule(other, n, 1, h);    // starts after `job` ended
//   h2.Complete();                              // waits for the chain; writes are then visible
//
// Schedule copies the job; arrays inside the copy are held by it until a Complete that covers
// it: on the main thread, writing to or disposing of a held array throws std::logic_error.
// Each index runs once, in chunks of consecutive indices no longer than the batch. A step that
// throws ends its chunk; Complete logs the error. Transform jobs (transform_access.h) run one
// root's transforms on one thread, in order.
//
// Test modes (`JobSystem::Configure`): the worker count, serial (in index order on the calling
// thread) and shuffled (chunks in a seeded random order on the calling thread).
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace engine::jobs {

namespace detail {
class JobState;

// A native array's storage, shared by its views.
class ArrayBlock {
 public:
  explicit ArrayBlock(size_t bytes) : data_(bytes ? new unsigned char[bytes]() : nullptr) {}
  unsigned char* data() const { return data_.get(); }
  bool disposed = false;
  int holds = 0;  // unfinished jobs holding it (main thread only)
  void Free() { data_.reset(); }

 private:
  std::unique_ptr<unsigned char[]> data_;
};

// True on a thread while it runs job steps (inline so that element checks stay call-free).
inline constinit thread_local bool t_in_job = false;
inline bool InJob() { return t_in_job; }
// The array copies made while a job is being copied at scheduling (null otherwise).
std::vector<std::shared_ptr<ArrayBlock>>* Capturing();
[[noreturn]] void ThrowHeld(const char* what);
[[noreturn]] void ThrowDisposed();
[[noreturn]] void ThrowIndex(int index, int length);
}  // namespace detail

template <class T>
class NativeArray {
  static_assert(std::is_trivially_copyable_v<T>, "native arrays hold trivially copyable records");

 public:
  NativeArray() = default;
  explicit NativeArray(int length) : length_(CheckedLength(length)) {
    block_ = std::make_shared<detail::ArrayBlock>(sizeof(T) * static_cast<size_t>(length));
    data_ = reinterpret_cast<T*>(block_->data());
  }
  NativeArray(const NativeArray& other) : block_(other.block_), data_(other.data_), length_(other.length_) { Capture(); }
  NativeArray& operator=(const NativeArray& other) {
    block_ = other.block_;
    data_ = other.data_;
    length_ = other.length_;
    job_length_ = 0;
    Capture();
    return *this;
  }
  NativeArray(NativeArray&&) noexcept = default;
  NativeArray& operator=(NativeArray&&) noexcept = default;

  bool IsCreated() const { return block_ && !block_->disposed; }
  int Length() const { return IsCreated() ? static_cast<int>(length_) : 0; }
  // Frees the storage of every view; a held array refuses.
  void Dispose() {
    if (!IsCreated()) return;
    if (!detail::InJob() && block_->holds > 0) detail::ThrowHeld("dispose");
    block_->disposed = true;
    block_->Free();
    block_.reset();
    data_ = nullptr;
    length_ = 0;
    job_length_ = 0;
  }

  // The block's bytes hold T objects (implicitly created; T is trivially copyable).
  T operator[](int index) const {
    const T* data = data_;
    if (Index(index) >= job_length_) [[unlikely]]
      CheckRead(index);
    return data[index];
  }
  void Set(int index, const T& value) {
    T* data = data_;
    if (Index(index) >= job_length_) [[unlikely]]
      CheckWrite(index);
    data[index] = value;
  }
  // Copies from a span of the same length (a main-thread write).
  void CopyFrom(const T* src, int count) {
    if (count != Length()) throw std::invalid_argument("native array copy with a different length");
    if (count == 0) return;
    if (!detail::InJob() && block_->holds > 0) detail::ThrowHeld("write");
    std::memcpy(data_, src, sizeof(T) * static_cast<size_t>(count));
  }
  // Copies `count` records to [start, start + count) (a main-thread write).
  void CopyFrom(int start, const T* src, int count) {
    CheckCreated();
    if (start < 0 || count < 0 || static_cast<size_t>(start) + static_cast<size_t>(count) > length_)
      throw std::out_of_range("native array copy outside [0, " + std::to_string(length_) + ")");
    if (count == 0) return;
    if (!detail::InJob() && block_->holds > 0) detail::ThrowHeld("write");
    std::memcpy(data_ + start, src, sizeof(T) * static_cast<size_t>(count));
  }
  // The whole array for reading (checked once; a view into the block).
  std::span<const T> AsReadOnlySpan() const {
    if (!IsCreated()) detail::ThrowDisposed();
    return std::span<const T>(data_, length_);
  }
  // The whole array for writing, checked once (a scheduled job's own view, or a main-thread view
  // no unfinished job holds).
  std::span<T> AsSpan() {
    CheckCreated();
    if (job_length_ == 0 && !detail::InJob() && block_->holds > 0) detail::ThrowHeld("write");
    return std::span<T>(data_, length_);
  }
  void CopyTo(T* dst) const {
    if (Length() > 0) std::memcpy(dst, data_, sizeof(T) * length_);
  }

  const std::shared_ptr<detail::ArrayBlock>& block() const { return block_; }

 private:
  static size_t CheckedLength(int length) {
    if (length < 0) throw std::invalid_argument("native array length must not be negative");
    return static_cast<size_t>(length);
  }
  // Element access: a job's own view whose index is in range needs one compare (its block is
  // held, so neither disposed nor written by the main thread, while the job runs); anything
  // else takes the full checks. They are inline loads, compares and non-returning throws only,
  // no call that could write memory, and the fields are read first: in a step's loop the
  // compiler keeps them in registers (they are pointers and size_t, so a store of an int or
  // float element cannot alias them).
  static size_t Index(int index) {
    // A negative index converts to at least 2^31, above any length.
    return static_cast<size_t>(static_cast<unsigned>(index));
  }
  [[gnu::always_inline]] void CheckCreated() const {
    if (!block_ || block_->disposed) [[unlikely]]
      detail::ThrowDisposed();
  }
  [[gnu::always_inline]] void CheckIndex(int index) const {
    if (Index(index) >= length_) [[unlikely]]
      detail::ThrowIndex(index, static_cast<int>(length_));
  }
  [[gnu::always_inline]] void CheckRead(int index) const {
    CheckCreated();
    CheckIndex(index);
  }
  [[gnu::always_inline]] void CheckWrite(int index) const {
    CheckCreated();
    if (!detail::InJob() && block_->holds > 0) detail::ThrowHeld("write");
    CheckIndex(index);
  }
  void Capture() {
    if (block_)
      if (auto* list = detail::Capturing()) {
        list->push_back(block_);
        job_length_ = length_;
      }
  }

  std::shared_ptr<detail::ArrayBlock> block_;
  T* data_ = nullptr;
  size_t length_ = 0;
  // In the copy inside a scheduled job (used by that job only): the length, else 0.
  size_t job_length_ = 0;
};

class JobHandle {
 public:
  JobHandle() = default;
  // Waits for this job and everything it depends on, helping with the work; their writes are
  // visible afterwards. Returns at once when already complete (or for a default handle).
  void Complete();
  // The work has ended (Complete may still be needed to release the arrays).
  bool IsCompleted() const;
  bool IsNull() const { return !state_; }

  explicit JobHandle(std::shared_ptr<detail::JobState> s) : state_(std::move(s)) {}
  const std::shared_ptr<detail::JobState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::JobState> state_;
};

enum class JobMode { Parallel, Serial, Shuffled };

class JobSystem {
 public:
  struct Settings {
    JobMode mode = JobMode::Parallel;
    int workers = 0;  // threads taking part, the caller included; 0: one per hardware thread
    uint64_t seed = 1;  // chunk order in Shuffled mode
  };
  // Completes every outstanding job first.
  static void Configure(Settings settings);
  static Settings Current();
  // Completes every outstanding job.
  static void CompleteAll();
  // Called with every chunk [begin, end) before it runs (from the thread that runs it).
  static void SetChunkObserver(std::function<void(int begin, int end)> observer);
};

namespace detail {
using ChunkFn = void (*)(void* job, int begin, int end);

// Starts a parallel-for over [0, length) in chunks of at most `batch`; `job` is owned by the
// state through `owner`.
JobHandle Launch(std::shared_ptr<void> owner, void* job, ChunkFn run, int length, int batch, const JobHandle& dependsOn,
                 std::vector<std::shared_ptr<ArrayBlock>> held);

// Copies a job with its arrays captured.
template <class Job>
std::shared_ptr<Job> CaptureCopy(const Job& job, std::vector<std::shared_ptr<ArrayBlock>>& held);
void BeginCapture(std::vector<std::shared_ptr<ArrayBlock>>* list);
void EndCapture();

template <class Job>
std::shared_ptr<Job> CaptureCopy(const Job& job, std::vector<std::shared_ptr<ArrayBlock>>& held) {
  BeginCapture(&held);
  struct End {
    ~End() { EndCapture(); }
  } end;
  return std::make_shared<Job>(job);
}
}  // namespace detail

namespace detail {
// A chunk of a job's steps. Its loop starts on a 32-byte boundary: where a short step loop
// happens to fall can otherwise change its speed by a fifth from one build to the next. It runs
// four steps per round, so a short step pays one taken loop branch per four steps.
template <class Job>
[[gnu::optimize("align-loops=32")]] void RunSteps(void* job, int begin, int end) {
  auto& self = *static_cast<Job*>(job);
#pragma GCC unroll 4
  for (int i = begin; i < end; ++i) self.Execute(i);
}
}  // namespace detail

template <class Job>
JobHandle Schedule(const Job& job, int length, int batch, const JobHandle& dependsOn = {}) {
  static_assert(std::is_copy_constructible_v<Job>, "jobs are copied when scheduled");
  if (batch < 1) throw std::invalid_argument("a job's batch must be at least 1");
  if (length < 0) throw std::invalid_argument("a job's length must not be negative");
  std::vector<std::shared_ptr<detail::ArrayBlock>> held;
  auto copy = detail::CaptureCopy(job, held);
  detail::ChunkFn run = &detail::RunSteps<Job>;
  void* raw = copy.get();
  return detail::Launch(std::move(copy), raw, run, length, batch, dependsOn, std::move(held));
}

}  // namespace engine::jobs
