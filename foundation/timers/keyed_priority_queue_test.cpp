#include "foundation/timers/keyed_priority_queue.h"

#include <gtest/gtest.h>

#include <cmath>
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
  // Heap slots 1..7 hold 0, 10, 1, 11, 12, 2, 3. Removing 11 (slot 4, under 10) moves the last
  // entry, 3, into slot 4, from where it must rise above 10.
  KeyedPriorityQueue<int, int, int> q;
  const int prios[] = {0, 10, 1, 11, 12, 2, 3};
  for (int i = 0; i < 7; ++i) q.Enqueue(i, prios[i], prios[i]);
  ASSERT_TRUE(q.IsConsistent());
  EXPECT_TRUE(q.RemoveFromQueue(3));  // priority 11, a leaf under 10
  EXPECT_TRUE(q.IsConsistent());
  std::vector<int> order;
  while (q.Count() > 0) order.push_back(q.Dequeue());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 10, 12}));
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
  KeyedPriorityQueue<int, int, int> ties;
  for (int k = 0; k < 6; ++k) ties.Enqueue(k, k, k == 0 ? 0 : 5);
  ties.ReplaceHeadPriority(5);
  EXPECT_EQ(ties.Peek(), 1);
  EXPECT_TRUE(ties.IsConsistent());
  Queue empty;
  EXPECT_THROW(empty.ReplaceHeadPriority(1), InvalidOperationError);
}

}  // namespace
