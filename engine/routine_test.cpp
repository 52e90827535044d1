#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

class Host : public Component {};

class RoutineTest : public test_support::EngineTest {
 protected:
  Ref<Host> MakeHost(const std::string& name = "host") { return SceneObject::Create(name)->AddComponent<Host>(); }
  std::vector<std::string> trace;
};

TEST_F(RoutineTest, RunsToFirstWaitAtOnceThenResumesPerWait) {
  auto host = MakeHost();
  auto body = [&]() -> Routine {
    trace.push_back("begin");
    co_await NextFrame{};
    trace.push_back("frame " + std::to_string(Time::frameCount()));
    co_await EndOfFrame{};
    trace.push_back("end of frame " + std::to_string(Time::frameCount()));
    co_await WaitSeconds{1.0f};
    trace.push_back("scaled " + std::to_string(Time::frameCount()));
  };
  host->StartRoutine(body());
  EXPECT_EQ(trace, (std::vector<std::string>{"begin"}));
  Step(0.25f);
  EXPECT_EQ(trace.back(), "end of frame 1") << "resumed in the routine pass, then at the end of the same frame";
  EXPECT_EQ(trace.size(), 3u);
  for (int i = 0; i < 3; ++i) Step(0.25f);
  EXPECT_EQ(trace.size(), 3u);
  Step(0.25f);
  EXPECT_EQ(trace.back(), "scaled 5");
}

TEST_F(RoutineTest, ScaledAndRealSecondsDifferUnderTimeScale) {
  auto host = MakeHost();
  bool scaled = false, real = false;
  // Coroutine lambdas must outlive their routines: their captures live in the closure.
  auto waitScaled = [&]() -> Routine {
    co_await WaitSeconds{1.0f};
    scaled = true;
  };
  auto waitReal = [&]() -> Routine {
    co_await WaitRealSeconds{1.0f};
    real = true;
  };
  host->StartRoutine(waitScaled());
  host->StartRoutine(waitReal());
  Time::SetTimeScale(0);
  Advance(1.5f);
  EXPECT_TRUE(real);
  EXPECT_FALSE(scaled);
  Time::SetTimeScale(1);
  Advance(1.1f);
  EXPECT_TRUE(scaled);
}

TEST_F(RoutineTest, NestedRoutineAndPredicateWaits) {
  auto host = MakeHost();
  bool flag = false;
  auto child = [&]() -> Routine {
    trace.push_back("child begin");
    WaitUntil raised([&] { return flag; });
    co_await raised;
    trace.push_back("child end");
  };
  auto instant = [&]() -> Routine {
    trace.push_back("instant child");
    co_return;
  };
  auto parent = [&]() -> Routine {
    co_await child();
    trace.push_back("parent after child");
    co_await instant();
    trace.push_back("parent done");
  };
  host->StartRoutine(parent());
  EXPECT_EQ(trace, (std::vector<std::string>{"child begin"}));
  Step();
  Step();
  EXPECT_EQ(trace.size(), 1u);
  flag = true;
  Step();
  Step();
  EXPECT_EQ(trace, (std::vector<std::string>{"child begin", "child end", "parent after child", "instant child", "parent done"}));
}

TEST_F(RoutineTest, StopByHandleByOwnerDestroyAndDeactivation) {
  auto host = MakeHost();
  int ticks = 0;
  auto loop = [&]() -> Routine {
    for (;;) {
      ++ticks;
      co_await NextFrame{};
    }
  };
  auto h = host->StartRoutine(loop());
  Step();
  EXPECT_EQ(ticks, 2);
  host->StopRoutine(h);
  EXPECT_FALSE(h.running());
  Step();
  EXPECT_EQ(ticks, 2);

  ticks = 0;
  auto h2 = host->StartRoutine(loop());
  Destroy(host->gameObject());
  Step();
  EXPECT_FALSE(h2.running());
  Step();
  EXPECT_LE(ticks, 2);

  auto other = MakeHost("other");
  ticks = 0;
  other->StartRoutine(loop());
  other->gameObject()->SetActive(false);
  Step();
  EXPECT_EQ(ticks, 1) << "deactivating the owner stops its routines";
  other->gameObject()->SetActive(true);
  EXPECT_FALSE(other->StartRoutine(loop()).IsNull());
  other->gameObject()->SetActive(false);
  EXPECT_TRUE(other->StartRoutine(loop()).IsNull()) << "cannot start on an inactive object";
  EXPECT_TRUE(log().Contains(LogLevel::Error, "inactive"));
}

TEST_F(RoutineTest, RoutineStoppingItselfAndThrowing) {
  auto host = MakeHost();
  RoutineHandle self;
  bool after = false;
  auto stopper = [&]() -> Routine {
    co_await NextFrame{};
    host->StopRoutine(self);
    co_await NextFrame{};
    after = true;
  };
  self = host->StartRoutine(stopper());
  Step();
  Step();
  EXPECT_FALSE(after);
  EXPECT_FALSE(self.running());
  auto thrower = []() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("routine failed");
  };
  host->StartRoutine(thrower());
  Step();
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "routine failed"));
}

TEST_F(RoutineTest, DelayedInvokeInScaledSecondsCancelledWithOwner) {
  auto host = MakeHost();
  int calls = 0;
  host->Invoke([&] { ++calls; }, 1.0f);
  EXPECT_TRUE(host->IsInvoking());
  Advance(0.9f);
  EXPECT_EQ(calls, 0);
  Advance(0.2f);
  EXPECT_EQ(calls, 1);
  host->Invoke([&] { ++calls; }, 0.5f);
  host->CancelInvoke();
  Advance(1.0f);
  EXPECT_EQ(calls, 1);
  host->Invoke([&] { ++calls; }, 0.5f);
  Destroy(host->gameObject());
  Advance(1.0f);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace engine
