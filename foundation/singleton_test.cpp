/*
 * Exercises the plain and component singletons and the cached transform of OvixMono on a test
 * engine. The plain forms are checked for identity, hook counts and the exception on a nested
 * read. The component forms are taken through creation, scene loads and destruction, with the
 * number of live root objects showing whether an access made an extra one. Counters and seen
 * references are mostly static, so they outlast the instances they describe.
 */
#include "foundation/singleton.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/testing/engine_test_support.h"

// Each test uses its own types: the singletons' state is static per type.
namespace singleton_tests {

using engine::Engine;
using engine::Ref;
using engine::SceneObject;

class SingletonTest : public engine::test_support::EngineTest {
 protected:
  // Destroyed roots may still be listed, so they are skipped.
  static size_t CountRoots() {
    size_t n = 0;
    for (const auto& r : Engine::Get().roots())
      if (!r->IsDestroyed()) ++n;
    return n;
  }
};

// ---- CInstance / Ovix::Singleton ----

struct Plain : CInstance<Plain> {
  Plain() { ++constructed; }
  static inline int constructed = 0;
  int value = 0;
};

TEST_F(SingletonTest, CInstanceMakesOneObjectOnFirstAccess) {
  // Holds only while nothing in the process has read Plain before, since both the counter and the
  // instance are static.
  EXPECT_EQ(Plain::constructed, 0);
  Plain::Instance().value = 7;
  EXPECT_EQ(&Plain::Instance(), &Plain::Instance());
  EXPECT_EQ(Plain::Instance().value, 7);
  EXPECT_EQ(Plain::constructed, 1);
}

struct Hooked : Ovix::Singleton<Hooked> {
  void OnInstanceCreate() override { ++hooks; }
  int hooks = 0;
};

TEST_F(SingletonTest, OvixSingletonCallsTheHookOnEveryAccess) {
  // The pointers are kept because every further call to Instance would raise the hook count being
  // checked.
  Hooked* first = &Hooked::Instance();
  Hooked* second = &Hooked::Instance();
  Hooked* third = &Hooked::Instance();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second, third);
  EXPECT_EQ(third->hooks, 3);
}

// Plain singletons read again while being made.
struct SelfReadingPlain : CInstance<SelfReadingPlain> {
  // The nested read throws at the mark check, before it can re-enter the static's unfinished
  // initialisation, which would be undefined. The exception leaves this constructor, so the static
  // stays unmade and a later read tries again.
  SelfReadingPlain() { CInstance<SelfReadingPlain>::Instance(); }
};

struct SelfReadingOvix : Ovix::Singleton<SelfReadingOvix> {
  // Here the check sits in the constructor of the nested mark. That mark never completes, so only
  // the outer one clears the flag as the exception unwinds.
  SelfReadingOvix() { Instance(); }
};

// The object is already complete when its hook throws, so unlike the constructor cases it survives
// the failed read and keeps its count.
struct HookReadingOvix : Ovix::Singleton<HookReadingOvix> {
  void OnInstanceCreate() override {
    ++hooks;
    if (readInHook) Instance();
  }
  // Static so that it can be set before the first access; reaching it through Instance would
  // already run the hook.
  static inline bool readInHook = false;
  int hooks = 0;
};

TEST_F(SingletonTest, ReadingAPlainSingletonWhileItIsMadeThrowsNamingTheType) {
  struct Case {
    const char* what;
    std::function<void()> read;
    const char* type;
  } cases[] = {
      {"CInstance constructor", [] { SelfReadingPlain::Instance(); }, "SelfReadingPlain"},
      {"Ovix::Singleton constructor", [] { SelfReadingOvix::Instance(); }, "SelfReadingOvix"},
      {"Ovix::Singleton hook", [] {
         HookReadingOvix::readInHook = true;
         HookReadingOvix::Instance();
       }, "HookReadingOvix"},
  };
  for (const auto& c : cases) {
    // The second attempt shows that the first one cleared its mark: a repeated read fails in the
    // same way from a fresh start.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        c.read();
        ADD_FAILURE() << c.what << ": no exception";
      } catch (const SingletonRecursionError& e) {
        // Only the bare name is searched for, because the message carries the full type name with
        // its namespace.
        EXPECT_NE(std::string(e.what()).find(c.type), std::string::npos) << c.what << ": " << e.what();
      }
    }
  }
  // The mark goes with the failed read: the next plain read works.
  HookReadingOvix::readInHook = false;
  auto& hooked = HookReadingOvix::Instance();
  // Two failed reads and the good one above have each run the hook, so this is 3. The comparison
  // below makes one more access, giving 4.
  int hooks = hooked.hooks;
  EXPECT_EQ(&HookReadingOvix::Instance(), &hooked);
  EXPECT_EQ(hooked.hooks, hooks + 1);
}

// ---- Singleton<T> ----

class Managed : public Singleton<Managed> {};

TEST_F(SingletonTest, MakesANamedPersistentObjectWhenNoneIsInTheScene) {
  Ref<Managed> a = Managed::Instance();
  ASSERT_TRUE(a.alive());
  EXPECT_EQ(a->gameObject()->name(), "(singleton) singleton_tests.Managed");
  EXPECT_TRUE(a->gameObject()->persistent());
  EXPECT_EQ(Managed::Instance(), a);
  EXPECT_EQ(CountRoots(), 1u);

  // The load would destroy an ordinary object; the persistent one stays, and the stored reference
  // with it.
  engine().LoadEmptyScene();
  EXPECT_TRUE(a.alive());
  EXPECT_EQ(Managed::Instance(), a);
}

class Placed : public Singleton<Placed> {};

TEST_F(SingletonTest, ReturnsTheComponentAlreadyInTheScene) {
  auto go = SceneObject::Create("hand placed");
  auto placed = go->AddComponent<Placed>();
  EXPECT_EQ(Placed::Instance(), placed);
  EXPECT_EQ(CountRoots(), 1u);
  EXPECT_EQ(go->name(), "hand placed");
  // A component found by the search is returned before the naming and persistence steps, so its
  // object remains an ordinary scene object.
  EXPECT_FALSE(go->persistent());
}

class Twice : public Singleton<Twice> {};

TEST_F(SingletonTest, WithTwoInTheSceneReturnsTheFirstSilently) {
  auto first = SceneObject::Create("one")->AddComponent<Twice>();
  auto second = SceneObject::Create("two")->AddComponent<Twice>();
  EXPECT_EQ(Twice::Instance(), first);
  // The first read searched the scene; this one returns the stored reference without searching.
  EXPECT_EQ(Twice::Instance(), first);
  EXPECT_TRUE(second.alive());
  EXPECT_EQ(CountRoots(), 2u);
  EXPECT_TRUE(log().Entries().empty());
}

class Doomed : public Singleton<Doomed> {};

TEST_F(SingletonTest, AnyDestroyedInstanceEndsTheSingletonForGood) {
  auto keep = SceneObject::Create("keep")->AddComponent<Doomed>();
  auto duplicate = SceneObject::Create("duplicate")->AddComponent<Doomed>();
  EXPECT_EQ(Doomed::Instance(), keep);
  // Destroying the duplicate (not the stored one) is enough.
  engine::DestroyImmediate(duplicate->gameObject());
  // The stored instance is still alive, yet reads give null, because the quitting flag is tested
  // before the stored reference.
  EXPECT_TRUE(keep.alive());
  EXPECT_FALSE(Doomed::Instance().alive());
  // The result is an empty reference, not one to a destroyed object.
  EXPECT_TRUE(Doomed::Instance().IsNull());
  Step();
  EXPECT_TRUE(Doomed::Instance().IsNull());
  // Only "keep" is left, so the null reads made no replacement.
  EXPECT_EQ(CountRoots(), 1u);
}

class Unloaded : public Singleton<Unloaded> {};

TEST_F(SingletonTest, ASceneUnloadOfAPlacedInstanceEndsItToo) {
  SceneObject::Create("placed")->AddComponent<Unloaded>();
  ASSERT_TRUE(Unloaded::Instance().alive());
  // The placed object is not persistent, so the load destroys it and OnDestroy ends the singleton.
  engine().LoadEmptyScene();
  EXPECT_TRUE(Unloaded::Instance().IsNull());
  EXPECT_EQ(CountRoots(), 0u);
}

// A T that handles its own destruction without passing it on is made again.
class OwnDestroy : public Singleton<OwnDestroy> {
 public:
  // Hiding the base hook leaves the quitting flag unset and the old reference stored. The next
  // access sees that the reference is no longer alive, searches, finds nothing and makes a new
  // object.
  void OnDestroy() override {}
};

TEST_F(SingletonTest, DestroyWithoutTheBaseHookLetsTheNextAccessMakeANewOne) {
  auto first = OwnDestroy::Instance();
  engine::DestroyImmediate(first->gameObject());
  auto second = OwnDestroy::Instance();
  ASSERT_TRUE(second.alive());
  EXPECT_NE(second, first);
}

class ReadsItself : public Singleton<ReadsItself> {
 public:
  // Runs inside AddComponent, before the outer call has stored its result but while it holds the
  // lock. The lock must be recursive for this nested read to go on; it then finds this component
  // by the scene search. Were it not found, a second object would be made.
  void Awake() override {
    seen_in_awake = Instance();
    ++awakes;
  }
  static inline Ref<ReadsItself> seen_in_awake;
  static inline int awakes = 0;
};

TEST_F(SingletonTest, AWakeThatReadsInstanceGetsTheOneBeingMade) {
  auto made = ReadsItself::Instance();
  ASSERT_TRUE(made.alive());
  EXPECT_EQ(ReadsItself::seen_in_awake, made);
  EXPECT_EQ(ReadsItself::awakes, 1);
  EXPECT_EQ(CountRoots(), 1u);
  // The name is set after AddComponent returns, so it also shows that the outer call ran to its
  // end.
  EXPECT_EQ(made->gameObject()->name(), "(singleton) singleton_tests.ReadsItself");
}

// ---- Ovix::SingletonMono<T> ----

class Service : public Ovix::SingletonMono<Service> {
 public:
  void OnInstanceCreate() override { ++hooks; }
  static inline int hooks = 0;
};

TEST_F(SingletonTest, SingletonMonoBearsTheBareTypeNameAndIsRemadeAfterDestroy) {
  auto first = Service::Instance();
  ASSERT_TRUE(first.alive());
  EXPECT_EQ(first->gameObject()->name(), "Service");
  EXPECT_TRUE(first->gameObject()->persistent());
  EXPECT_EQ(Service::hooks, 1);

  EXPECT_EQ(Service::Instance(), first);
  // Unlike Ovix::Singleton, a repeated read leaves the count at 1.
  EXPECT_EQ(Service::hooks, 1);
  engine().LoadEmptyScene();
  EXPECT_EQ(Service::Instance(), first);

  // This form has no quitting flag, so a destroyed instance is simply replaced. The static count
  // carries over to 2.
  engine::DestroyImmediate(first->gameObject());
  auto second = Service::Instance();
  ASSERT_TRUE(second.alive());
  EXPECT_NE(second, first);
  EXPECT_EQ(Service::hooks, 2);
}

class HandPlacedMono : public Ovix::SingletonMono<HandPlacedMono> {};

TEST_F(SingletonTest, SingletonMonoIgnoresAHandPlacedInstance) {
  auto placed = SceneObject::Create("placed")->AddComponent<HandPlacedMono>();
  auto made = HandPlacedMono::Instance();
  EXPECT_NE(made, placed);
  EXPECT_EQ(made->gameObject()->name(), "HandPlacedMono");
  // The hand-placed object and the made one exist side by side.
  EXPECT_EQ(CountRoots(), 2u);
}

class MonoReadsItself : public Ovix::SingletonMono<MonoReadsItself> {
 public:
  // No instance is stored yet at this point, so the read goes through the object being made and
  // asks it for its component.
  void Awake() override { seen_in_awake = Instance(); }
  // By now the instance is stored, so the read returns it directly and does not run the hook
  // again.
  void OnInstanceCreate() override { seen_in_hook = Instance(); }
  static inline Ref<MonoReadsItself> seen_in_awake, seen_in_hook;
};

TEST_F(SingletonTest, SingletonMonoWakeThatReadsInstanceGetsTheOneBeingMade) {
  auto made = MonoReadsItself::Instance();
  ASSERT_TRUE(made.alive());
  EXPECT_EQ(MonoReadsItself::seen_in_awake, made);
  EXPECT_EQ(MonoReadsItself::seen_in_hook, made);
  EXPECT_EQ(CountRoots(), 1u);
}

// ---- OvixMono ----

class Cached : public Ovix::OvixMono {
 public:
  // Puts a foreign transform in the cache, so that the test can destroy it while the component
  // lives on.
  void Point(Ref<engine::Transform> t) { m_transform = std::move(t); }
};

TEST_F(SingletonTest, TransIsCachedAndFetchedAgainOnceTheCachedOneIsGone) {
  auto go = SceneObject::Create("owner");
  auto c = go->AddComponent<Cached>();
  EXPECT_EQ(c->trans(), go->transform());
  EXPECT_EQ(c->trans(), c->trans());

  auto other = SceneObject::Create("other");
  c->Point(other->transform());
  // A live cached transform is returned as it is, even when it belongs to another object.
  EXPECT_EQ(c->trans(), other->transform());
  engine::DestroyImmediate(other);
  // Once the cached transform is dead, the component's own is fetched and cached again.
  EXPECT_EQ(c->trans(), go->transform());
}

}  // namespace singleton_tests
