#pragma once
// A priority queue whose entries carry unique keys: take the smallest priority, or find, read
// and remove an entry by key.
//
// Entries live in two parts. The run holds entries that arrived in non-decreasing order of
// priority, in a ring: taking its first entry and appending are constant time and walk memory
// in order, which is what repeating entries of one interval (due times moving on by the same
// step) do. Every other entry goes to a min-heap with four children per slot (slot i: 4i-2 ...
// 4i+1; slot 0 unused), placed so that the four children of a slot share one cache line. An
// entry joins the run only if its priority is no lower than every priority the run took since
// the queue was last empty (the mark), so heap entries always sort below the mark and, between
// equal priorities in the two parts, the run's entry is the earlier arrival and wins.
//
// A large heap of entries that arrived out of order (a burst of registrations) is sorted once,
// when the head is next taken, into the batch: a sorted array read from its front, as the run
// is. Taking its entries is then constant time and walks memory in order, where the heap would
// walk its levels for each. The heap's entries (512 or more) go to the batch only while they
// outnumber the batch's (so sorting costs a few passes per entry over its life); the batch's
// entries all arrived before the heap's, so between equal priorities the batch's wins over the
// heap's, and the run's over both. Sorting applies to numeric priorities in their natural order.
//
// Nodes (key and value) stay where they are while their entry moves; freed nodes are reused,
// so a queue with as many removals as insertions allocates nothing (the key map is
// open-addressed in one array).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/delegate.h"

namespace Ovix::Collections {

// Misuse of a container in its current state ("Empty Queue").
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The natural order of P. Floating priorities get a total order: NaN sorts lowest and equals
// NaN, so a NaN priority cannot break the heap.
template <class P>
struct DefaultPriorityComparer {
  int operator()(const P& a, const P& b) const {
    if (a < b) return -1;
    if (b < a) return 1;
    if constexpr (std::is_floating_point_v<P>) {
      if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
      if (std::isnan(b)) return 1;
    }
    return 0;
  }
};

namespace detail {

// Key -> node id, open addressing with linear probing and backward-shift deletion: no node per
// entry, and no allocation unless it grows.
template <class K>
class KeyIndex {
 public:
  KeyIndex() { Rehash(16); }

  size_t size() const { return size_; }

  int find(const K& key) const {
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      const Entry& e = entries_[i];
      if (e.id < 0) return -1;
      if (e.key == key) return e.id;
    }
  }
  bool contains(const K& key) const { return find(key) >= 0; }

  // False (and nothing changed) when the key is there already.
  bool insert(const K& key, int id) {
    if ((size_ + 1) * 2 > entries_.size()) {
      if (contains(key)) return false;
      Rehash(entries_.size() * 2);
    }
    size_t i = Home(key);
    for (; entries_[i].id >= 0; i = (i + 1) & mask_)
      if (entries_[i].key == key) return false;
    entries_[i].key = key;
    entries_[i].id = id;
    ++size_;
    return true;
  }

  // Removes the key and returns its id, or -1 when absent.
  int erase(const K& key) {
    size_t i = Home(key);
    for (;; i = (i + 1) & mask_) {
      if (entries_[i].id < 0) return -1;
      if (entries_[i].key == key) break;
    }
    const int id = entries_[i].id;
    // Shift back every following entry that may move into the hole.
    for (size_t j = (i + 1) & mask_; entries_[j].id >= 0; j = (j + 1) & mask_) {
      const size_t home = Home(entries_[j].key);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        entries_[i] = std::move(entries_[j]);
        i = j;
      }
    }
    entries_[i] = Entry{};
    --size_;
    return id;
  }

  void clear() {
    std::vector<Entry>().swap(entries_);
    size_ = 0;
    Rehash(16);
  }

 private:
  struct Entry {
    K key{};
    int id = -1;  // -1: empty
  };

  size_t Home(const K& key) const {
    const uint64_t h = static_cast<uint64_t>(std::hash<K>{}(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> shift_);
  }

  void Rehash(size_t capacity) {
    std::vector<Entry> old(capacity);
    std::swap(old, entries_);
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (Entry& e : old) {
      if (e.id < 0) continue;
      size_t j = Home(e.key);
      while (entries_[j].id >= 0) j = (j + 1) & mask_;
      entries_[j] = std::move(e);
    }
  }

  std::vector<Entry> entries_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t size_ = 0;
};

// Storage on 64-byte boundaries.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(::operator new(n * sizeof(T), kAlign));
  }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p, kAlign); }
  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace detail

template <class K, class V, class P>
class KeyedPriorityQueue;

template <class K, class V, class P>
using KeyedPriorityQueueHeadChangeDelegate = engine::Delegate<void(KeyedPriorityQueue<K, V, P>& q, V oriHead, V newHead)>;

// Negative when p1 sorts first, 0 when equal, positive otherwise.
template <class P>
using CompareDelegate = engine::Delegate<int(P p1, P p2)>;

template <class K, class V, class P>
class KeyedPriorityQueue {
 public:
  // One entry; its priority and position are kept in the heap or run arrays.
  class Node {
   public:
    K key{};
    V value{};
  };

  // Raised by Enqueue when the new entry becomes the head, by RemoveFromQueue when the head
  // is removed (newHead is the default of V when the queue is left empty), and by
  // ReplaceHeadPriority when another entry becomes the head.
  engine::Event<void(KeyedPriorityQueue& q, V oriHead, V newHead)> onHeadChanged;
  // When set, orders priorities instead of the natural order.
  CompareDelegate<P> priorityComparer;

  KeyedPriorityQueue() { mHeap.push_back(Slot{}); }
  KeyedPriorityQueue(const KeyedPriorityQueue&) = delete;
  KeyedPriorityQueue& operator=(const KeyedPriorityQueue&) = delete;

  void Enqueue(K key, V value, P priority) {
    if (Count() == std::numeric_limits<int>::max()) throw std::length_error("KeyedPriorityQueue is full");
    // Room first: the queue is unchanged if an allocation fails or the key turns out taken.
    const bool toRun = Count() == 0 || FitsRun(priority);
    if (toRun) {
      ReserveRun();
    } else {
      ReserveHeap();
    }
    const int id = NewNode();
    if (!mDict.insert(key, id)) {
      mFree.push_back(id);  // capacity reserved by NewNode
      throw std::invalid_argument("An element with the same key already exists in the KeyedPriorityQueue");
    }
    const int oriHead = Count() > 0 ? HeadSlot().node : -1;
    if (oriHead < 0) mMarked = false;
    Node& node = mNodes[id];
    node.key = std::move(key);
    node.value = std::move(value);
    if (toRun) {
      RunAppend(id, std::move(priority));
    } else {
      HeapPush(id, std::move(priority));
    }
    if (HeadSlot().node == id && !onHeadChanged.empty())
      onHeadChanged.Invoke(*this, oriHead >= 0 ? mNodes[oriHead].value : V{}, mNodes[id].value);
  }

  V Dequeue() {
    const Slot head = TakeHead();
    Node& node = mNodes[head.node];
    V value = std::move(node.value);
    Release(head.node);
    return value;
  }

  V Dequeue(K& key, P& priority) {
    Slot head = TakeHead();
    Node& node = mNodes[head.node];
    V value = std::move(node.value);
    key = std::move(node.key);
    priority = std::move(head.priority);
    Release(head.node);
    return value;
  }

  // The head's value, left in place; valid until the queue next changes.
  const V& Peek() const {
    if (Count() <= 0) throw InvalidOperationError("Empty Queue");
    return mNodes[HeadSlot().node].value;
  }

  const V& Peek(K& key, P& priority) const {
    if (Count() <= 0) throw InvalidOperationError("Empty Queue");
    const Slot& head = HeadSlot();
    const Node& node = mNodes[head.node];
    key = node.key;
    priority = head.priority;
    return node.value;
  }

  // The head's value, for changing in place; valid until the queue next changes (a node stays
  // in place through ReplaceHeadPriority unless a head-change handler changes the queue).
  V& PeekMutable(K& key, P& priority) {
    if (Count() <= 0) throw InvalidOperationError("Empty Queue");
    SortHeapIfFresh();
    const Slot& head = HeadSlot();
    Node& node = mNodes[head.node];
    key = node.key;
    priority = head.priority;
    return node.value;
  }

  // Gives the head a new priority, placing it after any entries of equal priority, as a new
  // arrival would: a repeating entry moves on without leaving the key map. Raises
  // onHeadChanged when another entry becomes the head.
  void ReplaceHeadPriority(P priority) {
    if (Count() <= 0) throw InvalidOperationError("Empty Queue");
    SortHeapIfFresh();
    const Part part = HeadPart();
    const int id = PartHead(part).node;
    const bool toRun = FitsRun(priority);
    if (part == Part::kHeap && !toRun) {
      // Re-keyed in place and sifted down.
      mUnordered += Unordered(priority) - Unordered(mHeap[1].priority);
      if (FirstChild(1) > mHeapCount) {
        mHeap[1].priority = std::move(priority);
      } else {
        Heapify<true>(1, Slot{std::move(priority), id});
      }
    } else {
      if (toRun) {
        ReserveRun();  // may move the run, never its order
      } else {
        ReserveHeap();
      }
      PopHead(part);
      if (toRun) {
        RunAppend(id, std::move(priority));
      } else {
        HeapPush(id, std::move(priority));
      }
    }
    if (onHeadChanged.empty()) return;
    if (const int newHead = HeadSlot().node; newHead != id) {
      V ori = mNodes[id].value;
      V now = mNodes[newHead].value;
      onHeadChanged.Invoke(*this, std::move(ori), std::move(now));
    }
  }

  // A hint before the head moves on: starts loading the node of the heap's likely next head
  // and of the run and batch entries `ahead` places after their first.
  void PrefetchNextHead(size_t ahead = 1) const {
    if (ahead < mRunSize) {
      const Slot& soon = mRun[RunPos(ahead)];
      if (soon.node >= 0) __builtin_prefetch(&mNodes[soon.node]);
    }
    if (ahead < mBatchEnd - mBatchFront) {
      const Slot& soon = mBatch[mBatchFront + ahead];
      if (soon.node >= 0) __builtin_prefetch(&mNodes[soon.node]);
    }
    if (mHeapCount >= 5) {
      // Without branches under the natural order; otherwise the first child is a good guess.
      const int64_t next = priorityComparer || mUnordered != 0 ? 2 : SmallestChild(2, mHeapCount, PlainLess{});
      __builtin_prefetch(&mNodes[mHeap[next].node]);
    }
  }

  // The value of the entry `ahead` places after the head in the sorted part that holds the
  // head (run or batch), or null when the heap holds the head or that position is past the
  // part or a gap. For starting loads early.
  const V* PeekAhead(size_t ahead) const {
    const Slot* soon = nullptr;
    switch (HeadPart()) {
      case Part::kRun:
        if (ahead < mRunSize) soon = &mRun[RunPos(ahead)];
        break;
      case Part::kBatch:
        if (ahead < mBatchEnd - mBatchFront) soon = &mBatch[mBatchFront + ahead];
        break;
      default:
        break;
    }
    return soon && soon->node >= 0 ? &mNodes[soon->node].value : nullptr;
  }

  bool RemoveFromQueue(const K& key) {
    if (Count() <= 0) return false;
    const int headId = HeadSlot().node;
    const int id = mDict.erase(key);
    if (id < 0) return false;
    const int where = mIndex[id];
    if (where > 0) {
      HeapRemoveAt(where);
    } else if (InRun(where)) {
      const size_t pos = RunPosOf(where);
      mRun[pos] = Slot{};
      --mRunLive;
      if (pos == mRunFront) SkipRunGaps();
    } else {
      const size_t pos = BatchPosOf(where);
      mBatch[pos] = Slot{};
      --mBatchLive;
      if (pos == mBatchFront) SkipBatchGaps();
    }
    // The removal is complete before a handler runs, and nothing here touches the queue after
    // it: a handler may change the queue freely.
    const bool raise = id == headId && !onHeadChanged.empty();
    V oriHead = raise ? std::move(mNodes[id].value) : V{};
    Release(id);
    if (raise) {
      V newHead = Count() > 0 ? mNodes[HeadSlot().node].value : V{};
      onHeadChanged.Invoke(*this, std::move(oriHead), std::move(newHead));
    }
    return true;
  }

  bool TryGetItem(const K& key, V& value) const {
    value = V{};
    if (Count() <= 0) return false;
    P priority{};
    return TryGetItem(key, value, priority);
  }

  bool TryGetItem(const K& key, V& value, P& priority) const {
    const int id = Count() > 0 ? mDict.find(key) : -1;
    if (id < 0) {
      value = V{};
      priority = P{};
      return false;
    }
    value = mNodes[id].value;
    const int where = mIndex[id];
    priority = where > 0 ? mHeap[where].priority : InRun(where) ? mRun[RunPosOf(where)].priority : mBatch[BatchPosOf(where)].priority;
    return true;
  }

  bool Contains(const K& key) const { return mDict.contains(key); }
  int Count() const { return mHeapCount + mRunLive + mBatchLive; }

  // Drops every node, spare ones included.
  void Clear() {
    mDict.clear();
    mNodes.clear();
    mIndex.clear();
    mFree.clear();
    mHeap.clear();
    mHeap.push_back(Slot{});
    mHeapCount = 0;
    mRun.clear();
    mRunFront = 0;
    mRunSize = 0;
    mRunLive = 0;
    mMarked = false;
    mMark = P{};
    mUnordered = 0;
    mBatch.clear();
    mBatchFront = 0;
    mBatchEnd = 0;
    mBatchLive = 0;
    mSortScratch.clear();
  }

  // Heap and run order, positions, free nodes and key map agree (a debugging aid).
  bool IsConsistent() const {
    if (mHeapCount < 0 || mRunLive < 0 || static_cast<size_t>(mHeapCount) + 1 > mHeap.size()) return false;
    if (mIndex.size() != mNodes.size()) return false;
    if (mDict.size() != static_cast<size_t>(Count())) return false;
    if (static_cast<size_t>(Count()) + mFree.size() != mNodes.size()) return false;
    std::vector<char> seen(mNodes.size(), 0);
    for (int id : mFree) {
      if (id < 0 || static_cast<size_t>(id) >= mNodes.size() || seen[id]) return false;
      seen[id] = 1;
    }
    auto live = [&](int id) {
      if (id < 0 || static_cast<size_t>(id) >= mNodes.size() || seen[id]) return false;
      seen[id] = 1;
      return mDict.find(mNodes[id].key) == id;
    };
    int unordered = 0;
    for (int i = 1; i <= mHeapCount; ++i) {
      const Slot& s = mHeap[i];
      if (!live(s.node) || mIndex[s.node] != i) return false;
      if (i > 1 && Compare(s.priority, mHeap[Parent(i)].priority) < 0) return false;
      if (mMarked && Compare(s.priority, mMark) >= 0) return false;
      unordered += Unordered(s.priority);
    }
    if (unordered != mUnordered) return false;
    if (mRunSize > mRun.size() || (mRunLive > 0 && mRun[mRunFront].node < 0)) return false;
    if ((mRunLive > 0 || mBatchLive > 0) && !mMarked) return false;
    int runLive = 0;
    const Slot* last = nullptr;
    for (size_t k = 0; k < mRunSize; ++k) {
      const size_t pos = RunPos(k);
      const Slot& s = mRun[pos];
      if (s.node < 0) continue;
      if (!live(s.node) || mIndex[s.node] >= 0 || !InRun(mIndex[s.node]) || RunPosOf(mIndex[s.node]) != pos) return false;
      if (last && Compare(s.priority, last->priority) < 0) return false;
      if (Compare(mMark, s.priority) < 0) return false;
      last = &s;
      ++runLive;
    }
    if (runLive != mRunLive) return false;
    if (mBatchEnd > mBatch.size() || mBatchFront > mBatchEnd || (mBatchLive > 0 && mBatch[mBatchFront].node < 0)) return false;
    if (mBatchLive == 0 && mBatchEnd != 0) return false;
    int batchLive = 0;
    last = nullptr;
    for (size_t pos = mBatchFront; pos < mBatchEnd; ++pos) {
      const Slot& s = mBatch[pos];
      if (s.node < 0) continue;
      if (!live(s.node) || mIndex[s.node] >= 0 || InRun(mIndex[s.node]) || BatchPosOf(mIndex[s.node]) != pos) return false;
      if (last && Compare(s.priority, last->priority) < 0) return false;
      if (mMarked && Compare(s.priority, mMark) >= 0) return false;
      last = &s;
      ++batchLive;
    }
    return batchLive == mBatchLive;
  }

 private:
  // A position's priority beside its node's id, so that sifts and run walks stay in one array.
  struct Slot {
    P priority{};
    int node = -1;  // -1: a gap left in the run by a removal
  };

  int Compare(const P& p1, const P& p2) const {
    if (priorityComparer) return priorityComparer(p1, p2);
    return mComparer(p1, p2);
  }

  // ---- nodes ----

  int NewNode() {
    if (!mFree.empty()) {
      const int id = mFree.back();
      mFree.pop_back();
      return id;
    }
    if (mNodes.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) throw std::length_error("KeyedPriorityQueue is full");
    // The free list can always take every node back without allocating.
    if (mFree.capacity() < mNodes.size() + 1) mFree.reserve(std::max<size_t>(16, 2 * (mNodes.size() + 1)));
    mNodes.emplace_back();
    try {
      mIndex.push_back(0);
    } catch (...) {
      mNodes.pop_back();
      throw;
    }
    return static_cast<int>(mNodes.size()) - 1;
  }

  // The node keeps no references and goes back to the free list.
  void Release(int id) {
    Node& node = mNodes[id];
    node.key = K{};
    node.value = V{};
    mIndex[id] = 0;
    mFree.push_back(id);
    if (Count() == 0) mMarked = false;
  }

  // Unlinks the head and returns its slot.
  Slot TakeHead() {
    if (Count() <= 0) throw InvalidOperationError("Empty Queue");
    SortHeapIfFresh();
    Slot head = PopHead(HeadPart());
    mDict.erase(mNodes[head.node].key);
    return head;
  }

  // ---- the parts ----

  enum class Part { kHeap, kRun, kBatch };

  // The part whose first entry sorts first (the queue is not empty). Between equal priorities
  // the batch's entry arrived before the heap's, and the run's before both.
  [[gnu::always_inline]] Part HeadPart() const {
    Part part = Part::kHeap;
    const P* best = mHeapCount > 0 ? &mHeap[1].priority : nullptr;
    if (mBatchLive > 0 && (!best || !Less(*best, mBatch[mBatchFront].priority))) {
      part = Part::kBatch;
      best = &mBatch[mBatchFront].priority;
    }
    if (mRunLive > 0 && (!best || !Less(*best, mRun[mRunFront].priority))) part = Part::kRun;
    return part;
  }

  // p1 sorts strictly before p2.
  bool Less(const P& p1, const P& p2) const {
    if (priorityComparer) [[unlikely]]
      return priorityComparer(p1, p2) < 0;
    return NaturalLess(p1, p2);
  }
  const Slot& PartHead(Part part) const {
    switch (part) {
      case Part::kRun:
        return mRun[mRunFront];
      case Part::kBatch:
        return mBatch[mBatchFront];
      default:
        return mHeap[1];
    }
  }
  const Slot& HeadSlot() const { return PartHead(HeadPart()); }

  Slot PopHead(Part part) {
    switch (part) {
      case Part::kRun:
        return RunPopFront();
      case Part::kBatch:
        return BatchPopFront();
      default:
        return HeapRemoveAt(1);
    }
  }

  // Position codes in mIndex: heap slots as themselves (positive), run positions as
  // -(position + 1), batch positions below those, from -(2^30 + 1) down.
  static constexpr size_t kMaxPartPositions = size_t{1} << 30;
  static bool InRun(int code) { return code >= -static_cast<int>(kMaxPartPositions); }

  // ---- the run ----

  bool FitsRun(const P& p) const { return !mMarked || Compare(p, mMark) >= 0; }

  size_t RunPos(size_t k) const { return (mRunFront + k) & (mRun.size() - 1); }
  // Run positions are kept in the position index as -(position + 1), heap slots as themselves.
  static int RunCode(size_t pos) { return -static_cast<int>(pos) - 1; }
  static size_t RunPosOf(int code) { return static_cast<size_t>(-(static_cast<int64_t>(code) + 1)); }

  // Room for one more run entry; gaps are closed first when they fill half of a full ring.
  void ReserveRun() {
    if (mRunSize < mRun.size()) return;
    if (mRunSize > 0 && static_cast<size_t>(mRunLive) * 2 <= mRunSize) {
      // In place: entries only move towards the front, into positions already read.
      size_t n = 0;
      for (size_t k = 0; k < mRunSize; ++k) {
        const size_t from = RunPos(k);
        if (mRun[from].node < 0) continue;
        const size_t to = RunPos(n++);
        if (to != from) {
          mRun[to] = std::move(mRun[from]);
          mRun[from] = Slot{};
        }
        mIndex[mRun[to].node] = RunCode(to);
      }
      mRunSize = n;
      if (mRunSize < mRun.size()) return;
    }
    // Room for every entry at once: when heap entries move on into the run (a first pass over
    // repeating entries), the ring grows once rather than by doubling as they arrive.
    const size_t capacity = std::max<size_t>({16, mRun.size() * 2, std::bit_ceil(static_cast<size_t>(Count()) + 1)});
    if (capacity > kMaxPartPositions) throw std::length_error("KeyedPriorityQueue is full");
    std::vector<Slot, detail::CacheLineAllocator<Slot>> grown(capacity);
    size_t n = 0;
    for (size_t k = 0; k < mRunSize; ++k) {
      Slot& s = mRun[RunPos(k)];
      if (s.node < 0) continue;
      grown[n] = std::move(s);
      mIndex[grown[n].node] = RunCode(n);
      ++n;
    }
    mRun.swap(grown);
    mRunFront = 0;
    mRunSize = n;
  }

  // Appends after ReserveRun; the priority becomes the mark.
  void RunAppend(int id, P priority) {
    const size_t pos = RunPos(mRunSize);
    mRun[pos] = Slot{std::move(priority), id};
    mIndex[id] = RunCode(pos);
    ++mRunSize;
    ++mRunLive;
    mMark = mRun[pos].priority;
    mMarked = true;
  }

  Slot RunPopFront() {
    Slot s = std::move(mRun[mRunFront]);
    mRun[mRunFront] = Slot{};
    --mRunLive;
    SkipRunGaps();
    return s;
  }

  // Moves the front past removed entries (an empty run starts again at position 0).
  void SkipRunGaps() {
    if (mRunLive == 0) {
      mRunFront = 0;
      mRunSize = 0;
      return;
    }
    do {
      mRunFront = (mRunFront + 1) & (mRun.size() - 1);
      --mRunSize;
    } while (mRun[mRunFront].node < 0);
  }

  // ---- the batch ----

  static int BatchCode(size_t pos) { return -static_cast<int>(kMaxPartPositions) - 1 - static_cast<int>(pos); }
  static size_t BatchPosOf(int code) { return static_cast<size_t>(-(static_cast<int64_t>(code) + 1)) - kMaxPartPositions; }

  Slot BatchPopFront() {
    Slot s = std::move(mBatch[mBatchFront]);
    mBatch[mBatchFront] = Slot{};
    --mBatchLive;
    SkipBatchGaps();
    return s;
  }

  // Moves the front past removed entries (an empty batch starts again at position 0).
  void SkipBatchGaps() {
    if (mBatchLive == 0) {
      mBatchFront = 0;
      mBatchEnd = 0;
      return;
    }
    do {
      ++mBatchFront;
    } while (mBatch[mBatchFront].node < 0);
  }

  // Numeric priorities sort by key under the natural order; NaN lowest, -0 equal to +0.
  static constexpr bool kSortable =
      !std::is_same_v<P, bool> && (std::is_integral_v<P> || (std::is_floating_point_v<P> && (sizeof(P) == 4 || sizeof(P) == 8)));
  // Heaps smaller than this stay heaps (sorting a few hundred entries costs about what
  // taking them from the heap does).
  static constexpr int kSortMin = 512;

  // An unsigned key with the order of the priorities.
  static auto SortKey(const P& p) {
    if constexpr (std::is_floating_point_v<P>) {
      using U = std::conditional_t<sizeof(P) == 4, uint32_t, uint64_t>;
      constexpr U kSign = U{1} << (sizeof(U) * 8 - 1);
      const U bits = std::bit_cast<U>(static_cast<P>(p + P{0}));  // -0 + 0 is +0
      const U flip = static_cast<U>(U{0} - (bits >> (sizeof(U) * 8 - 1))) | kSign;  // negatives: all bits
      return p == p ? static_cast<U>(bits ^ flip) : U{0};
    } else if constexpr (std::is_integral_v<P>) {
      using U = std::make_unsigned_t<P>;
      if constexpr (std::is_signed_v<P>) {
        return static_cast<U>(static_cast<U>(p) ^ (U{1} << (sizeof(U) * 8 - 1)));
      } else {
        return static_cast<U>(p);
      }
    } else {
      return 0;
    }
  }

  // The heap sorted into the batch when its entries outnumber the batch's and there are many.
  void SortHeapIfFresh() {
    if constexpr (kSortable) {
      if (mHeapCount < kSortMin || priorityComparer) return;
      if (mHeapCount < 2 * static_cast<int64_t>(mBatchLive)) return;
      if (static_cast<size_t>(Count()) > kMaxPartPositions) return;
      SortHeapIntoBatch();
    }
  }

  // Stable: entries of equal priority keep their order (the heap's slot order, which puts
  // the root first among them), and the batch's come before the heap's.
  void SortHeapIntoBatch() {
    const size_t h = static_cast<size_t>(mHeapCount);
    if (mSortScratch.size() < h) mSortScratch.resize(h);
    Slot* const heap = &mHeap[1];
    Slot* const sorted = RadixSort(heap, mSortScratch.data(), h);
    // The batch's live entries move to its start; the heap's merge in behind them, from the
    // back, so nothing is overwritten before it is read.
    size_t b = 0;
    for (size_t pos = mBatchFront; pos < mBatchEnd; ++pos)
      if (mBatch[pos].node >= 0) mBatch[b++] = std::move(mBatch[pos]);
    if (mBatch.size() < b + h) mBatch.resize(b + h);
    size_t i = b, j = h, k = b + h;
    while (j > 0) {
      if (i > 0 && SortKey(sorted[j - 1].priority) < SortKey(mBatch[i - 1].priority)) {
        mBatch[--k] = std::move(mBatch[--i]);
      } else {
        mBatch[--k] = std::move(sorted[--j]);
      }
    }
    int* const index = mIndex.data();
    for (size_t pos = 0; pos < b + h; ++pos) index[mBatch[pos].node] = BatchCode(pos);
    mBatchFront = 0;
    mBatchEnd = b + h;
    mBatchLive = static_cast<int>(b + h);
    mHeapCount = 0;  // spare heap slots are written before they are read again
    mUnordered = 0;
  }

  // Least significant digit first; digits that every key shares are skipped. Returns
  // whichever of `a` and `b` holds the result. Short arrays (in cache) take byte digits,
  // counted just before each pass; long ones take 11-bit digits, all counted in one read.
  static Slot* RadixSort(Slot* a, Slot* b, size_t n) { return n < (size_t{1} << 16) ? ShortRadixSort(a, b, n) : RadixSort<11>(a, b, n); }

  static Slot* ShortRadixSort(Slot* a, Slot* b, size_t n) {
    using U = decltype(SortKey(P{}));
    U all_and = static_cast<U>(~U{0}), all_or = 0;
    for (size_t i = 0; i < n; ++i) {
      const U key = SortKey(a[i].priority);
      all_and &= key;
      all_or |= key;
    }
    const U varying = all_and ^ all_or;
    for (unsigned shift = 0; shift < sizeof(U) * 8; shift += 8) {
      if (((varying >> shift) & 255) == 0) continue;
      std::array<uint32_t, 256> at{};
      for (size_t i = 0; i < n; ++i) ++at[static_cast<size_t>(SortKey(a[i].priority) >> shift) & 255];
      uint32_t sum = 0;
      for (uint32_t& c : at) sum += std::exchange(c, sum);
      for (size_t i = 0; i < n; ++i) b[at[static_cast<size_t>(SortKey(a[i].priority) >> shift) & 255]++] = std::move(a[i]);
      std::swap(a, b);
    }
    return a;
  }

  template <unsigned kBits>
  static Slot* RadixSort(Slot* a, Slot* b, size_t n) {
    using U = decltype(SortKey(P{}));
    constexpr size_t kRadix = size_t{1} << kBits;
    constexpr size_t kDigits = (sizeof(U) * 8 + kBits - 1) / kBits;
    std::array<std::array<uint32_t, kRadix>, kDigits> counts{};
    U all_and = static_cast<U>(~U{0}), all_or = 0;
    for (size_t i = 0; i < n; ++i) {
      const U key = SortKey(a[i].priority);
      all_and &= key;
      all_or |= key;
      for (size_t d = 0; d < kDigits; ++d) ++counts[d][static_cast<size_t>(key >> (kBits * d)) & (kRadix - 1)];
    }
    const U varying = all_and ^ all_or;  // bits that differ between some keys
    for (size_t d = 0; d < kDigits; ++d) {
      if (((varying >> (kBits * d)) & (kRadix - 1)) == 0) continue;  // one value everywhere
      std::array<uint32_t, kRadix>& at = counts[d];
      uint32_t sum = 0;
      for (uint32_t& c : at) sum += std::exchange(c, sum);
      for (size_t i = 0; i < n; ++i) {
        const size_t digit = static_cast<size_t>(SortKey(a[i].priority) >> (kBits * d)) & (kRadix - 1);
        b[at[digit]++] = std::move(a[i]);
      }
      std::swap(a, b);
    }
    return a;
  }

  // ---- the heap ----

  void ReserveHeap() {
    if (static_cast<size_t>(mHeapCount) + 2 > mHeap.size()) mHeap.push_back(Slot{});
  }

  // Adds after ReserveHeap; a priority equal to its parent's stays below it.
  void HeapPush(int id, P priority) {
    const int slot = ++mHeapCount;
    mUnordered += Unordered(priority);
    mHeap[slot] = Slot{std::move(priority), id};
    HeapUp(slot);
  }

  // Takes slot i out of the heap and returns it. The last entry fills the hole: the hole goes
  // down the path of smallest children (no unpredictable branch), and the entry then rises to
  // where it belongs, above slot i if need be.
  Slot HeapRemoveAt(int i) {
    mUnordered -= Unordered(mHeap[i].priority);
    Slot out = std::move(mHeap[i]);
    const int last = mHeapCount--;
    if (i != last) {
      Slot moving = std::move(mHeap[last]);
      mHeap[last] = Slot{};
      Heapify<true>(i, std::move(moving));
    } else {
      mHeap[last] = Slot{};
    }
    return out;
  }

  static int64_t FirstChild(int64_t i) { return 4 * i - 2; }
  static int Parent(int i) { return static_cast<int>((static_cast<int64_t>(i) + 2) / 4); }

  // 1 for a NaN priority, else 0.
  static int Unordered(const P& p) {
    if constexpr (std::is_floating_point_v<P>) {
      return p != p ? 1 : 0;
    } else {
      return 0;
    }
  }

  // p1 sorts strictly before p2 in the natural order; no branch for floating priorities.
  static bool NaturalLess(const P& p1, const P& p2) {
    if constexpr (std::is_floating_point_v<P>) {
      return (p1 < p2) | ((p1 != p1) & (p2 == p2));  // NaN first
    } else {
      return DefaultPriorityComparer<P>{}(p1, p2) < 0;
    }
  }

  // Plain < on priorities (no comparer set, no NaN in the heap).
  struct PlainLess {
    bool operator()(const P& a, const P& b) const { return a < b; }
  };

  // Sift `moving` down from slot i (whose content it replaces); ties keep the parent (or,
  // with kBelowTies, go below it, as a later arrival would), and the leftmost child wins
  // between equal children.
  template <bool kBelowTies>
  void Heapify(int i, Slot moving) {
    if (priorityComparer) {
      SiftDown<kBelowTies>(i, std::move(moving), [this](const P& a, const P& b) { return priorityComparer(a, b) < 0; });
    } else if (mUnordered == 0) {
      SiftDown<kBelowTies>(i, std::move(moving), PlainLess{});
    } else {
      SiftDown<kBelowTies>(i, std::move(moving), [](const P& a, const P& b) { return NaturalLess(a, b); });
    }
  }

  // `cond ? b : a` without a branch, for integers.
  template <class T>
  static T Pick(bool cond, T a, T b) {
    using U = std::make_unsigned_t<T>;
    const U mask = U{0} - static_cast<U>(cond);
    return static_cast<T>((static_cast<U>(a) & static_cast<U>(~mask)) | (static_cast<U>(b) & mask));
  }

  // The smallest of the children from `first` (the leftmost among equals).
  template <class Less>
  int64_t SmallestChild(int64_t first, int64_t count, Less less) const {
    if (first + 3 <= count) {
      // Arithmetic on the comparisons rather than branches: which child is smallest is random.
      if constexpr (std::is_same_v<Less, PlainLess> && std::is_arithmetic_v<P>) {
        // The smaller values are picked too, so the last comparison reads no slot again.
        const Slot* c = &mHeap[first];
        const P p0 = c[0].priority, p1 = c[1].priority, p2 = c[2].priority, p3 = c[3].priority;
        const bool x = p1 < p0, y = p3 < p2;
        const P va = p1 < p0 ? p1 : p0, vb = p3 < p2 ? p3 : p2;  // min instructions
        const int64_t a = first + static_cast<int64_t>(x), b = first + 2 + static_cast<int64_t>(y);
        return Pick(vb < va, a, b);
      } else {
        const int64_t a = first + static_cast<int64_t>(less(mHeap[first + 1].priority, mHeap[first].priority));
        const int64_t b = first + 2 + static_cast<int64_t>(less(mHeap[first + 3].priority, mHeap[first + 2].priority));
        const int64_t pick = static_cast<int64_t>(less(mHeap[b].priority, mHeap[a].priority));
        return a + pick * (b - a);
      }
    }
    int64_t s = first;
    for (int64_t c = first + 1; c <= count; ++c) s = less(mHeap[c].priority, mHeap[s].priority) ? c : s;
    return s;
  }

  template <bool kBelowTies, class Less>
  void SiftDown(int i, Slot moving, Less less) {
    const int64_t count = mHeapCount;
    Slot* const heap = &mHeap[0];
    int* const index = mIndex.data();
    int64_t at = i;
    if constexpr (kBelowTies) {
      // A re-keyed head usually belongs near the bottom: take the hole down the path of
      // smallest children to a leaf, then back up to where the entry belongs.
      for (int64_t first = FirstChild(at); first <= count; first = FirstChild(at)) {
        // The next level's four candidate groups (one cache line each) load while this
        // level's smallest child is picked.
        if (const int64_t grand = FirstChild(first); grand <= count) {
          for (int64_t g = 0; g < 16; g += 4) __builtin_prefetch(&heap[grand + g]);
        }
        const int64_t s = SmallestChild(first, count, less);
        heap[at] = std::move(heap[s]);
        index[heap[at].node] = static_cast<int>(at);
        at = s;
      }
      while (at > 1 && less(moving.priority, heap[Parent(static_cast<int>(at))].priority)) {
        const int64_t parent = Parent(static_cast<int>(at));
        heap[at] = std::move(heap[parent]);
        index[heap[at].node] = static_cast<int>(at);
        at = parent;
      }
    } else {
      for (int64_t first = FirstChild(at); first <= count; first = FirstChild(at)) {
        const int64_t s = SmallestChild(first, count, less);
        if (!less(heap[s].priority, moving.priority)) break;
        heap[at] = std::move(heap[s]);
        index[heap[at].node] = static_cast<int>(at);
        at = s;
      }
    }
    heap[at] = std::move(moving);
    index[heap[at].node] = static_cast<int>(at);
  }

  // Sift up; a priority equal to its parent's stays below it. Returns the settled slot.
  int HeapUp(int i) {
    if (i <= 1 || Compare(mHeap[i].priority, mHeap[Parent(i)].priority) >= 0) {
      mIndex[mHeap[i].node] = i;
      return i;
    }
    Slot moving = std::move(mHeap[i]);
    while (i > 1) {
      const int parent = Parent(i);
      if (Compare(moving.priority, mHeap[parent].priority) >= 0) break;
      mHeap[i] = std::move(mHeap[parent]);
      mIndex[mHeap[i].node] = i;
      i = parent;
    }
    mHeap[i] = std::move(moving);
    mIndex[mHeap[i].node] = i;
    return i;
  }

  // The heap slots: slot s at index s + 2 of a block on a 64-byte boundary, so that each group
  // of four children (4i-2 ... 4i+1) starts on a multiple of four.
  class HeapArray {
   public:
    HeapArray() : v_(kLead) {}
    Slot& operator[](int64_t s) { return v_[static_cast<size_t>(s) + kLead]; }
    const Slot& operator[](int64_t s) const { return v_[static_cast<size_t>(s) + kLead]; }
    size_t size() const { return v_.size() - kLead; }
    void push_back(Slot slot) { v_.push_back(std::move(slot)); }
    void clear() { v_.resize(kLead); }

   private:
    static constexpr size_t kLead = 2;
    std::vector<Slot, detail::CacheLineAllocator<Slot>> v_;
  };

  DefaultPriorityComparer<P> mComparer;
  detail::KeyIndex<K> mDict;
  HeapArray mHeap;  // slot 0 unused; slots 1..mHeapCount live, the rest spare
  int mHeapCount = 0;
  std::vector<Slot, detail::CacheLineAllocator<Slot>> mRun;  // a ring; its size is 0 or a power of two
  size_t mRunFront = 0;  // position of the first entry (live while the run has any)
  size_t mRunSize = 0;   // positions from the front to the last entry, gaps included
  int mRunLive = 0;
  P mMark{};  // the run's last appended priority since the queue was last empty
  bool mMarked = false;
  std::vector<Node, detail::CacheLineAllocator<Node>> mNodes;
  std::vector<int> mIndex;  // each node's position: a heap slot, or a run position as RunCode
  std::vector<int> mFree;   // nodes ready for reuse
  int mUnordered = 0;       // NaN priorities in the heap; while none, plain < orders it
  std::vector<Slot, detail::CacheLineAllocator<Slot>> mBatch;  // sorted; live from mBatchFront
  size_t mBatchFront = 0;  // position of the first entry (live while the batch has any)
  size_t mBatchEnd = 0;    // one past the last entry, gaps included
  int mBatchLive = 0;
  std::vector<Slot, detail::CacheLineAllocator<Slot>> mSortScratch;  // room for sorting the heap
};

}  // namespace Ovix::Collections
