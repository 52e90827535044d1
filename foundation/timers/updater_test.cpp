/*
 * Checks the per-frame hub by registering callbacks that log their names, stepping the engine and
 * comparing the log with the expected order. The cases cover the order within a frame, pausing,
 * changes made to a strip while it is being walked, an exception in the middle of a pass, and the
 * life of the shared instance. Since that instance is static, the fixture tears it down after each
 * test.
 */
#include "foundation/timers/updater.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/testing/engine_test_support.h"

namespace updater_tests {

using Ovix::Util::Updater;
using FloatAction = Updater::FloatAction;
using Action = Updater::Action;

class UpdaterTest : public engine::test_support::EngineTest {
 protected:
  void TearDown() override {
    Updater::UpdaterDeinit();
    EngineTest::TearDown();
  }

  // A strip callback that records its name; copies compare equal.
  FloatAction Rec(const std::string& name) {
    return FloatAction([this, name](float) { calls.push_back(name); });
  }

  bool UpdaterExists() { return engine().FindObjectOfType<Updater>().alive(); }

  std::vector<std::string> calls;
};

TEST_F(UpdaterTest, AFrameRunsUnscaledThenStripsThenUiWithTheirDeltas) {
  std::vector<std::pair<std::string, float>> seen;
  auto rec = [&](std::string name) { return FloatAction([&seen, name](float d) { seen.emplace_back(name, d); }); };
  // Registered in a different order from the one expected, so the result shows the frame's own
  // order rather than that of registration.
  Updater::AddUpdateUI(rec("ui"), false);
  Updater::AddUpdateUI(rec("ui-unscaled"), true);
  Updater::AddUpdate("strip", rec("strip"), false);
  Updater::AddUpdate("ignored name", rec("unscaled"), true);
  Updater::AddLateUpdate(Action([&] { seen.emplace_back("late", 0.f); }));

  auto go = Updater::GetUpdater()->gameObject();
  EXPECT_EQ(go->name(), "updater");
  EXPECT_TRUE(go->persistent());

  Step(0.25f, 1.0f);
  const std::vector<std::pair<std::string, float>> want = {
      {"unscaled", 1.0f}, {"strip", 0.25f}, {"ui", 0.25f}, {"ui-unscaled", 1.0f}, {"late", 0.f}};
  EXPECT_EQ(seen, want);
}

struct PauseCase {
  bool paused;
  std::vector<std::string> ran;
  friend void PrintTo(const PauseCase& c, std::ostream* os) { *os << (c.paused ? "paused" : "running"); }
};

class UpdaterPauseTable : public UpdaterTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(UpdaterPauseTable, PauseStopsOnlyUiLateAndFixed) {
  Updater::AddUpdate("s", Rec("strip"), false);
  Updater::AddUpdate("x", Rec("unscaled"), true);
  Updater::AddUpdateUI(Rec("ui"), false);
  Updater::AddUpdateUI(Rec("ui-unscaled"), true);
  Updater::AddLateUpdate(Action([this] { calls.push_back("late"); }));
  Updater::AddFixedUpdate(Action([this] { calls.push_back("fixed"); }));
  Updater::SetPaused(GetParam().paused);
  Step(0.02f);
  EXPECT_EQ(calls, GetParam().ran);
}

// The two rows share one set of callbacks: the running row lists six calls, the paused row keeps
// the two that ignore pausing.
INSTANTIATE_TEST_SUITE_P(Updater, UpdaterPauseTable,
                         ::testing::Values(PauseCase{false, {"fixed", "unscaled", "strip", "ui", "ui-unscaled", "late"}},
                                           PauseCase{true, {"unscaled", "strip"}}),
                         [](const auto& info) { return info.param.paused ? std::string("Paused") : std::string("Running"); });

// Strip b was made first, so b2, though added last, runs before a1.
TEST_F(UpdaterTest, StripsRunInTheOrderTheyWereMade) {
  Updater::AddUpdate("b", Rec("b1"), false);
  Updater::AddUpdate("a", Rec("a1"), false);
  Updater::AddUpdate("b", Rec("b2"), false);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"b1", "b2", "a1"}));
}

TEST_F(UpdaterTest, AddsDuringThePassReachAnExistingStripAtOnceAndANewStripNextFrame) {
  auto late_same = Rec("same-strip");
  auto late_new = Rec("new-strip");
  // Without the flag the second frame would repeat the changes and remove new-strip, which by then
  // is in the table and can be found.
  bool added = false;
  Updater::AddUpdate("A", FloatAction([&](float) {
                       calls.push_back("adder");
                       if (added) return;
                       added = true;
                       Updater::AddUpdate("A", late_same, false);
                       Updater::AddUpdate("B", late_new, false);
                       // Still waiting outside the table: not found, left in place.
                       Updater::RemoveUpdate("B", late_new, false);
                     }),
                     false);
  // The added node joined strip A behind the one running and so is reached in this pass; B is
  // merged after it.
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "same-strip"}));
  calls.clear();
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"adder", "same-strip", "new-strip"}));
}

// Strip S starts as self, b, next, c, d, both, e, f. In the first frame c is unlinked before the
// walk gets there, and e is still reached through the `next` of the removed `both` but skipped by
// its unlinked flag, after which its own `next` leads to f. The second frame walks what is left:
// b, next, d, f.
TEST_F(UpdaterTest, UnlinkingDuringThePassKeepsTheWalkGoing) {
  FloatAction self_remover, next_remover, both_remover;
  auto b = Rec("b"), c = Rec("c"), d = Rec("d"), e = Rec("e"), f = Rec("f");
  self_remover = FloatAction([&](float) {
    calls.push_back("self");
    Updater::RemoveUpdate("S", self_remover, false);
  });
  next_remover = FloatAction([&](float) {
    calls.push_back("next");
    Updater::RemoveUpdate("S", c, false);
  });
  // Removes itself, then the node its own `next` still points at.
  both_remover = FloatAction([&](float) {
    calls.push_back("both");
    Updater::RemoveUpdate("S", both_remover, false);
    Updater::RemoveUpdate("S", e, false);
  });
  for (const auto& fn : {self_remover, b, next_remover, c, d, both_remover, e, f}) Updater::AddUpdate("S", fn, false);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "b", "next", "d", "both", "f"}));
  calls.clear();
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "next", "d", "f"}));
}

TEST_F(UpdaterTest, RemovingTheLastNodesKeepsTheStripUsable) {
  auto a = Rec("a"), b = Rec("b");
  Updater::AddUpdate("S", a, false);
  Updater::AddUpdate("S", b, false);
  Updater::RemoveUpdate("S", b, false);  // the tail
  Updater::RemoveUpdate("S", a, false);  // the only node
  // With both ends back to null, b becomes the first node and a follows it.
  Updater::AddUpdate("S", b, false);
  Updater::AddUpdate("S", a, false);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));
}

// One call comes from the strip, where the second add is dropped, and two from the unscaled list,
// which keeps duplicates.
TEST_F(UpdaterTest, AStripHoldsACallbackOnceButTheUnscaledListTwice) {
  auto f = Rec("f");
  Updater::AddUpdate("S", f, false);
  Updater::AddUpdate("S", f, false);
  Updater::AddUpdate("S", f, true);
  Updater::AddUpdate("S", f, true);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"f", "f", "f"}));
}

// The first removal falls through to the unscaled list and takes out one of the two f entries; the
// second stops at the unknown strip. One f is left, and it runs ahead of g because unscaled
// callbacks come before strips.
TEST_F(UpdaterTest, RemovingFromAStripThatLacksTheCallbackRemovesItFromTheUnscaledList) {
  auto f = Rec("f"), g = Rec("g");
  Updater::AddUpdate("A", g, false);
  Updater::AddUpdate("any", f, true);
  Updater::AddUpdate("any", f, true);
  Updater::RemoveUpdate("A", f, false);  // strip A exists but lacks f
  Updater::RemoveUpdate("missing", f, false);  // no strip: nothing
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"f", "g"}));
}

// The virtual destructor makes the type polymorphic, so typeid on an Owner reference gives the
// class of the actual object.
struct Owner {
  virtual ~Owner() = default;
};
struct DerivedOwner : Owner {};

TEST_F(UpdaterTest, AnObjectNamesItsStripByItsSimpleTypeName) {
  DerivedOwner owner;
  const Owner& as_base = owner;
  auto f = Rec("f");
  Updater::AddUpdate(as_base, f, false);
  Updater::RemoveUpdate("DerivedOwner", f, false);
  Step();
  EXPECT_TRUE(calls.empty());
}

TEST_F(UpdaterTest, RemovingNeverMakesTheUpdater) {
  auto f = Rec("f");
  auto removeAll = [&] {
    Updater::RemoveUpdate("S", f, false);
    Updater::RemoveUpdate("S", f, true);
    Updater::RemoveUpdateUI(f);
    Updater::RemoveLateUpdate(Action());
    Updater::RemoveFixedUpdate(Action());
  };
  removeAll();
  EXPECT_FALSE(UpdaterExists());

  auto u = Updater::GetUpdater();
  // Destroyed without UpdaterDeinit, so bCreate stays true and the alive check alone stops the
  // removals.
  engine::DestroyImmediate(u->gameObject());  // gone some other way
  removeAll();
  EXPECT_FALSE(UpdaterExists());

  Updater::GetUpdater();
  Updater::UpdaterDeinit();
  Step();
  removeAll();
  EXPECT_FALSE(UpdaterExists());
}

TEST_F(UpdaterTest, SurvivesSceneLoadsAndIsMadeAfreshAfterDeinit) {
  Updater::AddUpdate("S", Rec("old"), false);
  auto first = Updater::GetUpdater();
  engine().LoadEmptyScene();
  EXPECT_EQ(Updater::GetUpdater(), first);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"old"}));

  Updater::UpdaterDeinit();
  Step();
  EXPECT_FALSE(first.alive());
  calls.clear();
  auto second = Updater::GetUpdater();
  EXPECT_NE(second, first);
  Step();
  EXPECT_TRUE(calls.empty());
}

// The throw skips `after` and `ui` in the first frame and leaves the pass marked as running, so
// strip B goes to the cache. The second frame runs A, clears the mark and merges B, whose callback
// is first called in the third frame, before the UI list.
TEST_F(UpdaterTest, AnExceptionInTheStripPassEndsThatFrameOnly) {
  bool thrown = false;
  Updater::AddUpdate("A", FloatAction([&](float) {
                       calls.push_back("thrower");
                       if (thrown) return;
                       thrown = true;
                       throw std::runtime_error("strip failed");
                     }),
                     false);
  Updater::AddUpdate("A", Rec("after"), false);
  Updater::AddUpdateUI(Rec("ui"), false);
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower"}));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Exception, "strip failed"));

  // Made while the pass is still marked as running: waits until the next pass has merged it.
  Updater::AddUpdate("B", Rec("late-strip"), false);
  calls.clear();
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "after", "ui"}));
  calls.clear();
  Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "after", "late-strip", "ui"}));
}

// Step takes the scaled delta and then the real one; after a single step the total and the delta
// are equal.
TEST_F(UpdaterTest, TimesComeFromTheEngine) {
  Updater::GetUpdater();
  Step(0.5f, 2.0f);
  EXPECT_FLOAT_EQ(Updater::AliveTime(), 0.5f);
  EXPECT_FLOAT_EQ(Updater::unscaleAliveTime(), 2.0f);
  EXPECT_FLOAT_EQ(Updater::delta(), 0.5f);
  EXPECT_FLOAT_EQ(Updater::deltaIgnoreTime(), 2.0f);
}

}  // namespace updater_tests
