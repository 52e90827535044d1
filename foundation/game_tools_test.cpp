/*
 * Checks the GameTools helpers for text, paths, scene objects, rectangle transforms, distances and
 * shuffling. The text, path and distance tests call the helpers on literal input; the others run
 * on an engine fixture, where an object passed to Destroy dies only once Step has ended the frame.
 * GameToolsHierarchy builds a new nine-object tree before each of its tests, so a test may reshape
 * or destroy it freely. Larger sets of inputs are kept in tables of input and expected result.
 */
#include "foundation/game_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/testing/engine_test_support.h"

using engine::Ref;
using engine::RectTransform;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using Ovix::Boxed;

namespace {

// ---- text ----

TEST(GameToolsConnectStr, JoinsTextFormsAndSkipsNulls) {
  EXPECT_EQ(GameTools::ConnectStr("ui/panel", ".ab"), "ui/panel.ab");
  EXPECT_EQ(GameTools::ConnectStr("file://", "/data/app"), "file:///data/app");
  // Three kinds of null add nothing: a bare nullptr, a typed null char pointer and an empty
  // optional. Only "a" and "b" are left.
  EXPECT_EQ(GameTools::ConnectStr("a", nullptr, "b", static_cast<const char*>(nullptr), std::optional<std::string>()), "ab");
  EXPECT_EQ(GameTools::ConnectStr(std::string("x"), 1, 2.5, true, 'c'), "x12.5Truec");
  EXPECT_EQ(GameTools::ConnectStr(std::vector<Boxed>{}), "");
  // The list overload follows the same rules: the default Boxed counts as null and is skipped, so
  // lv, 3 and 0.5 give lv30.5.
  std::vector<Boxed> list{"lv", 3, Boxed(), 0.5f};
  EXPECT_EQ(GameTools::ConnectStr(list), "lv30.5");
  EXPECT_EQ(GameTools::ConnectStr({Boxed("k"), Boxed(7)}), "k7");
}

TEST(GameToolsConnectStr, ResultsAreIndependentCopies) {
  std::string first = GameTools::ConnectStr("first", "-", 1);
  // The address is kept to show that the second call neither changes nor moves the text already
  // returned. A result that shared the builder's buffer could be overwritten here.
  const char* data = first.data();
  std::string second = GameTools::ConnectStr("second");
  EXPECT_EQ(first, "first-1");
  EXPECT_EQ(second, "second");
  EXPECT_EQ(first.data(), data);
}

TEST(GameToolsConnectStr, EachThreadHasItsOwnBuilder) {
  std::vector<std::thread> threads;
  // One counter per thread, so no lock is needed: a thread writes only the slot of its own index.
  // The vector has its full size before the threads start and is read after join.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        std::string expected = "t" + std::to_string(t) + ":" + std::to_string(i);
        if (GameTools::ConnectStr("t", t, ":", i) != expected) ++bad[static_cast<size_t>(t)];
        if (GameTools::FormatStr("t{0}:{1}", t, i) != expected) ++bad[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

struct FormatCase {
  const char* format;
  std::vector<Boxed> args;
  const char* expected;
};

class GameToolsFormatStr : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GameToolsFormatStr, Formats) {
  const auto& c = GetParam();
  EXPECT_EQ(GameTools::FormatStr(c.format, c.args), c.expected);
}

// Widths pad but do not cut: 42 in width 5 gets three spaces, 12345 in width 2 stays whole. A
// negative width pads on the right. The accented letter takes two UTF-8 bytes but one UTF-16 unit,
// so width 3 adds two spaces. In {{{0}}} the outer pairs become single braces around the value,
// giving {7}, while {{0}} has no placeholder at all and gives {0}. A missing argument, an unclosed
// or stray brace, a bad index, an empty width or D on a double returns the format unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, GameToolsFormatStr,
    ::testing::Values(
        // plain and positional
        FormatCase{"plain text", {}, "plain text"}, FormatCase{"", {1}, ""}, FormatCase{"{0}-{1}", {"a", 1}, "a-1"},
        FormatCase{"{1}{0}{1}", {"a", "b"}, "bab"},
        FormatCase{"{0}.SwitchBusy:{1}, {2}", {"ZarnSDK", true, 3}, "ZarnSDK.SwitchBusy:True, 3"},
        // alignment (counted in UTF-16 units)
        FormatCase{"[{0,5}]", {42}, "[   42]"}, FormatCase{"[{0,-5}]", {42}, "[42   ]"}, FormatCase{"[{0,2}]", {12345}, "[12345]"},
        FormatCase{"[{0,3}]", {"\xC3\xA9"}, "[  \xC3\xA9]"}, FormatCase{"[{0 , 4 }]", {7}, "[   7]"},
        // specifiers
        FormatCase{"{0:F2}", {3.14159}, "3.14"}, FormatCase{"[{0,8:F2}]", {3.14159}, "[    3.14]"},
        FormatCase{"{0:X4}", {255}, "00FF"}, FormatCase{"{0:N0}", {1234567}, "1,234,567"},
        FormatCase{"{0:0.00}%", {12.345f}, "12.35%"}, FormatCase{"{0:D3}", {uint8_t{7}}, "007"},
        // escaped braces, also inside a specifier
        FormatCase{"{{{0}}}", {7}, "{7}"}, FormatCase{"{{0}}", {7}, "{0}"}, FormatCase{"{0:0'{{'}", {5}, "5{"},
        // null argument
        FormatCase{"[{0}]", {nullptr}, "[]"}, FormatCase{"[{0,3}]", {Boxed()}, "[   ]"},
        // failures give the format back
        FormatCase{"{0}-{1}", {"x"}, "{0}-{1}"}, FormatCase{"{0", {1}, "{0"}, FormatCase{"{a}", {1}, "{a}"},
        FormatCase{"a}b", {1}, "a}b"}, FormatCase{"{0:D}", {1.5}, "{0:D}"}, FormatCase{"{-1}", {1}, "{-1}"},
        FormatCase{"{0,}", {1}, "{0,}"}));

TEST(GameToolsFormatStrNull, NullFormatGivesNullAndFailureRestartsCleanly) {
  const Boxed args[] = {1};
  EXPECT_EQ(GameTools::FormatStr(std::optional<std::string>(), args), std::nullopt);
  EXPECT_EQ(GameTools::FormatStr(std::optional<std::string>("n={0}"), args), "n=1");
  // A failure midway leaves scratch in the builder; the next call starts from empty.
  EXPECT_EQ(GameTools::FormatStr("abc{0}{5}", 1), "abc{0}{5}");
  EXPECT_EQ(GameTools::FormatStr("{0}", 2), "2");
}

struct PathCase {
  const char* input;
  const char* expected;
};

TEST(GameToolsPaths, ToSlashPath) {
  for (const auto& c : {PathCase{"a\\b\\c.txt", "a/b/c.txt"}, PathCase{"a/b/c", "a/b/c"}, PathCase{"\\\\srv\\x", "//srv/x"},
                        PathCase{"", ""}, PathCase{"mixed\\a/b", "mixed/a/b"}}) {
    EXPECT_EQ(GameTools::ToSlashPath(c.input), c.expected) << c.input;
  }
}

TEST(GameToolsPaths, ToFilePath) {
  for (const auto& c : {PathCase{"/data/app/x.ab", "file:///data/app/x.ab"}, PathCase{"", "file://"},
                        PathCase{"file:///a", "file:///a"}, PathCase{"http://h/p", "http://h/p"},
                        PathCase{"jar:file:///a!/b", "jar:file:///a!/b"}, PathCase{"C:\\x", "file://C:\\x"},
                        PathCase{"a:/b", "file://a:/b"}, PathCase{"FILE:/x", "file://FILE:/x"}}) {
    EXPECT_EQ(GameTools::ToFilePath(c.input), c.expected) << c.input;
  }
}

// ---- engine objects ----

class GameToolsEngineTest : public engine::test_support::EngineTest {};

TEST_F(GameToolsEngineTest, NullTestsTellPlainFromEngineNull) {
  Ref<SceneObject> never;
  EXPECT_TRUE(GameTools::IsNull(never));
  EXPECT_TRUE(GameTools::IsEngineNull(never));

  auto obj = SceneObject::Create("obj");
  // The shared_ptr keeps the C++ object in memory past its destruction in the engine, so the same
  // object can be tested through both kinds of reference below.
  std::shared_ptr<SceneObject> plain = obj.Get();
  EXPECT_FALSE(GameTools::IsNull(obj));
  EXPECT_TRUE(GameTools::IsNotNull(obj));
  EXPECT_EQ(GameTools::CheckNull(obj), obj);

  engine::Destroy(obj);
  Step();
  EXPECT_TRUE(GameTools::IsNull(obj));
  EXPECT_TRUE(GameTools::IsEngineNull(obj));
  EXPECT_FALSE(GameTools::IsNotNull(obj));
  EXPECT_FALSE(GameTools::IsNotEngineNull(obj));
  EXPECT_TRUE(GameTools::CheckNull(obj).IsNull());
  // Held as a plain reference, the destroyed object is not null.
  EXPECT_FALSE(GameTools::IsNull(plain));
  EXPECT_TRUE(GameTools::IsNotNull(plain));
  EXPECT_FALSE(GameTools::IsNull(plain.get()));

  std::shared_ptr<std::vector<uint8_t>> data;
  EXPECT_TRUE(GameTools::IsNull(data));
  data = std::make_shared<std::vector<uint8_t>>();
  EXPECT_TRUE(GameTools::IsNotNull(data));
}

struct Marker : engine::Component {
  int id = 0;
};

// A
// ├─ B
// │  ├─ C          Marker 1
// │  │  ├─ D       Marker 2
// │  │  └─ E
// │  └─ X (inactive)
// │     └─ D       Marker 3
// └─ E             Marker 4
//    └─ D
class GameToolsHierarchy : public engine::test_support::EngineTest {
 protected:
  // The base SetUp runs first, before any object is created. Siblings are made in the order the
  // tree shows, which the depth-first tests rely on. X is switched off after its child D is
  // attached, so that D is inactive only through its parent.
  void SetUp() override {
    EngineTest::SetUp();
    a = Make("A", {});
    b = Make("B", a);
    c = Make("C", b);
    cd = Make("D", c);
    ce = Make("E", c);
    x = Make("X", b);
    xd = Make("D", x);
    e = Make("E", a);
    ed = Make("D", e);
    x->SetActive(false);
    Mark(c, 1);
    Mark(cd, 2);
    Mark(xd, 3);
    Mark(e, 4);
  }
  Ref<SceneObject> Make(const std::string& name, const Ref<SceneObject>& parent) {
    auto o = SceneObject::Create(name);
    if (parent.alive()) o->transform()->SetParent(parent->transform());
    return o;
  }
  void Mark(const Ref<SceneObject>& o, int id) { o->AddComponent<Marker>()->id = id; }
  static Ref<Transform> T(const Ref<SceneObject>& o) { return o->transform(); }

  Ref<SceneObject> a, b, c, cd, ce, x, xd, e, ed;
};

TEST_F(GameToolsHierarchy, ParentPath) {
  // The path holds the ancestors' names, not the object's own, and stops below the given root: D
  // under C gives A/B/C, or B/C with root A.
  EXPECT_EQ(GameTools::GetParentPath(T(a)), "");
  EXPECT_EQ(GameTools::GetParentPath(T(cd)), "A/B/C");
  EXPECT_EQ(GameTools::GetParentPath(T(cd), T(a)), "B/C");
  EXPECT_EQ(GameTools::GetParentPath(T(cd), T(c)), "");
  EXPECT_EQ(GameTools::GetParentPath(T(b), T(a)), "");
  // A root that is not an ancestor, or is dead, does not stop the walk.
  EXPECT_EQ(GameTools::GetParentPath(T(cd), T(e)), "A/B/C");
  // The transform is fetched while the object lives, so that a dead root can be passed.
  auto gone = T(SceneObject::Create("gone"));
  engine::Destroy(gone->gameObject());
  Step();
  EXPECT_EQ(GameTools::GetParentPath(T(xd), gone), "A/B/X");
}

TEST_F(GameToolsHierarchy, FindByRootNameSearchesActiveObjectsDepthFirst) {
  EXPECT_EQ(GameTools::FindByRootName(T(a), "D"), T(cd));
  EXPECT_EQ(GameTools::FindByRootName(T(a), "A"), T(a));
  // Two objects are named E. The one under C is met first, since the walk goes down through B
  // before it reaches A's second child.
  EXPECT_EQ(GameTools::FindByRootName(T(a), "E"), T(ce));
  EXPECT_TRUE(GameTools::FindByRootName(T(a), "X").IsNull());
  EXPECT_TRUE(GameTools::FindByRootName(T(a), "d").IsNull());
  EXPECT_TRUE(GameTools::FindByRootName(T(x), "D").IsNull());  // x is inactive
  // The D under X is missing from the result, as an inactive object hides its whole subtree.
  auto all = GameTools::FindAllByRootName(T(a), "D");
  EXPECT_EQ(all, (std::vector<Ref<Transform>>{T(cd), T(ed)}));
  EXPECT_TRUE(GameTools::FindAllByRootName(T(a), "none").empty());
}

TEST_F(GameToolsHierarchy, ComponentSearchesUpAndDown) {
  std::vector<int> ids;
  for (const auto& m : GameTools::GetComponentsInChildrens<Marker>(a)) ids.push_back(m->id);
  // Unlike the name search, this one enters inactive objects: Marker 3 sits under X. The order is
  // depth first, parents before children.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(GameTools::GetComponentsInChildrens<Marker>(ed).empty());

  EXPECT_EQ(GameTools::GetComponentInParents<Marker>(T(cd))->id, 1);  // its own Marker 2 is skipped
  EXPECT_EQ(GameTools::GetComponentInParents<Marker>(T(ed))->id, 4);
  EXPECT_TRUE(GameTools::GetComponentInParents<Marker>(T(b)).IsNull());
  EXPECT_TRUE(GameTools::GetComponentInParents<Marker>(T(a)).IsNull());

  auto existing = GameTools::ForceGetComponent<Marker>(T(c));
  EXPECT_EQ(existing->id, 1);
  // B has no Marker yet, so one is added; the second call below must find it instead of adding
  // another.
  auto added = GameTools::ForceGetComponent<Marker>(T(b));
  ASSERT_TRUE(added.alive());
  EXPECT_EQ(b->GetComponent<Marker>(), added);
  EXPECT_EQ(GameTools::ForceGetComponent<Marker>(T(b)), added);
}

TEST_F(GameToolsHierarchy, DestroyChildrenDetachesAtOnceAndDestroysAtFrameEnd) {
  auto children = std::vector<Ref<SceneObject>>{b, e};
  GameTools::DestroyChildren(T(a));
  EXPECT_EQ(T(a)->childCount(), 0);
  EXPECT_TRUE(b.alive());
  Step();
  for (const auto& ch : children) EXPECT_FALSE(ch.alive());
  // D is two levels below B and was not detached itself; it dies with its ancestor.
  EXPECT_FALSE(cd.alive());
  EXPECT_TRUE(a.alive());
  GameTools::DestroyChildren(T(a));  // no children: nothing happens
}

TEST_F(GameToolsHierarchy, SetParentNormalResetsLocalValues) {
  auto child = SceneObject::Create("child");
  T(child)->SetLocalPosition({5, 6, 7});
  T(child)->SetLocalScale({2, 2, 2});
  T(child)->SetLocalEulerAngles({10, 20, 30});
  GameTools::SetParentNormal(child, b);
  EXPECT_EQ(T(child)->parent(), T(b));
  EXPECT_EQ(T(child)->localPosition(), Vector3::zero());
  EXPECT_EQ(T(child)->localScale(), Vector3::one());
  EXPECT_EQ(T(child)->localEulerAngles(), Vector3::zero());

  // Same parent: rotation stays, position and scale are reset.
  T(child)->SetLocalEulerAngles({0, 45, 0});
  T(child)->SetLocalPosition({1, 1, 1});
  GameTools::SetParentNormal(T(child), T(b));
  EXPECT_EQ(T(child)->localEulerAngles(), Vector3(0, 45, 0));
  EXPECT_EQ(T(child)->localPosition(), Vector3::zero());

  GameTools::SetParentNormal(T(child), e);
  EXPECT_EQ(T(child)->parent(), T(e));
  GameTools::SetParentNormal(child, T(c));
  EXPECT_EQ(T(child)->parent(), T(c));

  // The second argument makes the object carry a RectTransform, whose anchored position must be
  // cleared as well.
  auto ui = SceneObject::Create("ui", true);
  auto rect = ui->transform().As<RectTransform>();
  rect->SetAnchoredPosition({30, 40});
  GameTools::SetParentNormal(ui, a);
  EXPECT_EQ(rect->anchoredPosition(), Vector2(0, 0));
  EXPECT_EQ(rect->parent(), T(a));
}

// ---- rectangle transforms ----

TEST_F(GameToolsEngineTest, AnchoredEdges) {
  auto rect = SceneObject::Create("r", true)->transform().As<RectTransform>();
  rect->SetAnchoredPosition({10, 20});
  rect->SetSizeDelta({100, 50});
  rect->SetPivot({0.25f, 0.5f});
  rect->SetLocalScale({2, 3, 1});
  // The edges are the pivot position plus or minus a share of the scaled size. The width is 100 *
  // 2 = 200, with a quarter of it left of the pivot: 10 - 50 = -40 and 10 + 150 = 160. The height
  // is 50 * 3 = 150, split evenly: 20 - 75 = -55 and 20 + 75 = 95.
  EXPECT_FLOAT_EQ(GameTools::GetAnchoredPositionLeft(rect), -40);
  EXPECT_FLOAT_EQ(GameTools::GetAnchoredPositionRight(rect), 160);
  EXPECT_FLOAT_EQ(GameTools::GetAnchoredPositionBottom(rect), -55);
  EXPECT_FLOAT_EQ(GameTools::GetAnchoredPositionTop(rect), 95);
  EXPECT_EQ(GameTools::GetAnchoredEdge(rect), (engine::Rect{-40, -55, 200, 150}));
}

TEST_F(GameToolsEngineTest, AnchorPresets) {
  struct Preset {
    Vector2 anchor, pivot;
  };
  // Left and left-top share the anchor (0, 1) and differ only in the pivot's y.
  const Preset left{{0, 1}, {0, 0.5f}}, leftTop{{0, 1}, {0, 1}}, top{{0.5f, 1}, {0.5f, 1}};
  auto fresh = [] { return SceneObject::Create("r", true); };
  auto rectOf = [](const Ref<SceneObject>& o) { return o->transform().As<RectTransform>(); };
  auto expect = [&](const Ref<SceneObject>& o, const Preset& p, const char* what) {
    auto r = rectOf(o);
    EXPECT_EQ(r->anchorMin(), p.anchor) << what;
    EXPECT_EQ(r->anchorMax(), p.anchor) << what;
    EXPECT_EQ(r->pivot(), p.pivot) << what;
  };

  auto o1 = fresh(), o2 = fresh(), o3 = fresh(), o4 = fresh(), o5 = fresh(), o6 = fresh(), o7 = fresh();
  GameTools::SetLeft(o1->transform());
  GameTools::SetLeft(o2);
  GameTools::SetLeft(rectOf(o3));
  GameTools::SetLeftTop(o4->transform());
  GameTools::SetLeftTop(o5);
  GameTools::SetTop(rectOf(o6));
  GameTools::SetTop(o7->transform());
  expect(o1, left, "SetLeft(transform)");
  expect(o2, left, "SetLeft(object)");
  expect(o3, left, "SetLeft(rect)");
  expect(o4, leftTop, "SetLeftTop(transform)");
  expect(o5, leftTop, "SetLeftTop(object)");
  expect(o6, top, "SetTop(rect)");
  expect(o7, top, "SetTop(transform)");

  // Plain transforms, missing and destroyed objects are left alone.
  auto plain = SceneObject::Create("plain");
  GameTools::SetLeft(plain->transform());
  GameTools::SetLeftTop(plain);
  GameTools::SetTop(plain->transform());
  GameTools::SetLeft(Ref<SceneObject>());
  GameTools::SetTop(Ref<RectTransform>());
  auto dead = fresh();
  // The rect is taken before the object dies, since rectOf goes through the live object.
  auto deadRect = rectOf(dead);
  engine::Destroy(dead);
  Step();
  EXPECT_NO_THROW(GameTools::SetTop(deadRect));
  EXPECT_NO_THROW(GameTools::SetLeft(dead));
  EXPECT_NO_THROW(GameTools::SetLeftTop(Ref<Transform>(deadRect)));
  EXPECT_TRUE(plain->transform().As<RectTransform>().IsNull());
}

// ---- numbers and lists ----

TEST(GameToolsNumbers, DistanceSquare) {
  // Only x and z count for Vector3: 3 * 3 + 4 * 4 = 25. The y difference of 12 would add 144.
  EXPECT_FLOAT_EQ(GameTools::GetDistanceSquare(Vector3(0, 5, 0), Vector3(3, -7, 4)), 25);
  EXPECT_FLOAT_EQ(GameTools::GetDistanceSquare(Vector2(1, 2), Vector2(4, 6)), 25);
}

TEST_F(GameToolsEngineTest, RandomSort) {
  std::vector<int> one{7};
  GameTools::RandomSort(one);
  EXPECT_EQ(one, std::vector<int>{7});

  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> two{"a", "b"};
    GameTools::RandomSort(two);
    // Two items must come out swapped in every round, so neither may stay in its own place. A
    // uniform shuffle would keep the order in about half the rounds and fail.
    EXPECT_EQ(two, (std::vector<std::string>{"b", "a"}));
  }

  std::vector<int> empty;
  GameTools::RandomSort(empty);
  EXPECT_TRUE(empty.empty());

  std::vector<int> many(50);
  std::iota(many.begin(), many.end(), 0);
  auto shuffled = many;
  GameTools::RandomSort(shuffled);
  EXPECT_NE(shuffled, many);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, many);
}

}  // namespace
