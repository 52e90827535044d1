#pragma once
// A min-heap whose entries carry unique keys: take the smallest priority, or find, read and
// remove an entry by key.
//
// Slot 0 of the heap array is never used; slots 1..Count() hold the live entries, and the
// slots after them keep spare nodes for reuse, so a queue with as many removals as insertions
// allocates nothing (the key map is open-addressed in one array). Each slot has four children
// (slot i: 4i-2 ... 4i+1), which halves the depth a sift walks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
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
  // One entry; its priority and slot index are kept in the heap arrays.
  class Node {
   public:
    K key{};
    V value{};
  };

  // Raised by Enqueue when the new entry becomes the head, and by RemoveFromQueue when the head
  // is removed (newHead is the default of V when the queue is left empty).
  engine::Event<void(KeyedPriorityQueue& q, V oriHead, V newHead)> onHeadChanged;
  // When set, orders priorities instead of the natural order.
  CompareDelegate<P> priorityComparer;

  KeyedPriorityQueue() { mHeap.push_back(Slot{}); }
  KeyedPriorityQueue(const KeyedPriorityQueue&) = delete;
  KeyedPriorityQueue& operator=(const KeyedPriorityQueue&) = delete;

  void Enqueue(K key, V value, P priority) {
    if (mCount == std::numeric_limits<int>::max()) throw std::length_error("KeyedPriorityQueue is full");
    const int slot = mCount + 1;
    if (slot == static_cast<int>(mHeap.size())) {
      // A new spare node; the queue itself is unchanged if the key turns out to be taken.
      mNodes.emplace_back();
      try {
        mIndex.push_back(0);
        try {
          mHeap.push_back(Slot{P{}, static_cast<int>(mNodes.size()) - 1});
        } catch (...) {
          mIndex.pop_back();
          throw;
        }
      } catch (...) {
        mNodes.pop_back();
        throw;
      }
    }
    const int id = mHeap[slot].node;
    if (!mDict.insert(key, id))
      throw std::invalid_argument("An element with the same key already exists in the KeyedPriorityQueue");
    const int oriHead = mCount > 0 ? mHeap[1].node : -1;
    mCount = slot;
    Node& node = mNodes[id];
    node.key = std::move(key);
    node.value = std::move(value);
    mUnordered += Unordered(priority);
    mHeap[slot].priority = std::move(priority);
    const int settled = HeapUp(slot);
    if (settled == 1 && !onHeadChanged.empty())
      onHeadChanged.Invoke(*this, oriHead >= 0 ? mNodes[oriHead].value : V{}, mNodes[mHeap[1].node].value);
  }

  V Dequeue() {
    Node& node = mNodes[TakeHead()];
    V value = std::move(node.value);
    Reset(node);
    mHeap[mCount + 1].priority = P{};
    return value;
  }

  V Dequeue(K& key, P& priority) {
    Node& node = mNodes[TakeHead()];
    V value = std::move(node.value);
    key = std::move(node.key);
    priority = std::move(mHeap[mCount + 1].priority);  // the slot it was parked in
    Reset(node);
    mHeap[mCount + 1].priority = P{};
    return value;
  }

  // The head's value, left in place; valid until the queue next changes.
  const V& Peek() const {
    if (mCount <= 0) throw InvalidOperationError("Empty Queue");
    return mNodes[mHeap[1].node].value;
  }

  const V& Peek(K& key, P& priority) const {
    if (mCount <= 0) throw InvalidOperationError("Empty Queue");
    const Node& node = mNodes[mHeap[1].node];
    key = node.key;
    priority = mHeap[1].priority;
    return node.value;
  }

  // The head's value, for changing in place; valid until the queue next changes (a node stays
  // in place through ReplaceHeadPriority unless a head-change handler changes the queue).
  V& PeekMutable(K& key, P& priority) {
    if (mCount <= 0) throw InvalidOperationError("Empty Queue");
    const Node& node = mNodes[mHeap[1].node];
    key = node.key;
    priority = mHeap[1].priority;
    return mNodes[mHeap[1].node].value;
  }

  // Gives the head a new priority in place and sifts it down below any equal priorities: a
  // repeating entry moves on without leaving the key map. Raises onHeadChanged when another entry becomes the head.
  void ReplaceHeadPriority(P priority) {
    if (mCount <= 0) throw InvalidOperationError("Empty Queue");
    const int oriHead = mHeap[1].node;
    mUnordered += Unordered(priority) - Unordered(mHeap[1].priority);
    mHeap[1].priority = std::move(priority);
    Heapify<true>(1);
    const int newHead = mHeap[1].node;
    if (newHead != oriHead && !onHeadChanged.empty()) {
      V ori = mNodes[oriHead].value;
      V now = mNodes[newHead].value;
      onHeadChanged.Invoke(*this, std::move(ori), std::move(now));
    }
  }

  // A hint before the head moves on: starts loading the node of the entry that follows it.
  void PrefetchNextHead() const {
    if (mCount < 2) return;
    int next = 2;
    for (int c = 3; c <= std::min(mCount, 5); ++c)
      if (Compare(mHeap[c].priority, mHeap[next].priority) < 0) next = c;
    __builtin_prefetch(&mNodes[mHeap[next].node]);
  }

  bool RemoveFromQueue(const K& key) {
    if (mCount <= 0) return false;
    const int id = mDict.erase(key);
    if (id < 0) return false;
    const int i = mIndex[id];
    mUnordered -= Unordered(mHeap[i].priority);
    mHeap[i] = std::move(mHeap[mCount]);
    mIndex[mHeap[i].node] = i;
    mHeap[mCount] = Slot{P{}, id};
    mIndex[id] = mCount;
    --mCount;
    if (i <= mCount) {
      Heapify(i);
      HeapUp(i);
    }
    // The removal is complete before a handler runs, and nothing here touches the queue after
    // it: a handler may change the queue freely.
    const bool raise = i == 1 && !onHeadChanged.empty();
    V oriHead = raise ? std::move(mNodes[id].value) : V{};
    Reset(mNodes[id]);
    if (raise) {
      V newHead = mCount > 0 ? mNodes[mHeap[1].node].value : V{};
      onHeadChanged.Invoke(*this, std::move(oriHead), std::move(newHead));
    }
    return true;
  }

  bool TryGetItem(const K& key, V& value) const {
    value = V{};
    if (mCount <= 0) return false;
    P priority{};
    return TryGetItem(key, value, priority);
  }

  bool TryGetItem(const K& key, V& value, P& priority) const {
    const int id = mCount > 0 ? mDict.find(key) : -1;
    if (id < 0) {
      value = V{};
      priority = P{};
      return false;
    }
    value = mNodes[id].value;
    priority = mHeap[mIndex[id]].priority;
    return true;
  }

  bool Contains(const K& key) const { return mDict.contains(key); }
  int Count() const { return mCount; }

  // Drops every node, spare ones included.
  void Clear() {
    mDict.clear();
    mNodes.clear();
    mIndex.clear();
    mHeap.clear();
    mHeap.push_back(Slot{});
    mCount = 0;
    mUnordered = 0;
  }

  // Heap order, node indices and key map agree (a debugging aid).
  bool IsConsistent() const {
    if (mCount < 0 || static_cast<size_t>(mCount) + 1 > mHeap.size()) return false;
    if (mNodes.size() + 1 != mHeap.size() || mIndex.size() != mNodes.size()) return false;
    if (mDict.size() != static_cast<size_t>(mCount)) return false;
    for (int i = 1; i <= mCount; ++i) {
      const Slot& s = mHeap[i];
      if (s.node < 0 || static_cast<size_t>(s.node) >= mNodes.size()) return false;
      if (mIndex[s.node] != i) return false;
      if (i > 1 && Compare(s.priority, mHeap[Parent(i)].priority) < 0) return false;
      if (mDict.find(mNodes[s.node].key) != s.node) return false;
    }
    return true;
  }

 private:
  // A heap slot keeps the priority beside the node's id so that sifts stay in one array.
  struct Slot {
    P priority{};
    int node = -1;
  };

  int Compare(const P& p1, const P& p2) const {
    if (priorityComparer) return priorityComparer(p1, p2);
    return mComparer(p1, p2);
  }

  // Unlinks the head (it becomes the spare just past the live range) and returns its node id.
  int TakeHead() {
    if (mCount <= 0) throw InvalidOperationError("Empty Queue");
    const int id = mHeap[1].node;
    mUnordered -= Unordered(mHeap[1].priority);
    Slot head = std::move(mHeap[1]);
    mHeap[1] = std::move(mHeap[mCount]);
    mIndex[mHeap[1].node] = 1;
    mHeap[mCount] = std::move(head);  // parked with its priority until the caller has read it
    mIndex[id] = mCount;
    --mCount;
    mDict.erase(mNodes[id].key);
    Heapify(1);
    return id;
  }

  // The spare keeps no references.
  static void Reset(Node& node) {
    node.key = K{};
    node.value = V{};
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

  // Sift down; ties keep the parent (or, with kBelowTies, go below it, as a later arrival
  // would), and the leftmost child wins between equal children.
  template <bool kBelowTies = false>
  void Heapify(int i) {
    if (priorityComparer) {
      SiftDown<kBelowTies>(i, [this](const P& a, const P& b) { return priorityComparer(a, b) < 0; });
    } else if (mUnordered == 0) {
      SiftDown<kBelowTies>(i, [](const P& a, const P& b) { return a < b; });
    } else {
      SiftDown<kBelowTies>(i, [](const P& a, const P& b) { return NaturalLess(a, b); });
    }
  }

  // The smallest of the children from `first` (the leftmost among equals).
  template <class Less>
  int64_t SmallestChild(int64_t first, int64_t count, Less less) const {
    if (first + 3 <= count) {
      // Arithmetic on the comparisons rather than branches: which child is smallest is random.
      const int64_t a = first + static_cast<int64_t>(less(mHeap[first + 1].priority, mHeap[first].priority));
      const int64_t b = first + 2 + static_cast<int64_t>(less(mHeap[first + 3].priority, mHeap[first + 2].priority));
      const int64_t pick = static_cast<int64_t>(less(mHeap[b].priority, mHeap[a].priority));
      return a + pick * (b - a);
    }
    int64_t s = first;
    for (int64_t c = first + 1; c <= count; ++c) s = less(mHeap[c].priority, mHeap[s].priority) ? c : s;
    return s;
  }

  template <bool kBelowTies, class Less>
  void SiftDown(int i, Less less) {
    const int64_t count = mCount;
    if (FirstChild(i) > count) return;
    Slot moving = std::move(mHeap[i]);
    if constexpr (kBelowTies) {
      // A re-keyed head usually belongs near the bottom: take the hole down the path of
      // smallest children to a leaf, then back up to where the entry belongs.
      for (int64_t first = FirstChild(i); first <= count; first = FirstChild(i)) {
        const int64_t s = SmallestChild(first, count, less);
        mHeap[i] = std::move(mHeap[s]);
        mIndex[mHeap[i].node] = i;
        i = static_cast<int>(s);
      }
      while (i > 1 && less(moving.priority, mHeap[Parent(i)].priority)) {
        const int parent = Parent(i);
        mHeap[i] = std::move(mHeap[parent]);
        mIndex[mHeap[i].node] = i;
        i = parent;
      }
    } else {
      for (int64_t first = FirstChild(i); first <= count; first = FirstChild(i)) {
        const int64_t s = SmallestChild(first, count, less);
        if (!less(mHeap[s].priority, moving.priority)) break;
        mHeap[i] = std::move(mHeap[s]);
        mIndex[mHeap[i].node] = i;
        i = static_cast<int>(s);
      }
    }
    mHeap[i] = std::move(moving);
    mIndex[mHeap[i].node] = i;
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

  DefaultPriorityComparer<P> mComparer;
  detail::KeyIndex<K> mDict;
  std::vector<Slot> mHeap;   // slot 0 unused
  std::vector<Node> mNodes;  // one per heap slot after slot 0, live or spare
  std::vector<int> mIndex;   // each node's current slot, beside the heap for locality
  int mCount = 0;
  int mUnordered = 0;  // live NaN priorities; while none, plain < orders the heap
};

}  // namespace Ovix::Collections
