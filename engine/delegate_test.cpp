#include "engine/delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

std::vector<std::string> g_log;
void Free(int v) { g_log.push_back("free" + std::to_string(v)); }

struct Target : Component {
  std::string tag;
  void On(int v) { g_log.push_back(tag + std::to_string(v)); }
};

class DelegateTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_log.clear();
  }
};

TEST_F(DelegateTest, EqualityByTargetAndMethod) {
  auto a = SceneObject::Create("a")->AddComponent<Target>();
  auto b = SceneObject::Create("b")->AddComponent<Target>();
  using D = Delegate<void(int)>;
  EXPECT_EQ(D::Bind(a, &Target::On), D::Bind(a, &Target::On));
  EXPECT_FALSE(D::Bind(a, &Target::On) == D::Bind(b, &Target::On));
  EXPECT_EQ(D(&Free), D(&Free));
  auto lambda = [](int) {};
  D l1(lambda), l2(lambda);
  EXPECT_FALSE(l1 == l2) << "a lambda equals only itself";
  D copy = l1;
  EXPECT_EQ(copy, l1);
}

TEST_F(DelegateTest, EventOrderRemoveLastEqualAndSnapshot) {
  auto a = SceneObject::Create("a")->AddComponent<Target>();
  a->tag = "a";
  Event<void(int)> ev;
  using D = Delegate<void(int)>;
  ev += D::Bind(a, &Target::On);
  ev += D(&Free);
  ev += D::Bind(a, &Target::On);
  ev -= D::Bind(a, &Target::On);  // removes the last one
  ev(1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a1", "free1"}));

  // Changes during an invocation apply to the next one.
  g_log.clear();
  Event<void(int)> ev2;
  D adder([&](int) { ev2 += D(&Free); });
  ev2 += adder;
  ev2(2);
  EXPECT_TRUE(g_log.empty());
  ev2(3);
  EXPECT_EQ(g_log, (std::vector<std::string>{"free3"}));
}

// Changes made while invocations run, nested ones included, apply to invocations that begin
// afterwards; the walked list stays whole, even when a handler destroys the event.
TEST_F(DelegateTest, EventChangedOrDestroyedDuringItsInvocation) {
  using D = Delegate<void(int)>;
  Event<void(int)> ev;
  D second(&Free);
  int depth = 0;
  D first([&](int v) {
    g_log.push_back("first" + std::to_string(v));
    if (depth++ == 0) {
      ev -= second;          // still runs in this invocation
      ev += D([](int w) { g_log.push_back("added" + std::to_string(w)); });
      ev(v + 1);             // a nested invocation sees the change
      ev.Clear();
      ev += D([](int w) { g_log.push_back("last" + std::to_string(w)); });
    }
  });
  ev += first;
  ev += second;
  ev(1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"first1", "first2", "added2", "free1"}));
  g_log.clear();
  ev(5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"last5"}));
  EXPECT_EQ(ev.Count(), 1u);

  // A handler that destroys the event: the invocation finishes over its list.
  g_log.clear();
  auto owned = std::make_unique<Event<void(int)>>();
  *owned += D([&](int) { owned.reset(); });
  *owned += D(&Free);
  (*owned)(7);
  EXPECT_FALSE(owned);
  EXPECT_EQ(g_log, (std::vector<std::string>{"free7"}));

  // Copies keep their own lists.
  Event<void(int)> a;
  a += D(&Free);
  Event<void(int)> b = a;
  b += D(&Free);
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_EQ(b.Count(), 2u);
  Event<void(int)> c = std::move(b);
  EXPECT_EQ(c.Count(), 2u);
  a = c;
  EXPECT_EQ(a.Count(), 2u);
}

TEST_F(DelegateTest, ExceptionEndsThatInvocation) {
  Event<void(int)> ev;
  ev += Delegate<void(int)>([](int) { throw std::runtime_error("stop"); });
  ev += Delegate<void(int)>(&Free);
  EXPECT_THROW(ev(1), std::runtime_error);
  EXPECT_TRUE(g_log.empty());

  // The thrown-out invocation is over: a change made now takes effect at once, and a removed
  // handler's captures are released, not kept for a walk that no longer runs.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  Event<void(int)> held;
  held += Delegate<void(int)>([token](int) { throw std::runtime_error("stop"); });
  token.reset();
  EXPECT_THROW(held(1), std::runtime_error);
  held.Clear();
  EXPECT_TRUE(watch.expired());
  held += Delegate<void(int)>(&Free);
  held(2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"free2"}));
}

TEST_F(DelegateTest, BoundDelegateIsSafeAfterTargetIsGone) {
  auto obj = SceneObject::Create("a");
  auto t = obj->AddComponent<Target>();
  auto d = Delegate<void(int)>::Bind(t, &Target::On);
  Destroy(obj);
  Step();
  d(5);  // memory released: does nothing
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
}  // namespace engine
