#include "foundation/timers/keyed_priority_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Ovix::Collections::InvalidOperationError;
using Ovix::Collections::KeyedPriorityQueue;

using Queue = KeyedPriorityQueue<std::string, std::string, int>;

// Records every head change as "oriHead>newHead".
struct Recorder {
  explicit Recorder(Queue& q) {
    q.onHeadChanged += [this](Queue&, std::string ori, std::string now) { events.push_back(ori + ">" + now); };
  }
  std::vector<std::string> events;
};

struct EventCase {
  const char* name;
  std::vector<std::pair<std::string, int>> before;  // enqueued before recording starts
  enum class Op { Enqueue, Dequeue, Remove } op;
  std::string key;
  int priority;
  std::vector<std::string> events;
  std::string head;  // value at the head afterwards ("" when empty)
  friend void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }
};

class HeadChangeTable : public ::testing::TestWithParam<EventCase> {};

TEST_P(HeadChangeTable, RaisesExactlyTheListedEvents) {
  const EventCase& c = GetParam();
  Queue q;
  for (const auto& [k, p] : c.before) q.Enqueue(k, "v" + k, p);
  Recorder rec(q);
  switch (c.op) {
    case EventCase::Op::Enqueue: q.Enqueue(c.key, "v" + c.key, c.priority); break;
    case EventCase::Op::Dequeue: q.Dequeue(); break;
    case EventCase::Op::Remove: EXPECT_TRUE(q.RemoveFromQueue(c.key)); break;
  }
  EXPECT_EQ(rec.events, c.events);
  EXPECT_EQ(q.Count() > 0 ? q.Peek() : std::string(), c.head);
  EXPECT_TRUE(q.IsConsistent());
}

INSTANTIATE_TEST_SUITE_P(
    KeyedPriorityQueue, HeadChangeTable,
    ::testing::Values(
        EventCase{"EnqueueIntoEmpty", {}, EventCase::Op::Enqueue, "a", 5, {">va"}, "va"},
        EventCase{"EnqueueNewMinimum", {{"a", 5}, {"b", 7}}, EventCase::Op::Enqueue, "c", 1, {"va>vc"}, "vc"},
        EventCase{"EnqueueEqualToHead", {{"a", 5}}, EventCase::Op::Enqueue, "b", 5, {}, "va"},
        EventCase{"EnqueueBelowHead", {{"a", 5}}, EventCase::Op::Enqueue, "b", 9, {}, "va"},
        EventCase{"DequeueOnlyEntry", {{"a", 5}}, EventCase::Op::Dequeue, "", 0, {}, ""},
        EventCase{"DequeueHead", {{"a", 5}, {"b", 6}}, EventCase::Op::Dequeue, "", 0, {}, "vb"},
        EventCase{"RemoveOnlyEntry", {{"a", 5}}, EventCase::Op::Remove, "a", 0, {"va>"}, ""},
        EventCase{"RemoveHead", {{"a", 5}, {"b", 6}, {"c", 7}}, EventCase::Op::Remove, "a", 0, {"va>vb"}, "vb"},
        EventCase{"RemoveBelowHead", {{"a", 5}, {"b", 6}, {"c", 7}}, EventCase::Op::Remove, "c", 0, {}, "va"}),
    [](const auto& info) { return std::string(info.param.name); });

// A head-change handler that changes the queue when the head is removed: the removal is
// finished before the handler runs, so the handler's change is what remains.
struct HandlerCase {
  const char* name;
  void (*act)(Queue& q);  // run by the first event only
  std::vector<std::string> events;
  std::vector<std::string> drained;  // values dequeued afterwards, in order
  friend void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }
};

class HeadChangeHandlerTable : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HeadChangeHandlerTable, MayChangeTheQueueWhenTheHeadIsRemoved) {
  const HandlerCase& c = GetParam();
  Queue q;
  q.Enqueue("a", "va", 1);
  q.Enqueue("b", "vb", 2);
  q.Enqueue("c", "vc", 3);
  std::vector<std::string> events;
  bool acted = false;
  q.onHeadChanged += [&](Queue& self, std::string ori, std::string now) {
    events.push_back(ori + ">" + now);
    if (!acted) {
      acted = true;
      c.act(self);
    }
  };
  EXPECT_TRUE(q.RemoveFromQueue("a"));
  EXPECT_EQ(events, c.events);
  EXPECT_TRUE(q.IsConsistent());
  EXPECT_FALSE(q.Contains("a"));
  EXPECT_EQ(q.Count(), static_cast<int>(c.drained.size()));
  std::vector<std::string> drained;
  while (q.Count() > 0) {
    std::string key;
    int priority = 0;
    const std::string value = q.Dequeue(key, priority);
    EXPECT_EQ(value, "v" + key);
    EXPECT_FALSE(q.Contains(key));
    drained.push_back(value);
  }
  EXPECT_EQ(drained, c.drained);
  // The queue stays usable.
  q.Enqueue("z", "vz", 9);
  EXPECT_EQ(q.Peek(), "vz");
  EXPECT_TRUE(q.IsConsistent());
}

INSTANTIATE_TEST_SUITE_P(
    KeyedPriorityQueue, HeadChangeHandlerTable,
    ::testing::Values(HandlerCase{"Clear", [](Queue& q) { q.Clear(); }, {"va>vb"}, {}},
                      HandlerCase{"Enqueue", [](Queue& q) { q.Enqueue("d", "vd", 0); }, {"va>vb", "vb>vd"}, {"vd", "vb", "vc"}},
                      HandlerCase{"EnqueueBelowHead", [](Queue& q) { q.Enqueue("d", "vd", 5); }, {"va>vb"}, {"vb", "vc", "vd"}},
                      HandlerCase{"Remove", [](Queue& q) { EXPECT_TRUE(q.RemoveFromQueue("b")); }, {"va>vb", "vb>vc"}, {"vc"}},
                      HandlerCase{"Dequeue", [](Queue& q) { EXPECT_EQ(q.Dequeue(), "vb"); }, {"va>vb"}, {"vc"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyedPriorityQueue, EqualPrioritiesKeepTheirOrderOfArrivalAtTheHead) {
  Queue q;
  q.Enqueue("first", "1", 3);
  q.Enqueue("second", "2", 3);
  std::string key;
  int priority = 0;
  EXPECT_EQ(q.Peek(key, priority), "1");
  EXPECT_EQ(key, "first");
  EXPECT_EQ(priority, 3);
}

TEST(KeyedPriorityQueue, RemovalBelowTheHeadWhoseFillerMustRiseKeepsHeapOrder) {
  // An entry at 100 comes first, so that the rest sort below it and go to the heap. Heap slots
  // 1..7 hold 0, 10, 1, 11, 12, 2, 3. Removing 11 (slot 4, under 10) moves the last entry, 3,
  // into slot 4, from where it must rise above 10.
  KeyedPriorityQueue<int, int, int> q;
  q.Enqueue(100, 100, 100);
  const int prios[] = {0, 10, 1, 11, 12, 2, 3};
  for (int i = 0; i < 7; ++i) q.Enqueue(i, prios[i], prios[i]);
  ASSERT_TRUE(q.IsConsistent());
  EXPECT_TRUE(q.RemoveFromQueue(3));  // priority 11, a leaf under 10
  EXPECT_TRUE(q.IsConsistent());
  std::vector<int> order;
  while (q.Count() > 0) order.push_back(q.Dequeue());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 10, 12, 100}));
}

TEST(KeyedPriorityQueue, MisuseFailsAndChangesNothing) {
  Queue q;
  EXPECT_THROW(q.Dequeue(), InvalidOperationError);
  EXPECT_THROW(q.Peek(), InvalidOperationError);
  try {
    q.Peek();
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Empty Queue");
  }
  EXPECT_FALSE(q.RemoveFromQueue("a"));

  q.Enqueue("a", "va", 1);
  Recorder rec(q);
  try {
    q.Enqueue("a", "other", 0);
    ADD_FAILURE() << "duplicate key accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "An element with the same key already exists in the KeyedPriorityQueue");
  }
  EXPECT_EQ(q.Count(), 1);
  EXPECT_EQ(q.Peek(), "va");
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(q.IsConsistent());
  EXPECT_FALSE(q.RemoveFromQueue("b"));

  std::string value = "stale";
  int priority = 42;
  EXPECT_FALSE(q.TryGetItem("b", value, priority));
  EXPECT_EQ(value, "");
  EXPECT_EQ(priority, 0);
  value = "stale";
  EXPECT_FALSE(q.TryGetItem("b", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(q.TryGetItem("a", value, priority));
  EXPECT_EQ(value, "va");
  EXPECT_EQ(priority, 1);
}

TEST(KeyedPriorityQueue, ClearForgetsEveryKeyAndStartsAfresh) {
  Queue q;
  for (int i = 0; i < 10; ++i) q.Enqueue("k" + std::to_string(i), "v", i);
  q.Dequeue();
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(q.Contains("k" + std::to_string(i)));
  EXPECT_THROW(q.Peek(), InvalidOperationError);
  q.Enqueue("k1", "again", 1);
  EXPECT_EQ(q.Peek(), "again");
  EXPECT_TRUE(q.IsConsistent());
}

TEST(KeyedPriorityQueue, AComparerReplacesTheNaturalOrder) {
  KeyedPriorityQueue<int, int, int> q;
  q.priorityComparer = [](int a, int b) { return b < a ? -1 : (a < b ? 1 : 0); };
  for (int p : {4, 9, 1, 7}) q.Enqueue(p, p, p);
  std::vector<int> order;
  while (q.Count() > 0) order.push_back(q.Dequeue());
  EXPECT_EQ(order, (std::vector<int>{9, 7, 4, 1}));
}

TEST(KeyedPriorityQueue, NaNPrioritiesSortFirstAndKeepTheHeapSound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  KeyedPriorityQueue<int, int, double> q;
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) q.Enqueue(i, i, rng() % 4 == 0 ? nan : static_cast<double>(rng() % 50));
  for (int i = 0; i < 50; ++i) q.RemoveFromQueue(static_cast<int>(rng() % 200));
  ASSERT_TRUE(q.IsConsistent());
  int key = 0;
  double prev = -std::numeric_limits<double>::infinity(), p = 0;
  bool seen_number = false;
  while (q.Count() > 0) {
    q.Dequeue(key, p);
    if (std::isnan(p)) {
      EXPECT_FALSE(seen_number) << "NaN after a number";
    } else {
      EXPECT_GE(p, prev);
      prev = p;
      seen_number = true;
    }
  }
}

// Random operations against a model: a multiset of (priority, key) and a key map.
TEST(KeyedPriorityQueue, MatchesAModelUnderRandomOperations) {
  KeyedPriorityQueue<int, int, int> q;
  std::multiset<std::pair<int, int>> order;
  std::map<int, std::pair<int, int>> items;  // key -> (value, priority)
  std::mt19937 rng(20240601);
  int head_events = 0;
  q.onHeadChanged += [&](KeyedPriorityQueue<int, int, int>&, int, int) { ++head_events; };

  for (int step = 0; step < 20000; ++step) {
    const int key = static_cast<int>(rng() % 300);
    const int op = static_cast<int>(rng() % 10);
    if (op < 5) {
      const int priority = static_cast<int>(rng() % 40);  // many ties
      const bool was_head = !order.empty() && priority < order.begin()->first;
      const int events_before = head_events;
      if (items.count(key)) {
        EXPECT_THROW(q.Enqueue(key, step, priority), std::invalid_argument);
      } else {
        q.Enqueue(key, step, priority);
        items[key] = {step, priority};
        order.insert({priority, key});
        EXPECT_EQ(head_events - events_before, (was_head || items.size() == 1) ? 1 : 0);
      }
    } else if (op < 7) {
      if (order.empty()) {
        EXPECT_THROW(q.Dequeue(), InvalidOperationError);
      } else {
        int k = 0, p = 0;
        const int events_before = head_events;
        const int v = q.Dequeue(k, p);
        EXPECT_EQ(head_events, events_before);
        ASSERT_EQ(p, order.begin()->first);
        ASSERT_TRUE(items.count(k));
        EXPECT_EQ(items[k], std::make_pair(v, p));
        order.erase(order.find({p, k}));
        items.erase(k);
      }
    } else if (op < 9) {
      const bool present = items.count(key) > 0;
      EXPECT_EQ(q.RemoveFromQueue(key), present);
      if (present) {
        order.erase(order.find({items[key].second, key}));
        items.erase(key);
      }
    } else {
      int v = -1, p = -1;
      const bool present = items.count(key) > 0;
      EXPECT_EQ(q.TryGetItem(key, v, p), present);
      if (present) {
        EXPECT_EQ(std::make_pair(v, p), items[key]);
      }
      EXPECT_EQ(q.Contains(key), present);
    }
    ASSERT_EQ(q.Count(), static_cast<int>(items.size()));
    if (step % 97 == 0) {
      ASSERT_TRUE(q.IsConsistent()) << "step " << step;
    }
    if (!order.empty()) {
      int k = 0, p = 0;
      q.Peek(k, p);
      ASSERT_EQ(p, order.begin()->first);
    }
  }
  EXPECT_TRUE(q.IsConsistent());
}

// Entries that arrive in rising order sit in the run, the others in the heap: equal
// priorities across the two still leave in order of arrival, and removals leave gaps that
// neither growth nor compaction reorders.
TEST(KeyedPriorityQueue, RisingAndStragglingEntriesLeaveInOrder) {
  KeyedPriorityQueue<int, int, int> q;
  // 0:5 and 1:7 rise (run); 2:5 and 3:6 arrive below the last rise (heap); 4:7 rises again.
  const std::pair<int, int> arrivals[] = {{0, 5}, {1, 7}, {2, 5}, {3, 6}, {4, 7}};
  for (const auto& [k, p] : arrivals) q.Enqueue(k, k, p);
  ASSERT_TRUE(q.IsConsistent());
  std::vector<int> order;
  while (q.Count() > 0) order.push_back(q.Dequeue());
  EXPECT_EQ(order, (std::vector<int>{0, 2, 3, 1, 4}));

  // A re-keyed head goes after the entries already waiting at its new priority, in either part.
  KeyedPriorityQueue<int, int, int> rekey;
  for (int k = 0; k < 4; ++k) rekey.Enqueue(k, k, k < 2 ? 1 : 3);  // 0:1 1:1 2:3 3:3
  rekey.Enqueue(9, 9, 2);                                          // below the mark: heap
  rekey.ReplaceHeadPriority(3);                                    // 0 moves after 2 and 3
  rekey.ReplaceHeadPriority(2);                                    // 1 moves after 9
  ASSERT_TRUE(rekey.IsConsistent());
  order.clear();
  while (rekey.Count() > 0) order.push_back(rekey.Dequeue());
  EXPECT_EQ(order, (std::vector<int>{9, 1, 2, 3, 0}));

  // Many removals inside the run between arrivals: the ring compacts and grows in order.
  KeyedPriorityQueue<int, int, int> gaps;
  int next = 0;
  std::vector<int> expected;
  for (; next <= 600; ++next) {
    gaps.Enqueue(next, next, next);
    if (next % 3 == 1) {
      ASSERT_TRUE(gaps.RemoveFromQueue(next));  // the last entry
    } else if (next % 3 == 0 && next > 0) {
      ASSERT_TRUE(gaps.RemoveFromQueue(next - 1));  // one before the last
    }
    if (next % 50 == 0) {
      ASSERT_TRUE(gaps.IsConsistent()) << next;
    }
  }
  for (int k = 0; k < next; k += 3) expected.push_back(k);
  int key = 0, priority = 0;
  for (int want : expected) {
    ASSERT_EQ(gaps.Peek(key, priority), want);
    EXPECT_TRUE(gaps.TryGetItem(want, key, priority));
    EXPECT_EQ(priority, want);
    gaps.Dequeue();
  }
  EXPECT_EQ(gaps.Count(), 0);
  EXPECT_TRUE(gaps.IsConsistent());
}

// Timer-like use against a model: heads re-keyed by one of a few intervals, new entries near
// the current time, removals by key and occasional stragglers; heads, priorities and counts
// agree with the model and the parts stay sound.
struct RisingCase {
  const char* name;
  std::vector<int> intervals;  // a re-keyed head moves on by one of these
  int stragglerEvery;          // an arrival below the current time every n steps (0: none)
  friend void PrintTo(const RisingCase& c, std::ostream* os) { *os << c.name; }
};

class RisingTable : public ::testing::TestWithParam<RisingCase> {};

TEST_P(RisingTable, MatchesAModel) {
  const RisingCase& c = GetParam();
  KeyedPriorityQueue<int, int, int> q;
  std::multiset<std::pair<int, int>> order;  // (priority, key)
  std::map<int, int> priorities;             // key -> priority
  std::mt19937 rng(99);
  int next_key = 0;
  for (; next_key < 200; ++next_key) {
    const int p = static_cast<int>(rng() % 100);
    q.Enqueue(next_key, next_key, p);
    order.insert({p, next_key});
    priorities[next_key] = p;
  }
  for (int step = 0; step < 20000; ++step) {
    int key = 0, p = 0;
    q.Peek(key, p);
    ASSERT_EQ(p, order.begin()->first) << "step " << step;
    const int op = static_cast<int>(rng() % 10);
    if (op < 6) {  // the head repeats
      const int np = p + c.intervals[rng() % c.intervals.size()];
      order.erase(order.find({p, key}));
      order.insert({np, key});
      priorities[key] = np;
      q.ReplaceHeadPriority(np);
    } else if (op < 8) {  // a new entry near now, or below it
      const bool straggler = c.stragglerEvery > 0 && step % c.stragglerEvery == 0;
      const int np = straggler ? p - static_cast<int>(rng() % 20) : p + static_cast<int>(rng() % 300);
      q.Enqueue(next_key, next_key, np);
      order.insert({np, next_key});
      priorities[next_key] = np;
      ++next_key;
    } else {  // a removal by key, or the head leaves
      auto it = priorities.begin();
      std::advance(it, static_cast<long>(rng() % priorities.size()));
      const int k = op == 8 ? it->first : key;
      ASSERT_TRUE(q.RemoveFromQueue(k));
      order.erase(order.find({priorities[k], k}));
      priorities.erase(k);
      if (priorities.size() < 50) {
        for (int i = 0; i < 50; ++i, ++next_key) {
          q.Enqueue(next_key, next_key, p + i);
          order.insert({p + i, next_key});
          priorities[next_key] = p + i;
        }
      }
    }
    ASSERT_EQ(q.Count(), static_cast<int>(priorities.size()));
    if (step % 211 == 0) {
      ASSERT_TRUE(q.IsConsistent()) << "step " << step;
      const auto& [k, want] = *std::next(priorities.begin(), static_cast<long>(rng() % priorities.size()));
      int v = 0, got = 0;
      ASSERT_TRUE(q.TryGetItem(k, v, got));
      EXPECT_EQ(got, want);
      EXPECT_EQ(v, k);
    }
  }
  EXPECT_TRUE(q.IsConsistent());
  int prev = std::numeric_limits<int>::min();
  while (q.Count() > 0) {
    int k = 0, p = 0;
    q.Dequeue(k, p);
    EXPECT_GE(p, prev);
    prev = p;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyedPriorityQueue, RisingTable,
                         ::testing::Values(RisingCase{"OneInterval", {100}, 0}, RisingCase{"ThreeIntervals", {30, 100, 250}, 0},
                                           RisingCase{"WithStragglers", {100}, 7}, RisingCase{"ZeroAndNegativeSteps", {0, -5, 40}, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

// Re-keying the head in place against a model: the order, the key map and the head-change
// events stay those of a removal followed by a new insertion.
TEST(KeyedPriorityQueue, ReplacingTheHeadPriorityKeepsOrderAndKeys) {
  KeyedPriorityQueue<int, int, int> q;
  std::multiset<std::pair<int, int>> order;  // (priority, key)
  std::mt19937 rng(77);
  for (int k = 0; k < 500; ++k) {
    const int p = static_cast<int>(rng() % 100);
    q.Enqueue(k, k * 10, p);
    order.insert({p, k});
  }
  std::vector<std::pair<int, int>> events;
  q.onHeadChanged += [&](KeyedPriorityQueue<int, int, int>&, int ori, int now) { events.push_back({ori, now}); };
  for (int step = 0; step < 5000; ++step) {
    int key = 0, p = 0;
    const int value = q.PeekMutable(key, p);
    EXPECT_EQ(value, key * 10);
    ASSERT_EQ(p, order.begin()->first);
    const int next = p + static_cast<int>(rng() % 50);
    order.erase(order.find({p, key}));
    order.insert({next, key});
    events.clear();
    q.ReplaceHeadPriority(next);
    int head = 0, hp = 0;
    q.Peek(head, hp);
    EXPECT_EQ(hp, order.begin()->first);
    if (head != key) {
      EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{key * 10, head * 10}}));
    } else {
      EXPECT_TRUE(events.empty());
    }
    int v = 0, vp = 0;
    ASSERT_TRUE(q.TryGetItem(key, v, vp));
    EXPECT_EQ(vp, next);
    if (step % 251 == 0) {
      ASSERT_TRUE(q.IsConsistent());
    }
  }
  EXPECT_TRUE(q.IsConsistent());
  // A re-keyed head goes below the entries of equal priority, as a new arrival would.
  // In the run, and (behind an entry at 100 that arrived first) in the heap.
  for (const bool heap : {false, true}) {
    KeyedPriorityQueue<int, int, int> ties;
    if (heap) ties.Enqueue(100, 100, 100);
    for (int k = 0; k < 6; ++k) ties.Enqueue(k, k, k == 0 ? 0 : 5);
    ties.ReplaceHeadPriority(5);
    EXPECT_EQ(ties.Peek(), 1) << (heap ? "heap" : "run");
    EXPECT_TRUE(ties.IsConsistent());
  }
  Queue empty;
  EXPECT_THROW(empty.ReplaceHeadPriority(1), InvalidOperationError);
}

// A burst of entries out of order (more than a few thousand) is sorted once into the batch
// when the head is next taken. Equal priorities of one burst leave in their order of arrival;
// a rising entry's before the batch's, an earlier burst's before a later one's, and the batch's
// before an entry that arrives after the sorting.
TEST(KeyedPriorityQueue, ABurstSortedOnceKeepsArrivalOrderAcrossTheParts) {
  constexpr int kBurst = 6000;  // above the size from which the heap is sorted
  KeyedPriorityQueue<int, int, int> q;
  q.Enqueue(-1, -1, 5);    // run, rising
  q.Enqueue(-2, -2, 100);  // run; the rest sort below it
  for (int k = 0; k < kBurst; ++k) q.Enqueue(k, k, 5);
  EXPECT_EQ(q.Dequeue(), -1);  // sorts the heap
  ASSERT_TRUE(q.IsConsistent());
  q.Enqueue(-3, -3, 5);  // into the heap, after the sorting
  // A second, larger burst while the first waits in the batch: sorted and merged in behind it.
  for (int k = kBurst; k < 3 * kBurst; ++k) q.Enqueue(k, k, 5);
  q.ReplaceHeadPriority(5);  // the head (key 0) moves behind every 5 waiting
  ASSERT_TRUE(q.IsConsistent());
  std::vector<int> expected;
  for (int k = 1; k < kBurst; ++k) expected.push_back(k);
  expected.push_back(-3);
  for (int k = kBurst; k < 3 * kBurst; ++k) expected.push_back(k);
  expected.push_back(0);
  expected.push_back(-2);
  std::vector<int> order;
  while (q.Count() > 0) {
    order.push_back(q.Dequeue());
    if (order.size() % 1000 == 1) {
      ASSERT_TRUE(q.IsConsistent()) << order.size();
    }
  }
  EXPECT_EQ(order, expected);
}

// Entries that reach the heap in sorted order keep their arrival order there, and the sorting
// must keep it too: between ties, and between what the natural order calls equal (NaNs of
// either sign, zeroes of either sign), whatever the bits.
struct SortedTiesCase {
  const char* name;
  double (*priority)(int arrival);
  friend void PrintTo(const SortedTiesCase& c, std::ostream* os) { *os << c.name; }
};

class SortedTiesTable : public ::testing::TestWithParam<SortedTiesCase> {};

TEST_P(SortedTiesTable, LeaveInArrivalOrder) {
  const SortedTiesCase& c = GetParam();
  constexpr int kBurst = 5000;
  KeyedPriorityQueue<int, int, double> q;
  q.Enqueue(-1, -1, 1e9);  // run; the rest sort below it and go to the heap
  for (int k = 0; k < kBurst; ++k) q.Enqueue(k, k, c.priority(k));
  for (int k = 0; k < kBurst; ++k) {
    ASSERT_EQ(q.Dequeue(), k);
    if (k == 0) {
      ASSERT_TRUE(q.IsConsistent());
    }
  }
  EXPECT_EQ(q.Dequeue(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    KeyedPriorityQueue, SortedTiesTable,
    ::testing::Values(SortedTiesCase{"ZeroesOfBothSigns", [](int k) { return k % 2 == 0 ? -0.0 : 0.0; }},
                      SortedTiesCase{"NaNsOfBothSigns",
                                     [](int k) {
                                       const double nan = std::numeric_limits<double>::quiet_NaN();
                                       return k % 3 == 0 ? -nan : nan;
                                     }},
                      SortedTiesCase{"RisingPairs", [](int k) { return static_cast<double>(k / 2); }},
                      SortedTiesCase{"RisingPairsBelowZero", [](int k) { return -3000.0 + 0.25 * static_cast<double>(k / 2); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Timer-like use of large bursts against a model: every head, priority lookup and count agrees
// while the batch is taken from, removed from, merged into and mixed with the run and heap.
struct BurstCase {
  const char* name;
  int burst;           // entries per burst, in random order
  int range;           // a burst's priorities lie in now ... now + range - 1 (few values: many ties)
  int bursts;          // one more burst half way through each burst's worth of steps
  int removeEvery;     // a removal by key every n steps (0: none)
  int stragglerEvery;  // a head re-keyed only a little (below the run's last) every n steps (0: none)
  int shift;           // added to every burst's priorities
  friend void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }
};

class BurstTable : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstTable, MatchesAModel) {
  const BurstCase& c = GetParam();
  KeyedPriorityQueue<int, int, int> q;
  std::multiset<std::pair<int, int>> order;  // (priority, key)
  std::map<int, int> priorities;             // key -> priority
  std::mt19937 rng(31);
  int next_key = 0;
  auto burst = [&](int now) {
    for (int i = 0; i < c.burst; ++i, ++next_key) {
      const int p = now + c.shift + static_cast<int>(rng() % static_cast<unsigned>(c.range));
      q.Enqueue(next_key, next_key, p);
      order.insert({p, next_key});
      priorities[next_key] = p;
    }
  };
  burst(0);
  for (int step = 0; step < c.burst * c.bursts && !priorities.empty(); ++step) {
    if (step % c.burst == c.burst / 2 && step / c.burst + 1 < c.bursts) burst(order.begin()->first);
    int key = 0, p = 0;
    const int value = q.PeekMutable(key, p);
    ASSERT_EQ(p, order.begin()->first) << "step " << step;
    ASSERT_EQ(value, key);
    if (c.removeEvery > 0 && step % c.removeEvery == 0) {
      const auto it = std::next(priorities.begin(), static_cast<long>(rng() % priorities.size()));
      const int k = it->first;
      order.erase(order.find({it->second, k}));
      priorities.erase(it);
      ASSERT_TRUE(q.RemoveFromQueue(k));
    } else {
      const bool straggle = c.stragglerEvery > 0 && step % c.stragglerEvery == 0;
      const int np = p + (straggle ? static_cast<int>(rng() % 3) : c.range + static_cast<int>(rng() % 50));
      order.erase(order.find({p, key}));
      order.insert({np, key});
      priorities[key] = np;
      q.ReplaceHeadPriority(np);
    }
    ASSERT_EQ(q.Count(), static_cast<int>(priorities.size()));
    if (step % 397 == 0) {
      ASSERT_TRUE(q.IsConsistent()) << "step " << step;
      const auto& [k, want] = *std::next(priorities.begin(), static_cast<long>(rng() % priorities.size()));
      int v = 0, got = 0;
      ASSERT_TRUE(q.TryGetItem(k, v, got));
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_TRUE(q.IsConsistent());
  while (q.Count() > 0) {
    int k = 0, p = 0;
    q.Dequeue(k, p);
    ASSERT_EQ(p, order.begin()->first);
    order.erase(order.find({p, k}));
  }
}

INSTANTIATE_TEST_SUITE_P(KeyedPriorityQueue, BurstTable,
                         ::testing::Values(BurstCase{"OneBurstOneInterval", 10000, 10000, 1, 0, 0, 0},
                                           BurstCase{"ManyTies", 8000, 16, 1, 0, 0, 0},
                                           BurstCase{"RemovalsInTheBatch", 8000, 5000, 2, 3, 0, 0},
                                           BurstCase{"BurstsMergeIntoTheBatchBelowZero", 6000, 3000, 4, 0, 0, -20000},
                                           BurstCase{"StragglersIntoTheHeap", 8000, 2000, 3, 11, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
