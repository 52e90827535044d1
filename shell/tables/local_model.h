#pragma once
// Tables of records keyed by a field: `LocalModel<T, Key>` reads "ExcelData/" + `Filename` into
// a record list, a key map (enumerated in first-insertion order) and a key list.
//
// A base constructor cannot reach the concrete table's `Filename` and `GetBeanKey`, so tables
// are made by `LocalModel<T, Key>::Create<C>(...)`: construct, then `Initialise(false)`.
// `SingleLocalModel::Ins` does that.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/math.h"
#include "engine/object.h"
#include "shell/tables/local_bean.h"

namespace TableTool {

// Key equality and hash of the runtime: floats compare NaN equal to NaN and +0 equal to -0.
template <class K>
struct KeyTraits {
  static bool Equal(const K& a, const K& b) { return a == b; }
  static size_t Hash(const K& k) {
    if constexpr (std::is_enum_v<K>) return std::hash<std::underlying_type_t<K>>{}(static_cast<std::underlying_type_t<K>>(k));
    else return std::hash<K>{}(k);
  }
};
template <>
struct KeyTraits<float> {
  static bool Equal(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
  static size_t Hash(float f) {
    if (std::isnan(f)) return 0x7fc00000u;
    if (f == 0) return 0;
    return std::hash<float>{}(f);
  }
};
template <class V, size_t N>
struct VectorKeyTraits {
  static std::array<float, N> Parts(const V& v) {
    if constexpr (N == 2) return {v.x, v.y};
    else if constexpr (N == 3) return {v.x, v.y, v.z};
    else return {v.x, v.y, v.z, v.w};
  }
  static bool Equal(const V& a, const V& b) {
    const auto pa = Parts(a), pb = Parts(b);
    for (size_t i = 0; i < N; ++i)
      if (!KeyTraits<float>::Equal(pa[i], pb[i])) return false;
    return true;
  }
  static size_t Hash(const V& v) {
    size_t h = 0;
    for (float f : Parts(v)) h = h * 31 + KeyTraits<float>::Hash(f);
    return h;
  }
};
template <>
struct KeyTraits<engine::Vector2> : VectorKeyTraits<engine::Vector2, 2> {};
template <>
struct KeyTraits<engine::Vector3> : VectorKeyTraits<engine::Vector3, 3> {};
template <>
struct KeyTraits<engine::Vector4> : VectorKeyTraits<engine::Vector4, 4> {};

// Key -> value, enumerated in the order keys were first added; replacing keeps the position.
// Open addressing over an index of the entry list, so adding a key allocates nothing per key.
template <class K, class V>
class BeanMap {
 public:
  using value_type = std::pair<K, V>;
  size_t Count() const { return entries_.size(); }
  bool ContainsKey(const K& key) const { return Slot(key) != nullptr && *Slot(key) != 0; }
  const V* Find(const K& key) const {
    const uint32_t* slot = Slot(key);
    return slot && *slot ? &entries_[*slot - 1].second : nullptr;
  }
  void Set(const K& key, const V& value) { Put(key, value); }
  void Set(const K& key, V&& value) { Put(key, std::move(value)); }
  void Clear() {
    entries_.clear();
    slots_.clear();
  }
  // Sets keys[i] to values[i] in order, as that many `Set` calls would, with the slots of the
  // keys a few places on asked for ahead: a large run then waits far less on the cache.
  void SetRun(std::span<const K> keys, std::span<const V> values) {
    SetRunOf(keys.first(std::min(keys.size(), values.size())), [&](size_t i) -> const V& { return values[i]; });
  }
  // The same with the values made by `valueAt(i)`.
  template <class F>
  void SetRunOf(std::span<const K> keys, F&& valueAt) {
    const size_t n = keys.size();
    Reserve(entries_.size() + n);
    constexpr size_t kAhead = 64;
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < std::min(kAhead, n); ++i) __builtin_prefetch(&slots_[Mix(KeyTraits<K>::Hash(keys[i])) & mask]);
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&slots_[Mix(KeyTraits<K>::Hash(keys[i + kAhead])) & mask]);
      Insert(keys[i], valueAt(i));
    }
  }
  void Reserve(size_t n) {
    entries_.reserve(n);
    if (const size_t want = SlotsFor(n); want > slots_.size()) Rehash(want);
  }
  // Takes the memory `Reserve(n)` needs without writing to it: a `Reserve(n)` that follows
  // (perhaps on another thread) allocates nothing.
  void ReserveMemory(size_t n) {
    entries_.reserve(n);
    slots_.reserve(SlotsFor(n));
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  // The value set to the key, as a place that may be changed in place; null when absent.
  V* FindValue(const K& key) {
    const uint32_t* slot = Slot(key);
    return slot && *slot ? &entries_[*slot - 1].second : nullptr;
  }
  std::span<const value_type> Entries() const { return entries_; }

 private:
  template <class, class>
  friend class RecordMap;
  // The entries with their values open to change (their keys must stay).
  std::span<value_type> Entries() { return entries_; }

  template <class U>
  void Put(const K& key, U&& value) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
    Insert(key, std::forward<U>(value));
  }
  // Put with room for one more entry.
  template <class U>
  void Insert(const K& key, U&& value) {
    uint32_t* slot = const_cast<uint32_t*>(Slot(key));
    if (*slot) {
      entries_[*slot - 1].second = std::forward<U>(value);
      return;
    }
    entries_.emplace_back(key, std::forward<U>(value));
    *slot = static_cast<uint32_t>(entries_.size());
  }
  // The slot holding the key, or the empty slot where it would go; null while there are none.
  const uint32_t* Slot(const K& key) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    size_t i = Mix(KeyTraits<K>::Hash(key)) & mask;
    while (slots_[i] && !KeyTraits<K>::Equal(entries_[slots_[i] - 1].first, key)) i = (i + 1) & mask;
    return &slots_[i];
  }
  static size_t SlotsFor(size_t n) {
    size_t want = 16;
    while (want < n * 2) want *= 2;
    return want;
  }
  static size_t Mix(size_t h) { return static_cast<size_t>((static_cast<uint64_t>(h) * 0x9E3779B97F4A7C15ull) >> 17); }
  void Rehash(size_t size) {
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
      size_t i = Mix(KeyTraits<K>::Hash(entries_[e].first)) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = static_cast<uint32_t>(e + 1);
    }
  }

  std::vector<value_type> entries_;
  std::vector<uint32_t> slots_;  // 0: empty, else entry index + 1
};

// A table's map: key -> record, enumerated in the order keys were first added. A record of the
// table's list is mapped by its place in the list, so that it has one owner (the list) and not
// two; a record set from elsewhere is held by the map itself. Places last only while the table
// alone changes its list: it turns them into held records before it empties the list, and for
// good once it hands the list out for change (`HoldAll`), so a place always names the record it
// was set to.
template <class K, class T>
class RecordMap {
 public:
  using BeanPtr = std::shared_ptr<T>;
  using value_type = std::pair<const K&, const BeanPtr&>;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RecordMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    iterator() = default;
    reference operator*() const {
      at_.emplace(entry_->first, map_->Resolve(entry_->second));
      return *at_;
    }
    pointer operator->() const { return &**this; }
    iterator& operator++() {
      ++entry_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++entry_;
      return was;
    }
    bool operator==(const iterator& other) const { return entry_ == other.entry_; }

   private:
    friend class RecordMap;
    iterator(const RecordMap* map, const std::pair<K, uint32_t>* entry) : map_(map), entry_(entry) {}
    const RecordMap* map_ = nullptr;
    const std::pair<K, uint32_t>* entry_ = nullptr;
    mutable std::optional<value_type> at_;  // the entry last shown
  };

  explicit RecordMap(const std::vector<BeanPtr>& list) : list_(list) {}
  RecordMap(const RecordMap&) = delete;
  RecordMap& operator=(const RecordMap&) = delete;

  size_t Count() const { return places_.Count(); }
  bool ContainsKey(const K& key) const { return places_.ContainsKey(key); }
  // The record set to the key, null when absent.
  const BeanPtr* Find(const K& key) const {
    const uint32_t* place = places_.Find(key);
    return place ? &Resolve(*place) : nullptr;
  }
  void Set(const K& key, BeanPtr value) {
    if (uint32_t* place = places_.FindValue(key); place && (*place & kHeld)) {
      held_[*place & ~kHeld] = std::move(value);
      return;
    }
    if (held_.size() >= kHeld) throw std::length_error("too many records set into a table's map");
    held_.push_back(std::move(value));
    try {
      places_.Set(key, kHeld | static_cast<uint32_t>(held_.size() - 1));
    } catch (...) {
      held_.pop_back();
      throw;
    }
  }
  void Clear() {
    places_.Clear();
    held_.clear();
  }
  void Reserve(size_t n) { places_.Reserve(n); }
  iterator begin() const { return iterator(this, places_.Entries().data()); }
  iterator end() const { return iterator(this, places_.Entries().data() + places_.Count()); }

 private:
  template <class, class>
  friend class LocalModel;
  static constexpr uint32_t kHeld = 0x80000000u;  // set: a place in held_, else one in the list

  const BeanPtr& Resolve(uint32_t place) const { return place & kHeld ? held_[place & ~kHeld] : list_[place]; }
  // True when the map has no entry and names places in the list as it fills (so that places
  // made elsewhere may be taken).
  bool TakesPlaces() const { return places_.Count() == 0 && held_.empty() && !hold_all_; }
  // The entries of `places`: keys -> places in the list.
  void TakePlaces(BeanMap<K, uint32_t>&& places) noexcept { places_ = std::move(places); }
  // Sets keys[i] to the list's record first + i, in order (keys past the list's end are left).
  void SetList(std::span<const K> keys, size_t first) {
    keys = keys.first(std::min(keys.size(), list_.size() - std::min(first, list_.size())));
    if (hold_all_) {
      Reserve(places_.Count() + keys.size());
      for (size_t i = 0; i < keys.size(); ++i) Set(keys[i], list_[first + i]);
      return;
    }
    places_.SetRunOf(keys, [first](size_t i) { return static_cast<uint32_t>(first + i); });
  }
  // From now on every record is held by the map too: the list may change under it.
  void HoldAll() {
    HoldListRecords();
    hold_all_ = true;
  }
  // Holds the records the map names by their place in the list, before the list changes.
  void HoldListRecords() {
    if (places_.Count() == held_.size()) return;  // none in the list
    held_.reserve(places_.Count());
    for (auto& [key, place] : places_.Entries()) {
      if (place & kHeld) continue;
      held_.push_back(list_[place]);
      place = kHeld | static_cast<uint32_t>(held_.size() - 1);
    }
  }

  const std::vector<BeanPtr>& list_;
  BeanMap<K, uint32_t> places_;
  std::vector<BeanPtr> held_;
  bool hold_all_ = false;  // no place in the list is set any more
};

namespace detail {
using Loader = std::function<engine::Ref<engine::TextAsset>(const std::string&)>;
// Clears the table's preference entry and fetches its file (through `loader` or the resource
// manager); the bytes are pinned in `holder`. Null when the asset is missing.
const std::vector<uint8_t>* FetchTable(const std::string& filename, const std::string& path, const Loader& loader,
                                       std::shared_ptr<engine::TextAsset>& holder);
// The records of one load, made in place in one allocation that they share and destroyed with
// it (the records are of type T exactly, so no virtual call is needed for that).
template <class T>
class RecordBlock {
 public:
  explicit RecordBlock(size_t capacity) : data_(Allocate(capacity)), capacity_(capacity) {}
  ~RecordBlock() {
    // The records of a large block are no longer in the cache: ask for them well ahead.
    for (size_t i = 0; i < size_; ++i) {
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(data_ + i) + kDropAheadBytes), 1);
      data_[i].T::~T();
    }
    ::operator delete(data_, kAlign);
  }
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;
  bool Full() const { return size_ == capacity_; }
  size_t Capacity() const { return capacity_; }
  // A new value-initialised record at the end (the block must not be full).
  T* Add() {
    // Ask for the line a few records on for writing (an address past the end is ignored).
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(data_ + size_) + kAheadBytes), 1);
    T* record = ::new (static_cast<void*>(data_ + size_)) T();
    ++size_;
    return record;
  }
  T* At(size_t i) const { return data_ + i; }

 private:
  // Records start on a cache line (a record that fits one stays in one).
  static constexpr std::align_val_t kAlign{std::max<size_t>(64, alignof(T))};
  static constexpr uintptr_t kAheadBytes = 512;
  static constexpr uintptr_t kDropAheadBytes = 1024;
  static T* Allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T), kAlign));
  }

  T* data_;
  size_t capacity_;
  size_t size_ = 0;
};
// Makes records in blocks and puts shared pointers to them, which keep their block alive, into a
// list. A block is owned through kOwners handles taken in turn, so that neighbouring records
// count on different counters: copying or dropping the pointers of many records one after
// another then does not wait on one counter each time. The pointers are made after the records
// are read (`Flush`), not between the reads: a count change waits for every write before it.
template <class T>
class RecordMaker {
 public:
  static constexpr size_t kOwners = 16;
  using Owners = std::array<std::shared_ptr<std::shared_ptr<RecordBlock<T>>>, kOwners>;
  explicit RecordMaker(std::vector<std::shared_ptr<T>>& list) : list_(list) {}
  RecordMaker(const RecordMaker&) = delete;
  RecordMaker& operator=(const RecordMaker&) = delete;
  // Makes the first block now, of `want` records (or of at most `fallback`); true when it holds
  // `want`, so that records up to that many are all made in it.
  bool Begin(size_t want, size_t fallback) {
    if (!block_) NewBlock(want, fallback);
    return block_->Capacity() >= want;
  }
  // A new value-initialised record, in a new block of `want()` records (or of at most `fallback`
  // when that much cannot be had) when the last block is full; `want` is called only then.
  template <class Want>
  T* Make(Want&& want, size_t fallback) {
    if (!block_ || block_->Full()) [[unlikely]] {
      const size_t records = want();
      Flush();
      NewBlock(records, fallback);
    }
    return block_->Add();
  }
  // The record made last goes into the list at the next `Flush`.
  void Keep() { ++kept_; }
  // Records kept and not yet in the list.
  size_t Unlisted() const { return kept_ - listed_; }
  // Puts the kept records into the list, in the order they were made.
  void Flush() {
    if (listed_ == kept_) return;
    Append(list_, owners_, block_->At(0), listed_, kept_);
    listed_ = kept_;
  }
  // The first `n` records kept were put into the list elsewhere (with `Append`).
  void Listed(size_t n) { listed_ = n; }
  const Owners& owners() const { return owners_; }
  const RecordBlock<T>* block() const { return block_; }
  // Appends pointers to the records [from, to) of the block that starts at `records`, owned
  // through `owners`.
  static void Append(std::vector<std::shared_ptr<T>>& list, const Owners& owners, T* records, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) list.emplace_back(owners[i % kOwners], records + i);
  }

 private:
  void NewBlock(size_t want, size_t fallback) {
    std::shared_ptr<RecordBlock<T>> block;
    try {
      block = std::make_shared<RecordBlock<T>>(want);
    } catch (const std::bad_alloc&) {  // bad_array_new_length too
      block = std::make_shared<RecordBlock<T>>(std::min(want, fallback));
    }
    for (auto& owner : owners_) owner = std::make_shared<std::shared_ptr<RecordBlock<T>>>(block);
    block_ = block.get();
    kept_ = listed_ = 0;
  }

  std::vector<std::shared_ptr<T>>& list_;
  RecordBlock<T>* block_ = nullptr;  // alive while owners_ hold it
  Owners owners_;
  size_t kept_ = 0, listed_ = 0;  // records of the block kept, and put into the list
};

// The thread that makes large tables' lists and maps, kept from the first such load on: starting
// a thread costs the reader more than a tenth of a millisecond, and waiting for one to end again
// tens of microseconds. It takes one load at a time.
class FillThread {
 public:
  // Runs `run(job.get())` on the thread; false when it is busy with another load or could not be
  // started. The thread lets go of `job` before it takes the next.
  static bool Post(std::shared_ptr<void> job, void (*run)(void*)) noexcept;
};

// Makes a large table's list and map on a second thread while the records are read (in one
// block): the reader hands over each batch of records read and keyed, and when it is done takes
// the two as far as they got and makes the rest itself. Only our own code runs there (pointer
// making, key hashing and comparing); the records' readers and `GetBeanKey` stay on the reading
// thread. Should the thread do nothing (none could be started, or memory ran out there), it gives
// back nothing and the reader does it all.
//
// What the two share lives in a shared `Handover` that the fill thread holds until it is done
// with it; the thread touches neither the records, the maker nor the key list once it has said it
// ended, and the reader waits for that, not for the thread.
template <class T, class K>
class ListAndMapFill {
 public:
  static constexpr size_t kMinRecords = 16384;
  static constexpr size_t kBatch = 2048;

  // Over the records of `maker`'s block, at most `capacity`, keyed in `keys`, which must not
  // move before `Finish`. The memory is taken here, on the reading thread (memory taken on the
  // second one would come from an allocator arena of its own, given back and taken anew at
  // every load), and first written there (so that its lines are in that thread's cache).
  ListAndMapFill(const RecordMaker<T>& maker, const K* keys, size_t capacity)
      : handover_(std::make_shared<Handover>(maker.owners(), maker.block()->At(0), keys, capacity)) {
    handover_->list.reserve(capacity);
    handover_->places.ReserveMemory(capacity);
  }
  ListAndMapFill(const ListAndMapFill&) = delete;
  ListAndMapFill& operator=(const ListAndMapFill&) = delete;
  ~ListAndMapFill() { Finish(); }

  // False when the fill thread is busy with another table or could not be started.
  bool Start() noexcept {
    running_ = FillThread::Post(handover_, [](void* handover) { static_cast<Handover*>(handover)->Run(); });
    return running_;
  }
  // The records [0, n) are read and keyed.
  void Hand(size_t n) {
    handover_->handed.store(static_cast<uint32_t>(n), std::memory_order_release);
    handover_->handed.notify_one();
  }
  // Ends the thread's work after the batch it is on; the records done are then in `list` and
  // `places`, and their count returned.
  size_t Finish() noexcept {
    if (!running_) return done_;
    running_ = false;
    Handover& h = *handover_;
    h.handed.fetch_or(kNoMore, std::memory_order_release);
    h.handed.notify_one();
    // The thread is awake and at most a batch from the end: look for a while before sleeping.
    for (int spin = 0; spin < kSpins && !h.ended.load(std::memory_order_acquire); ++spin) Pause();
    h.ended.wait(false, std::memory_order_acquire);
    list = std::move(h.list);
    places = std::move(h.places);
    done_ = h.done;
    // The block's fate stays with the reading thread: the thread may let go of the handover last.
    h.owners = {};
    return done_;
  }

  std::vector<std::shared_ptr<T>> list;  // pointers to the first `Finish()` records
  BeanMap<K, uint32_t> places;           // their keys -> places in the list

 private:
  static constexpr uint32_t kNoMore = 0x80000000u;  // table counts are below 2^31
  static constexpr int kSpins = 4096;                 // some tens of microseconds of pauses
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  struct Handover {
    Handover(const typename RecordMaker<T>::Owners& o, T* r, const K* k, size_t c) : owners(o), records(r), keys(k), capacity(c) {}

    // Works on copies of its own, on its stack: the reading thread writes next to the fill.
    void Run() noexcept {
      std::vector<std::shared_ptr<T>> made = std::move(list);
      BeanMap<K, uint32_t> mapped = std::move(places);
      size_t upto = 0;
      try {
        Fill(made, mapped, upto);
      } catch (...) {  // only a key's copy can fail here; the reader then makes it all
        made.clear();
        mapped.Clear();
        upto = 0;
      }
      list = std::move(made);
      places = std::move(mapped);
      done = upto;
      ended.store(true, std::memory_order_release);
      ended.notify_one();
    }
    // A batch at a time, so that once the reader is done it waits for one batch at most and
    // makes the rest itself. The owners' copies are gone when this returns.
    void Fill(std::vector<std::shared_ptr<T>>& made, BeanMap<K, uint32_t>& mapped, size_t& done) {
      const typename RecordMaker<T>::Owners mine = owners;
      mapped.Reserve(capacity);  // within the memory taken: allocates nothing
      for (;;) {
        const uint32_t now = handed.load(std::memory_order_acquire);
        if (now & kNoMore) break;
        if (now == done) {
          // The next batch is some tens of microseconds away: look again for a while before
          // sleeping, as a wake-up takes about as long.
          for (int spin = 0; spin < kSpins && handed.load(std::memory_order_relaxed) == now; ++spin) Pause();
          if (handed.load(std::memory_order_relaxed) == now) handed.wait(now, std::memory_order_acquire);
          continue;
        }
        const size_t upto = std::min<size_t>(now, done + kBatch);
        RecordMaker<T>::Append(made, mine, records, done, upto);
        mapped.SetRunOf(std::span<const K>(keys + done, upto - done), [done](size_t i) { return static_cast<uint32_t>(done + i); });
        done = upto;
      }
    }

    // What the thread starts from: copies of the maker's owners and the block's start, as it
    // must read neither the maker nor the block, whose lines the reading thread writes.
    typename RecordMaker<T>::Owners owners;  // emptied by the reader once the thread ended
    T* const records;
    const K* const keys;
    const size_t capacity;
    std::vector<std::shared_ptr<T>> list;  // the memory taken, then the thread's result
    BeanMap<K, uint32_t> places;
    size_t done = 0;
    // On lines of their own, apart from what the thread reads.
    alignas(64) std::atomic<uint32_t> handed{0};  // records handed over, with kNoMore once none follow
    alignas(64) std::atomic<bool> ended{false};   // the thread's result is in place
  };

  std::shared_ptr<Handover> handover_;
  bool running_ = false;
  size_t done_ = 0;
};
// The table's error line.
void ReportLoadError(const std::string& filename, const std::string& what, int index, int count, size_t bytes);
int32_t BigEndianCount(std::span<const uint8_t> raws);
}  // namespace detail

template <class T, class Key>
class LocalModel {
  static_assert(std::is_base_of_v<LocalBean, T>, "records derive from LocalBean");

 public:
  using FuncLoadType = detail::Loader;
  using BeanPtr = std::shared_ptr<T>;

  virtual ~LocalModel() = default;
  LocalModel(const LocalModel&) = delete;
  LocalModel& operator=(const LocalModel&) = delete;

  // Makes a C with `args` and loads it unless it was made by the file-name constructor.
  template <class C, class... Args>
  static std::shared_ptr<C> Create(Args&&... args) {
    static_assert(std::is_base_of_v<LocalModel, C>);
    auto table = std::make_shared<C>(std::forward<Args>(args)...);
    LocalModel& base = *table;
    base.arrange_while_reading_ = KeepsTheBaseArrangement<C>();
    if (base.load_on_create_) base.Initialise(false);
    return table;
  }

  FuncLoadType FuncLoad;

  // The live collections. Reading the list costs nothing; the first time it is handed out for
  // change, the map takes a pointer of its own to each record (as a map of records would have
  // had all along), so changing the list never changes what the map holds.
  const std::vector<BeanPtr>& GetAllBeans() const { return beans_; }
  std::vector<BeanPtr>& GetAllBeans() {
    _BeanMap.HoldAll();
    return beans_;
  }
  const RecordMap<Key, T>& GetBeanDic() const { return _BeanMap; }
  RecordMap<Key, T>& GetBeanDic() { return _BeanMap; }
  const std::vector<Key>& GetBeanKeyList() const { return _BeanKeyList; }
  std::vector<Key>& GetBeanKeyList() { return _BeanKeyList; }
  BeanPtr GetBeanById(const Key& key) const {
    const BeanPtr* bean = _BeanMap.Find(key);
    return bean ? *bean : nullptr;
  }
  void DoNothing() {}

  virtual std::string Filename() const = 0;
  virtual Key GetBeanKey(const T& bean) const = 0;
  virtual void ArrangeBeans() {
    // Keys first (records fetched a few ahead), then the map in one run (its slots fetched a few
    // keys ahead): that hides most of the cache misses of a large table.
    const size_t first = _BeanKeyList.size();
    const size_t n = _BeanList.size();
    constexpr size_t kAhead = 128;
    try {
      for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(_BeanList[i + kAhead].get());
        _BeanKeyList.push_back(GetBeanKey(*_BeanList[i]));
      }
    } catch (...) {  // the map gets the records whose keys were made, as a plain walk would
      _BeanMap.SetList(std::span<const Key>(_BeanKeyList).subspan(first), 0);
      throw;
    }
    _BeanMap.SetList(std::span<const Key>(_BeanKeyList).subspan(first), 0);
  }
  virtual std::string FileDir() const { return "ExcelData/"; }

 protected:
  // Loads with `loader` (when set) on `Create`.
  explicit LocalModel(FuncLoadType loader) : FuncLoad(std::move(loader)), load_on_create_(true) {}
  // Loads with the resource manager on `Create`.
  LocalModel() : load_on_create_(true) {}
  // Empty collections; loads nothing (`file` is not used).
  explicit LocalModel(const std::string& file) : load_on_create_(false) { (void)file; }

  // Loads again from scratch: record list, map and key list are emptied first.
  //
  // A table made by `Create` whose class keeps the base `ArrangeBeans` has each record's key made
  // right after the record is read, while it is still in the cache, instead of in a second pass
  // over the records, and the map filled from the keys after the reading. The result is the
  // same, as `GetBeanKey` reads only the record: a key that fails is held back until the reading
  // is over and thrown where the second pass would have thrown it, the keys and map entries of
  // the records before it in place.
  void Initialise(bool editor) {
    _BeanMap.Clear();
    _BeanKeyList.clear();
    if (!arrange_while_reading_) {
      ReadFromFile(editor);
      ArrangeBeans();
      return;
    }
    std::exception_ptr keyError;
    try {
      Load<true>(&keyError);
    } catch (...) {  // a failure the load does not catch leaves no keys, as the second pass never runs
      _BeanMap.Clear();
      _BeanKeyList.clear();
      throw;
    }
    if (keyError) std::rethrow_exception(keyError);
  }

  bool ReadFromFile(bool editor) {
    (void)editor;
    return Load<false>(nullptr);
  }

  std::string FullPath() const { return FileDir() + Filename(); }
  BeanPtr CreateBean() const { return std::make_shared<T>(); }
  int GetBeanCount(std::span<const uint8_t> raws) const { return detail::BigEndianCount(raws); }

  static constexpr size_t kBlockRecords = 1024;

 private:
  std::vector<BeanPtr> beans_;

 protected:
  // The list to read; it is changed through `GetAllBeans()`, which tells the map.
  const std::vector<BeanPtr>& _BeanList = beans_;
  RecordMap<Key, T> _BeanMap{beans_};
  std::vector<Key> _BeanKeyList;

 private:
  // True when C keeps the base `ArrangeBeans` (an override, or one out of reach, says no).
  template <class C>
  static constexpr bool KeepsTheBaseArrangement() {
    if constexpr (requires { &C::ArrangeBeans; }) return std::is_same_v<decltype(&C::ArrangeBeans), void (LocalModel::*)()>;
    else return false;
  }

  // The load; with kArrange also each record's key as it is read (none after the first that
  // fails, which is held in `keyError`) and the map entries of the keys made, after the reading.
  // With kArrange a large table's list and map are made on a second thread as it is read.
  template <bool kArrange>
  bool Load(std::exception_ptr* keyError) {
    const std::string name = Filename();
    int index = 0, count = 0;
    size_t bytes = 0;
    bool loaded = false;
    detail::RecordMaker<T> maker(beans_);
    std::optional<detail::ListAndMapFill<T, Key>> fill;
    size_t mapped = 0;  // keys the map got from the fill
    // Takes what the fill made; the rest is made here.
    auto takeFill = [&]() noexcept {
      if (!fill) return;
      if (const size_t n = fill->Finish()) {
        beans_ = std::move(fill->list);
        maker.Listed(n);
        _BeanMap.TakePlaces(std::move(fill->places));
        mapped = n;
      }
      fill.reset();
    };
    try {
      _BeanMap.HoldListRecords();
      beans_.clear();
      std::shared_ptr<engine::TextAsset> holder;
      const std::vector<uint8_t>* file = detail::FetchTable(name, FullPath(), FuncLoad, holder);
      if (!file) throw TableError("the table file " + FullPath() + " was not found");
      if (file->size() < 4) return false;
      std::span<const uint8_t> raws(*file);
      bytes = raws.size();
      // Read positions are ints.
      if (bytes > static_cast<size_t>(INT32_MAX)) throw TableError("the table file is larger than 2 GB");
      count = GetBeanCount(raws);
      // Every record takes at least its 2-byte length.
      if (count > 0) {
        const size_t fit = std::min(static_cast<size_t>(count), (bytes - 4) / 2);
        _BeanKeyList.reserve(fit);
        if constexpr (kArrange) {
          // Only when every record goes into the first block: the maker then never lists any.
          if (fit >= detail::ListAndMapFill<T, Key>::kMinRecords && fit == static_cast<size_t>(count) && _BeanKeyList.empty() &&
              _BeanMap.TakesPlaces() && maker.Begin(fit, kBlockRecords)) {
            try {
              fill.emplace(maker, _BeanKeyList.data(), fit);
              if (!fill->Start()) fill.reset();
            } catch (const std::bad_alloc&) {  // then all of it here, as for a small table
              fill.reset();
            }
          }
        }
        if (!fill) {
          beans_.reserve(fit);
          _BeanMap.Reserve(fit);
        }
      }
      int pos = 4;
      // Records are made in one block sized to the count as far as the bytes can hold it (only
      // address space until records fill it); when that much cannot be had, in blocks of
      // kBlockRecords.
      LocalBean::ReadingScope reading;
      for (index = 0; index < count; ++index) {
        T* bean = maker.Make(
            [&] { return std::max<size_t>(1, beans_.capacity() - std::min(beans_.capacity(), beans_.size() + maker.Unlisted())); },
            kBlockRecords);
        // The file's bytes a little further on (an address past the end is ignored).
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(raws.data()) + static_cast<uintptr_t>(pos) + 512));
        pos = static_cast<LocalBean&>(*bean).template ReadRecord<T>(raws, pos);
        maker.Keep();
        if constexpr (kArrange) {
          if (!*keyError) {
            KeyOf(*bean, *keyError);
            if (fill && !*keyError && _BeanKeyList.size() % detail::ListAndMapFill<T, Key>::kBatch == 0) fill->Hand(_BeanKeyList.size());
          }
        }
        if (pos == -1) {
          if (index != count - 1) throw TableError("a record was rejected by its reader and more follow");
          break;
        }
      }
      takeFill();
      maker.Flush();
      loaded = true;
    } catch (const std::exception& e) {
      takeFill();
      maker.Flush();
      detail::ReportLoadError(name, e.what(), index, count, bytes);
    } catch (...) {
      takeFill();
      maker.Flush();
      throw;
    }
    if constexpr (kArrange) {
      try {
        _BeanMap.SetList(std::span<const Key>(_BeanKeyList).subspan(std::min(mapped, _BeanKeyList.size())), mapped);
      } catch (...) {
        if (!*keyError) *keyError = std::current_exception();
      }
    }
    return loaded;
  }

  // The key of the record just read.
  void KeyOf(const T& bean, std::exception_ptr& keyError) noexcept {
    try {
      _BeanKeyList.push_back(GetBeanKey(bean));
    } catch (...) {
      keyError = std::current_exception();
    }
  }
  bool load_on_create_;
  bool arrange_while_reading_ = false;
};

// A table that is its own once-per-process instance: the first `Ins` creates and loads it.
template <class T, class key, class C>
class SingleLocalModel : public LocalModel<T, key> {
 public:
  static std::shared_ptr<C> Ins() {
    if (!_ins) {
      _ins = LocalModel<T, key>::template Create<C>();
      _ins->OnInit();
    }
    return _ins;
  }

  std::string Filename() const final { return SFilename(); }
  key GetBeanKey(const T& bean) const final { return SGetBeanKey(bean); }

  virtual void OnInit() {}
  virtual std::string SFilename() const = 0;
  virtual key SGetBeanKey(const T& bean) const = 0;

 protected:
  using LocalModel<T, key>::LocalModel;
  static inline std::shared_ptr<C> _ins;
};

}  // namespace TableTool
