/*
 * Checks the timing, looping, killing and lifetime of tween sequences by stepping the engine frame
 * by frame. Tests build a sequence, advance time through the fixture, and compare either a trace
 * of callback names with frame numbers or a plain counter. Most step sizes are binary fractions
 * such as 0.25 and 0.5, so positions land exactly on a callback's place and the expected frame
 * does not hang on rounding.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine::tween {
namespace {

class TweenTest : public engine::test_support::EngineTest {
 protected:
  std::vector<std::string> trace;
  // The frame number is read when the callback runs, not when it is made, so the trace shows when
  // each one fired. The callback holds `this` and must not run after the fixture is gone.
  std::function<void()> Mark(std::string s) {
    return [this, s] { trace.push_back(s + "@" + std::to_string(Time::frameCount())); };
  }
};

TEST_F(TweenTest, CallbacksRunWhenThePlayPositionReachesThem) {
  auto s = NewSequence();
  s->AppendCallback(Mark("a")).AppendInterval(1.0f).AppendCallback(Mark("b")).AppendInterval(0.5f).AppendCallback(Mark("c"));
  EXPECT_FLOAT_EQ(s->Duration(), 1.5f);
  Step(0.25f);  // frame 1: the first step, position 0.25
  EXPECT_EQ(trace, (std::vector<std::string>{"a@1"}));
  Step(0.5f);  // 0.75
  Step(0.25f);  // 1.0 exactly
  EXPECT_EQ(trace.back(), "b@3");
  // The position becomes 2.0 in a timeline of 1.5; the callback at exactly 1.5 still belongs to
  // the loop and runs before completion.
  Step(1.0f);  // past the end
  EXPECT_EQ(trace, (std::vector<std::string>{"a@1", "b@3", "c@4"}));
  EXPECT_TRUE(s->IsComplete());
  EXPECT_FALSE(s->IsActive());
  EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(TweenTest, StartsInTheFrameAfterItWasMade) {
  auto s = NewSequence();
  s->AppendInterval(0.1f).AppendCallback(Mark("made before frame 1"));
  Step(0.05f);
  Step(0.05f);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0], "made before frame 1@2") << "frames 1 and 2 both count";

  // Made inside a callback: not stepped in the frame that made it.
  SequenceRef inner;
  // Made after frame 2, so the outer callback runs in frame 3. The inner sequence is stamped with
  // frame 3, skipped there, and fires in frame 4.
  auto outer = NewSequence();
  outer->AppendCallback([&] {
    inner = NewSequence();
    inner->AppendCallback(Mark("inner"));
  });
  Step(0.05f);
  EXPECT_TRUE(inner);
  EXPECT_EQ(trace.size(), 1u);
  Step(0.05f);
  EXPECT_EQ(trace.back(), "inner@4");
}

struct ClockCase {
  bool independent;
  float timeScale;
  int framesUntilFired;  // frames of 0.5 s unscaled
};

// The callback sits at 1 s and a frame lasts 0.5 s unscaled: scaled time at 0.5 moves 0.25 s a
// frame and needs 4 frames. The 20 in the last case is the loop's cap, meaning that the callback
// did not fire.
class TweenClockTest : public TweenTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(TweenClockTest, ScaledOrUnscaledTime) {
  auto c = GetParam();
  Time::SetTimeScale(c.timeScale);
  bool fired = false;
  auto s = NewSequence();
  s->AppendInterval(1.0f).AppendCallback([&] { fired = true; }).SetUpdate(c.independent);
  int frames = 0;
  while (!fired && frames < 20) {
    Step(0.5f);
    ++frames;
  }
  EXPECT_EQ(frames, c.framesUntilFired);
}

INSTANTIATE_TEST_SUITE_P(Clocks, TweenClockTest,
                         ::testing::Values(ClockCase{false, 1.0f, 2}, ClockCase{false, 0.5f, 4}, ClockCase{true, 0.5f, 2},
                                           ClockCase{true, 0.0f, 2}, ClockCase{false, 0.0f, 20}),
                         [](const auto& info) {
                           // The scale is written as a whole percentage because test names may not
                           // contain a dot: 0.5 on scaled time becomes "ScaledAtTimeScale50".
                           return std::string(info.param.independent ? "Unscaled" : "Scaled") + "AtTimeScale" +
                                  std::to_string(static_cast<int>(info.param.timeScale * 100));
                         });

TEST_F(TweenTest, InfiniteLoopRepeatsAndABigStepRunsEveryLoopItCrosses) {
  int fired = 0;
  auto s = NewSequence();
  s->AppendInterval(2.0f).AppendCallback([&] { ++fired; }).SetLoops(-1);
  Advance(5.0f, 0.5f);
  EXPECT_EQ(fired, 2);
  // Loop ends at 2 and 4 have already fired, leaving the position 1.0 into the third loop.
  Step(6.5f);  // 5.0 -> 11.5 crosses 6, 8 and 10
  EXPECT_EQ(fired, 5);
  EXPECT_EQ(s->CompletedLoops(), 5);
  EXPECT_TRUE(s->IsActive());
}

TEST_F(TweenTest, FiniteLoopsStopAfterTheLastOne) {
  int fired = 0;
  auto s = NewSequence();
  s->AppendInterval(1.0f).AppendCallback([&] { ++fired; }).SetLoops(3);
  Advance(10.0f, 0.5f);
  EXPECT_EQ(fired, 3);
  EXPECT_TRUE(s->IsComplete());
}

TEST_F(TweenTest, KillWithoutCompletingRunsNothingMore) {
  auto s = NewSequence();
  s->AppendCallback(Mark("a")).AppendInterval(1.0f).AppendCallback(Mark("b")).SetLoops(-1);
  Step(0.5f);
  Kill(s);
  Advance(5.0f);
  EXPECT_EQ(trace.size(), 1u);
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(s->IsComplete());
  Kill(nullptr);  // accepted
}

TEST_F(TweenTest, KillCompletingRunsWhatIsLeft) {
  auto s = NewSequence();
  s->AppendCallback(Mark("a")).AppendInterval(1.0f).AppendCallback(Mark("b")).SetLoops(2);
  Step(0.5f);
  // At 0.5 only "a" has run, so the kill starts at "b" and then plays loop 2 whole. It happens
  // between frames, which is why the marks all carry frame 1.
  s->Kill(true);
  EXPECT_EQ(trace, (std::vector<std::string>{"a@1", "b@1", "a@1", "b@1"})) << "the rest of loop 1, then loop 2";
  EXPECT_TRUE(s->IsComplete());
  Step(2.0f);
  EXPECT_EQ(trace.size(), 4u);
}

TEST_F(TweenTest, ACallbackThatKillsItsSequenceStopsTheRest) {
  SequenceRef s = NewSequence();
  s->AppendCallback([&] {
     trace.push_back("first");
     // Killing empties the item list while one of its callbacks is running; this holds because Run
     // calls a copy of the function. RunUpTo then sees the kill and never reaches "second".
     s->Kill();
   }).AppendCallback(Mark("second"));
  Step(0.1f);
  EXPECT_EQ(trace, (std::vector<std::string>{"first"}));
  EXPECT_EQ(ActiveCount(), 0);
}

TEST_F(TweenTest, AThrowingCallbackIsLoggedAndTheSequenceGoesOn) {
  int fired = 0;
  auto s = NewSequence();
  s->AppendCallback([] { throw std::runtime_error("callback broke"); }).AppendCallback([&] { ++fired; });
  Step(0.1f);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "callback broke"));
}

TEST_F(TweenTest, LinkedSequenceDiesWithItsTarget) {
  auto target = SceneObject::Create("target");
  int fired = 0;
  auto s = NewSequence();
  s->AppendInterval(0.5f).AppendCallback([&] { ++fired; }).SetLoops(-1).SetLink(target);
  Advance(1.0f, 0.25f);
  EXPECT_EQ(fired, 2);
  Destroy(target);
  // This step alone cannot fire, as 0.25 is short of the 0.5 interval; the later steps show that
  // the dead link has ended the loop.
  Step(0.25f);
  Advance(2.0f, 0.25f);
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(s->IsActive());
}

TEST_F(TweenTest, BuildingAfterTheStartIsIgnored) {
  auto s = NewSequence();
  s->AppendInterval(1.0f);
  Step(0.1f);
  s->AppendInterval(5.0f).AppendCallback(Mark("late"));
  EXPECT_FLOAT_EQ(s->Duration(), 1.0f);
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "cannot grow"));
}

TEST_F(TweenTest, RunnerSurvivesSceneLoadsAndIsRemadeForAFreshEngine) {
  int fired = 0;
  auto s = NewSequence();
  s->AppendInterval(0.5f).AppendCallback([&] { ++fired; }).SetLoops(-1);
  engine().LoadEmptyScene();
  Advance(1.0f, 0.25f);
  EXPECT_EQ(fired, 2) << "the runner's object is persistent";

  // The runner goes with the old engine and finishes its sequences. The next NewSequence finds no
  // live runner and makes another.
  Engine::Reset(engine().settings());
  EXPECT_FALSE(s->IsActive()) << "a sequence never outlives its engine";
  EXPECT_EQ(ActiveCount(), 0);
  auto t = NewSequence();
  t->AppendCallback([&] { fired = 100; });
  Step(0.1f);
  EXPECT_EQ(fired, 100);
}

TEST_F(TweenTest, KillAllStopsEverySequence) {
  int fired = 0;
  // The returned handles are dropped at once; the runner's own reference keeps the sequences
  // alive.
  for (int i = 0; i < 3; ++i) NewSequence()->AppendInterval(1.0f).AppendCallback([&] { ++fired; });
  EXPECT_EQ(ActiveCount(), 3);
  EXPECT_EQ(KillAll(), 3);
  Advance(2.0f);
  EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace engine::tween
