/*
 * Pins down the reuse rules of the stack pools: what the counters show, in which order objects
 * return, when callbacks run, and what remains after a callback or factory throws. Further tests
 * cover the shared collection pools and the sequence group, which kills its members when cleared.
 * The collection pools are static and outlive a test, so their tests rely on the last released
 * object coming out next.
 */
#include "foundation/pools/object_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"
#include "engine/tween/tween.h"
#include "foundation/pools/sequence_pool.h"

namespace {

using engine::LogLevel;

struct Thing {
  int value = 0;
};

// The base fixture supplies the log() and Advance() used below.
class PoolTest : public engine::test_support::EngineTest {};

TEST_F(PoolTest, CountersFollowGetsAndReleases) {
  Ovix::ObjectPool<Thing> pool;
  EXPECT_EQ(pool.countAll(), 0);
  EXPECT_EQ(pool.countActive(), 0);
  EXPECT_EQ(pool.countInactive(), 0);
  auto a = pool.Get();
  EXPECT_EQ(pool.countAll(), 1);
  EXPECT_EQ(pool.countActive(), 1);
  EXPECT_EQ(pool.countInactive(), 0);
  pool.Release(a);
  auto again = pool.Get();
  EXPECT_EQ(again.get(), a.get()) << "the resting object is reused";
  EXPECT_EQ(pool.countAll(), 1);
  // A foreign object is accepted and drives countActive below zero.
  pool.Release(again);
  pool.Release(std::make_shared<Thing>());
  EXPECT_EQ(pool.countInactive(), 2);
  // Active is derived as made minus resting: the pool made 1 object and 2 rest in it, giving -1.
  EXPECT_EQ(pool.countActive(), -1);
}

TEST_F(PoolTest, LastReleasedComesOutFirstAndCallbacksRun) {
  std::vector<std::string> calls;
  Ovix::ObjectPool<Thing> pool([&](const std::shared_ptr<Thing>& t) { calls.push_back("get " + std::to_string(t->value)); },
                               [&](const std::shared_ptr<Thing>& t) { calls.push_back("release " + std::to_string(t->value)); });
  auto a = pool.Get();
  auto b = pool.Get();
  a->value = 1;
  b->value = 2;
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Get().get(), b.get());
  EXPECT_EQ(pool.Get().get(), a.get());
  // The first two entries show 0 because the get callback runs inside Get, before the test assigns
  // the values.
  EXPECT_EQ(calls, (std::vector<std::string>{"get 0", "get 0", "release 1", "release 2", "get 2", "get 1"}));
}

TEST_F(PoolTest, SecondReleaseOfTheTopIsReportedAndSkipped) {
  int released = 0;
  Ovix::ObjectPool<Thing> pool(nullptr, [&](const std::shared_ptr<Thing>&) { ++released; });
  auto a = pool.Get();
  auto b = pool.Get();
  pool.Release(a);
  // The object is still on top of the stack here, which is the one place where a repeat is
  // noticed.
  pool.Release(a);
  EXPECT_EQ(log().Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log().Contains(LogLevel::Error, "Internal error. Trying to destroy object that is already released to pool."));
  EXPECT_EQ(released, 1) << "the callback is skipped";
  EXPECT_EQ(pool.countInactive(), 1);
  // Only the top is compared: a, b, a puts a on the stack twice.
  pool.Release(b);
  pool.Release(a);
  // Three entries for two objects: b covered a, so the second a was compared with b and passed.
  EXPECT_EQ(pool.countInactive(), 3);
  EXPECT_EQ(log().Count(LogLevel::Error), 1u);
}

TEST_F(PoolTest, EnginePoolUsesItsFactoryAndComparesHandlesByIdentity) {
  int made = 0;
  bool failNext = false;
  Ovix::EngineObjectPool<engine::SceneObject> pool([&] {
    if (failNext) throw std::runtime_error("factory failed");
    ++made;
    return engine::SceneObject::Create("made" + std::to_string(made));
  });
  auto a = pool.Get();
  EXPECT_EQ(a->name(), "made1");
  pool.Release(a);
  // Identity is judged by the raw object pointer, so a fresh handle does not hide the repeat.
  pool.Release(engine::Ref<engine::SceneObject>(a.Get()));  // another handle, the same object
  EXPECT_EQ(log().Count(LogLevel::Error), 1u);
  EXPECT_EQ(pool.Get(), a);
  failNext = true;
  // The Get before this emptied the stack, so this one has to call the factory.
  EXPECT_THROW(pool.Get(), std::runtime_error);
  EXPECT_EQ(pool.countAll(), 1) << "counted only once the factory returned";
}

TEST_F(PoolTest, ThrowingCallbacksPropagate) {
  bool failGet = false, failRelease = false;
  Ovix::ObjectPool<Thing> pool([&](const std::shared_ptr<Thing>&) {
                                 if (failGet) throw std::runtime_error("get");
                               },
                               [&](const std::shared_ptr<Thing>&) {
                                 if (failRelease) throw std::runtime_error("release");
                               });
  failGet = true;
  EXPECT_THROW(pool.Get(), std::runtime_error);
  // The object was made and counted before the callback threw, so the count stays at 1 although
  // the caller received nothing.
  EXPECT_EQ(pool.countAll(), 1);
  failGet = false;
  auto a = pool.Get();
  failRelease = true;
  EXPECT_THROW(pool.Release(a), std::runtime_error);
  // The release callback runs ahead of the push, so a throw leaves the stack as it was.
  EXPECT_EQ(pool.countInactive(), 0) << "not pushed";
}

TEST_F(PoolTest, CollectionsComeBackEmptyWithTheirCapacity) {
  auto list = Ovix::ListPool<int>::Get();
  EXPECT_TRUE(list->empty());
  list->assign(100, 7);
  // Taken before the release, so the later comparison shows that clearing kept the storage.
  const auto capacity = list->capacity();
  Ovix::ListPool<int>::Release(list);
  auto again = Ovix::ListPool<int>::Get();
  EXPECT_EQ(again.get(), list.get());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(again->capacity(), capacity);
  Ovix::ListPool<int>::Release(again);

  auto set = Ovix::HashSetPool<std::string>::Get();
  set->insert("a");
  Ovix::HashSetPool<std::string>::Release(set);
  // The set released just above is on top of the stack, so this checks that very object and not a
  // new one.
  EXPECT_TRUE(Ovix::HashSetPool<std::string>::Get()->empty());

  auto dict = Ovix::DictionaryPool<int, std::string>::Get();
  (*dict)[1] = "x";
  Ovix::DictionaryPool<int, std::string>::Release(dict);
  // The inner parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((Ovix::DictionaryPool<int, std::string>::Get()->empty()));
}

TEST_F(PoolTest, SequencePoolKillsEveryoneWithoutCompleting) {
  Ovix::Util::SequencePool group;
  int fired = 0;
  auto a = group.Get();
  a->AppendInterval(0.1f).AppendCallback([&] { ++fired; });
  // A null entry is accepted and counted, and Clear has to get past it to reach b.
  group.Add(nullptr);
  auto b = engine::tween::NewSequence();
  b->AppendInterval(0.1f).AppendCallback([&] { ++fired; });
  group.Add(b);
  EXPECT_EQ(group.Count(), 3);
  group.Clear();
  EXPECT_EQ(group.Count(), 0);
  EXPECT_FALSE(a->IsActive());
  EXPECT_FALSE(b->IsActive());
  // Runs well past the 0.1 intervals, so a sequence that was still alive would have fired by now.
  Advance(1.0f);
  EXPECT_EQ(fired, 0) << "a killed sequence's later callback never runs, and none completed";
}

}  // namespace
