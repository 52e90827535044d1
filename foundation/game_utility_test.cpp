/*
 * Checks the deep child search, the attaching of a child and the spread of a layer on a tree
 * rebuilt before each test. The tree holds two objects named E at different depths and an inactive
 * branch, so the tests can show which match wins and that inactive objects count. Tag marks D and
 * the upper E for the typed search.
 */
#include "foundation/game_utility.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/testing/engine_test_support.h"

using engine::Ref;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;

namespace {

struct Tag : engine::Component {};

// A
// ├─ B
// │  └─ C
// │     ├─ D   Tag
// │     └─ E
// ├─ X (inactive)
// │  └─ Y
// └─ E         Tag
class GameUtilityTest : public engine::test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    a = Make("A", {});
    b = Make("B", a);
    c = Make("C", b);
    d = Make("D", c);
    ce = Make("E", c);
    x = Make("X", a);
    y = Make("Y", x);
    e = Make("E", a);
    x->SetActive(false);
    d->AddComponent<Tag>();
    e->AddComponent<Tag>();
  }
  Ref<SceneObject> Make(const std::string& name, const Ref<SceneObject>& parent) {
    auto o = SceneObject::Create(name);
    if (parent.alive()) o->transform()->SetParent(parent->transform());
    return o;
  }
  static Ref<Transform> T(const Ref<SceneObject>& o) { return o->transform(); }

  Ref<SceneObject> a, b, c, d, ce, x, y, e;
};

TEST_F(GameUtilityTest, FindDeepChildLooksUpEachLevelBeforeDescending) {
  EXPECT_EQ(GameUtility::FindDeepChild(a, "D"), T(d));
  EXPECT_EQ(GameUtility::FindDeepChild(a, "E"), T(e));  // the direct child wins over B/C/E
  EXPECT_EQ(GameUtility::FindDeepChild(b, "E"), T(ce));
  // A has no direct child C, so the path fails there; it is looked up again from B, where C/D
  // matches.
  EXPECT_EQ(GameUtility::FindDeepChild(a, "C/D"), T(d));
  EXPECT_EQ(GameUtility::FindDeepChild(a, "Y"), T(y));  // inactive objects are searched too
  EXPECT_TRUE(GameUtility::FindDeepChild(a, "Z").IsNull());
  EXPECT_TRUE(GameUtility::FindDeepChild(a, "d").IsNull());

  EXPECT_EQ(GameUtility::FindDeepChild<Tag>(a, "D"), d->GetComponent<Tag>());
  EXPECT_EQ(GameUtility::FindDeepChild<Tag>(a, "E"), e->GetComponent<Tag>());
  // C exists but has no Tag, and Z does not exist; the caller sees null in both cases.
  EXPECT_TRUE(GameUtility::FindDeepChild<Tag>(a, "C").IsNull());
  EXPECT_TRUE(GameUtility::FindDeepChild<Tag>(a, "Z").IsNull());
}

TEST_F(GameUtilityTest, AddChildToTargetResetsLocalValuesAndTakesTheLayer) {
  auto child = Make("child", {});
  // A second level, so that the layer is checked deeper than the moved child itself.
  auto grandchild = Make("grandchild", child);
  T(child)->SetLocalPosition({1, 2, 3});
  T(child)->SetLocalScale({4, 4, 4});
  T(child)->SetLocalEulerAngles({0, 90, 0});
  c->set_layer(5);
  GameUtility::AddChildToTarget(T(c), T(child));
  EXPECT_EQ(T(child)->parent(), T(c));
  EXPECT_EQ(T(child)->localPosition(), Vector3::zero());
  EXPECT_EQ(T(child)->localScale(), Vector3::one());
  EXPECT_EQ(T(child)->localEulerAngles(), Vector3::zero());
  EXPECT_EQ(child->layer(), 5);
  EXPECT_EQ(grandchild->layer(), 5);
  EXPECT_EQ(d->layer(), 0);  // siblings keep theirs
}

TEST_F(GameUtilityTest, ChangeChildLayerCoversTheWholeSubtree) {
  GameUtility::ChangeChildLayer(a, 8);
  for (const auto& o : {a, b, c, d, ce, x, y, e}) EXPECT_EQ(o->layer(), 8) << o->name();
  // The later call covers only B's part of the tree, so A and its child E must keep 8.
  GameUtility::ChangeChildLayer(T(b), 3);
  for (const auto& o : {b, c, d, ce}) EXPECT_EQ(o->layer(), 3) << o->name();
  EXPECT_EQ(a->layer(), 8);
  EXPECT_EQ(e->layer(), 8);
}

}  // namespace
