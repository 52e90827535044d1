/*
 * Exercises the keyed scene-object pools, the per-feature local pool and the multi-cache against a
 * running test engine. The fixture writes a Soldier template to disk, registers the component it
 * names, and starts and ends each test with Clear, because the pools live in static members that
 * outlast a test. Several cases follow one object through release and handing out again, comparing
 * handles to tell a reused object from a fresh copy. Others destroy objects and look at which
 * handles stay alive.
 */
#include "foundation/pools/scene_object_pool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"
#include "foundation/pools/local_engine_objct_pool.h"

namespace {

using engine::LogLevel;
using engine::Ref;
using engine::SceneObject;

// Its tag shows whether a copy carries the property values of its template: 7 from the Soldier
// document, 3 from the item of the local pool.
class Marker : public engine::Component {
 public:
  int tag = 0;
};

class ScenePoolTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SceneObjectPool::Clear();
    // The loader is static as well, and one case installs a lambda that refers to its own locals,
    // so the packaged resources are restored before the next case loads anything.
    SceneObjectPool::SetTemplateLoader(nullptr);
    engine::ComponentTypes::Register<Marker>("Marker").Prop("tag", &Marker::tag);
    WriteTemplate("units/Soldier", R"({"name": "Soldier", "components": [{"type": "Marker", "props": {"tag": 7}}],
                                       "children": [{"name": "Body"}]})");
  }
  void TearDown() override {
    SceneObjectPool::Clear();
    engine::ComponentTypes::Unregister("Marker");
    EngineTest::TearDown();
  }
  void WriteTemplate(const std::string& path, const std::string& doc) {
    // "units/Soldier" becomes units/Soldier.prefab.json under the resources folder; the units
    // folder has to exist first, as an ofstream creates no directories.
    auto p = engine().settings().resourcesPath / (path + ".prefab.json");
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << doc;
  }
  static bool AtRoot(const Ref<SceneObject>& o) { return o->transform()->parent().IsNull(); }
};

TEST_F(ScenePoolTest, InstantiateCopiesAndReleasedObjectsComeBackActiveAtTheRoot) {
  auto a = SceneObjectPool::Instantiate("units/Soldier");
  auto b = SceneObjectPool::Instantiate("units/Soldier");
  ASSERT_TRUE(a.alive());
  ASSERT_TRUE(b.alive());
  EXPECT_FALSE(a == b) << "no release in between: two copies";
  EXPECT_EQ(a->GetComponent<Marker>()->tag, 7);
  EXPECT_TRUE(a->activeSelf());
  EXPECT_TRUE(AtRoot(a));

  // A position away from the origin, so that a reset on parking or on handing out would show.
  a->transform()->SetPosition({3, 4, 5});
  EXPECT_TRUE(SceneObjectPool::Release("units/Soldier", a));
  EXPECT_FALSE(a->activeSelf());
  auto home = SceneObjectPool::Instance()->trans();
  EXPECT_TRUE(a->transform()->parent() == home);
  EXPECT_EQ(a->transform()->position(), (engine::Vector3{3, 4, 5})) << "world position kept";
  EXPECT_TRUE(SceneObjectPool::Instance()->gameObject()->persistent());
  EXPECT_EQ(SceneObjectPool::Instance()->gameObject()->name(), "SceneObjectPool");

  auto again = SceneObjectPool::Get("units/Soldier");
  EXPECT_TRUE(again == a);
  EXPECT_TRUE(again->activeSelf());
  EXPECT_TRUE(AtRoot(again));
  EXPECT_EQ(again->transform()->position(), (engine::Vector3{3, 4, 5}));
}

TEST_F(ScenePoolTest, AbsentKeysAndExistingKeys) {
  EXPECT_TRUE(SceneObjectPool::Get("nope").IsNull());
  EXPECT_FALSE(SceneObjectPool::Release("nope", SceneObject::Create("x")));
  SceneObjectPool::DeletePool("nope");

  auto custom = SceneObject::Create("Custom");
  SceneObjectPool::CreatePool("mine", custom);
  auto other = SceneObject::Create("Other");
  SceneObjectPool::CreatePool("mine", other);
  // The clone's name tells which template served it: a replaced template would give
  // "Other(Clone)".
  EXPECT_EQ(SceneObjectPool::Get("mine")->name(), "Custom(Clone)") << "the first template stays";
  SceneObjectPool::CreatePool("units/Soldier");
  auto* pool = SceneObjectPool::Find("units/Soldier");
  auto origin = pool->origin;
  SceneObjectPool::CreatePool("units/Soldier");
  EXPECT_TRUE(SceneObjectPool::Find("units/Soldier")->origin == origin);
  EXPECT_EQ(SceneObjectPool::Keys(), (std::vector<std::string>{"mine", "units/Soldier"}));
}

// Lookup remembers the last key and a raw pointer to its pool, so the keys alternate here to make
// a stale pair show. DeletePool and Clear must drop that pair: the map owns the pools, and the
// pointer would dangle once its pool is erased.
TEST_F(ScenePoolTest, KeysReachThePoolUnderThemAfterPoolsAreDeletedAndMadeAgain) {
  auto first = SceneObject::Create("First");
  auto second = SceneObject::Create("Second");
  SceneObjectPool::CreatePool("k", first);
  SceneObjectPool::CreatePool("k2", second);
  // Each call takes an object out without releasing it, so the pool has nothing resting and the
  // name comes from a new copy.
  auto name = [](const char* key) { return SceneObjectPool::Get(key)->name(); };
  EXPECT_EQ(name("k"), "First(Clone)");
  EXPECT_EQ(name("k2"), "Second(Clone)") << "keys that share a start";
  EXPECT_EQ(name("k"), "First(Clone)");
  auto a = SceneObjectPool::Get("k");
  SceneObjectPool::DeletePool("k");
  EXPECT_TRUE(SceneObjectPool::Get("k").IsNull()) << "the key used last was deleted";
  EXPECT_FALSE(SceneObjectPool::Release("k", a));
  EXPECT_EQ(SceneObjectPool::Find("k"), nullptr);
  SceneObjectPool::CreatePool("k", second);
  EXPECT_EQ(name("k"), "Second(Clone)");
  SceneObjectPool::Clear();
  EXPECT_TRUE(SceneObjectPool::Get("k").IsNull());
  EXPECT_FALSE(SceneObjectPool::Release("k", a));
}

TEST_F(ScenePoolTest, MissingTemplateFailsAndRegistersNothing) {
  EXPECT_THROW(SceneObjectPool::Instantiate("units/Missing"), engine::NullReferenceError);
  EXPECT_FALSE(SceneObjectPool::HasPool("units/Missing"));
  // The installed loader is the one asked.
  std::vector<std::string> asked;
  // Answers with Soldier for whatever path it is asked, so a live object under "anything" proves
  // this loader was used; the single recorded entry shows the template was requested once.
  SceneObjectPool::SetTemplateLoader([&](const std::string& p) {
    asked.push_back(p);
    return engine::Resources::Load<engine::Template>("units/Soldier");
  });
  EXPECT_TRUE(SceneObjectPool::Instantiate("anything").alive());
  EXPECT_EQ(asked, std::vector<std::string>{"anything"});
}

TEST_F(ScenePoolTest, ClearDestroysRestingObjectsAndResourceTemplatesOnly) {
  auto held = SceneObjectPool::Instantiate("units/Soldier");
  auto resting = SceneObjectPool::Instantiate("units/Soldier");
  SceneObjectPool::Release("units/Soldier", resting);
  auto origin = SceneObjectPool::Find("units/Soldier")->origin;
  auto custom = SceneObject::Create("Custom");
  SceneObjectPool::CreatePool("mine", custom);
  auto customResting = SceneObjectPool::Get("mine");
  SceneObjectPool::Release("mine", customResting);

  SceneObjectPool::Clear();
  Step();
  EXPECT_FALSE(SceneObjectPool::HasPool("units/Soldier"));
  EXPECT_FALSE(SceneObjectPool::HasPool("mine"));
  EXPECT_FALSE(resting.alive());
  EXPECT_FALSE(customResting.alive());
  EXPECT_FALSE(origin.alive());
  EXPECT_TRUE(held.alive()) << "objects handed out are not touched";
  EXPECT_TRUE(custom.alive()) << "the caller's template is never destroyed";
  EXPECT_TRUE(SceneObjectPool::Instance().alive()) << "Clear leaves the singleton";
}

TEST_F(ScenePoolTest, SceneLoadLeavesAPoolThatStillMakesCopies) {
  auto resting = SceneObjectPool::Instantiate("units/Soldier");
  SceneObjectPool::Release("units/Soldier", resting);
  // This is the object released just above; handing it out moves it from the persistent parent to
  // the scene root, where the scene load destroys it.
  auto held = SceneObjectPool::Get("units/Soldier");
  engine().LoadEmptyScene();
  EXPECT_FALSE(held.alive());
  EXPECT_FALSE(SceneObjectPool::Find("units/Soldier")->origin.alive());
  // The pool entry itself is static and survives the load, so the same key serves again with a new
  // template copy.
  auto fresh = SceneObjectPool::Instantiate("units/Soldier");
  ASSERT_TRUE(fresh.alive());
  EXPECT_EQ(fresh->GetComponent<Marker>()->tag, 7);
  EXPECT_TRUE(SceneObjectPool::Find("units/Soldier")->origin.alive()) << "the template copy is made again";

  // The pool's own object destroyed: its resting objects go with it and are skipped.
  SceneObjectPool::Release("units/Soldier", fresh);
  engine::DestroyImmediate(SceneObjectPool::Instance()->gameObject());
  EXPECT_FALSE(fresh.alive());
  auto next = SceneObjectPool::Get("units/Soldier");
  ASSERT_TRUE(next.alive());
  EXPECT_FALSE(next == fresh);
  SceneObjectPool::Release("units/Soldier", next);
  EXPECT_TRUE(next->transform()->parent() == SceneObjectPool::Instance()->trans()) << "parked under the new singleton";
  EXPECT_TRUE(next.alive());
}

class LocalPoolTest : public ScenePoolTest {};

TEST_F(LocalPoolTest, CollectQueuesFromTheLastAndCachesStayUntilClearAll) {
  auto owner = SceneObject::Create("Feature");
  // With the owner at x = 10, a pool attached by keeping its world position at the origin would
  // end up at local x = -10 instead of 0.
  owner->transform()->SetPosition({10, 0, 0});
  auto pool = LocalEngineObjctPool::Create(owner, true);
  EXPECT_EQ(pool->gameObject()->name(), "LocalPool");
  EXPECT_TRUE(pool->transform()->parent() == owner->transform());
  EXPECT_EQ(pool->transform()->localPosition(), (engine::Vector3{0, 0, 0})) << "local placement kept";

  auto item = SceneObject::Create("Item");
  item->AddComponent<Marker>()->tag = 3;
  pool->CreateCache<Marker>(item);
  EXPECT_THROW(pool->CreateCache<Marker>(item), std::invalid_argument);
  auto m1 = pool->DeQueue<Marker>();
  auto m2 = pool->DeQueue<Marker>();
  auto m3 = pool->DeQueueWithName<Marker>("third");
  EXPECT_EQ(m3->gameObject()->name(), "third");
  EXPECT_EQ(m1->tag, 3);
  // Walking the in-use list m1, m2, m3 from the end queues m3, m2, m1, which is why m3 is the next
  // one out.
  pool->Collect<Marker>();
  EXPECT_FALSE(m1->gameObject()->activeSelf());
  EXPECT_TRUE(m1->transform()->parent() == pool->transform());
  EXPECT_TRUE(pool->DeQueue<Marker>() == m3) << "collected from the last to the first";

  // An unknown name is handled differently by each call: EnQueue logs, DeQueue throws, Collect and
  // ClearCache return quietly.
  pool->EnQueue("Nothing", m1->gameObject());
  EXPECT_TRUE(log().Contains(LogLevel::Info, "enqueue Nothing dont have"));
  EXPECT_THROW(pool->DeQueue<Marker>("Nothing"), std::out_of_range);
  pool->Collect("Nothing");
  pool->ClearCache("Nothing");

  // m3 is in use again and m1 is resting, so both kinds go. The cache keeps its registration and
  // item, unlike with ClearAllCache.
  pool->ClearCache<Marker>();
  EXPECT_FALSE(m1.alive()) << "destroyed at once";
  EXPECT_FALSE(m3.alive());
  EXPECT_TRUE(pool->Contains("Marker"));
  EXPECT_TRUE(pool->DeQueue<Marker>().alive()) << "a cleared cache makes fresh copies";
  pool->ClearAllCache();
  EXPECT_FALSE(pool->Contains("Marker"));
}

TEST_F(LocalPoolTest, MultiCacheParksItemsFarAwayAndHoldDeactivatesTheRest) {
  auto owner = SceneObject::Create("Feature");
  auto item = SceneObject::Create("Item");
  item->AddComponent<Marker>();
  MutiCachePool<Marker> pool;
  pool.Init(owner, item);
  EXPECT_FALSE(pool.pool()->gameObject()->activeSelf());
  auto first = pool.get();
  auto second = pool.get();
  EXPECT_TRUE(AtRoot(first->gameObject()));
  engine::Random::InitState(3);
  // Whole x values seen while parked: 200 rounds of two items give 400 samples out of 5000
  // possible values, so more than 100 distinct ones rule out fixed parking spots.
  std::set<int> xs;
  for (int round = 0; round < 200; ++round) {
    pool.clear();
    for (const auto& parked : pool.cached()) {
      auto p = parked->transform()->localPosition();
      EXPECT_GT(p.x, -10000.0f);
      EXPECT_LE(p.x, -5000.0f);
      EXPECT_GE(p.y, -50000.0f);
      EXPECT_LT(p.y, 50000.0f);
      EXPECT_EQ(p.z, 0.0f);
      xs.insert(static_cast<int>(p.x));
      EXPECT_TRUE(parked->gameObject()->activeSelf()) << "parked, not deactivated";
    }
    auto a = pool.get();
    auto b = pool.get();
    if (round == 0) {
      EXPECT_TRUE(a == first) << "the first in use comes back first";
      EXPECT_TRUE(b == second);
    }
  }
  EXPECT_GT(xs.size(), 100u);

  pool.clear();
  // hold(n) leaves n parked objects active: with two parked, 2 deactivates none and 0 deactivates
  // both.
  pool.hold(2);
  EXPECT_TRUE(first->gameObject()->activeSelf());
  EXPECT_TRUE(second->gameObject()->activeSelf());
  pool.hold(0);
  EXPECT_FALSE(first->gameObject()->activeSelf());
  EXPECT_FALSE(second->gameObject()->activeSelf());
  auto back = pool.get();
  EXPECT_TRUE(back == first);
  EXPECT_TRUE(back->gameObject()->activeSelf());
  // Returning one object through cache deactivates it and puts it at the back, whereas clear
  // leaves objects active and only moves them.
  pool.cache(back);
  EXPECT_FALSE(back->gameObject()->activeSelf());
  EXPECT_TRUE(pool.cached().back() == back);
}

}  // namespace
