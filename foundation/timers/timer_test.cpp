/*
 * Exercises both timer services against a simulated clock: a test registers callbacks, steps
 * frames, then checks counters, lateness values or the log. Fires happen only inside a step, so
 * nothing runs between registration and the next `Step`. The service is made by the first
 * registration and found again by type when a test looks at the object itself. The two
 * parameterized tables cover repeats whose interval is too small for the clock, where the fires
 * per step have to stay bounded.
 */
#include "foundation/timers/timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/testing/engine_test_support.h"
#include "foundation/game_launcher_info.h"

namespace {

using Ovix::Util::ArgumentNullError;
using Ovix::Util::Timer;
using Ovix::Util::TimerKeyHash;
using Ovix::Util::TimerKeyId;
using Ovix::Util::TimerUI;

class TimerTest : public engine::test_support::EngineTest {
 protected:
  // `Timer` skips its whole update while the game is out of play, so without this its timers would
  // not fire in these tests.
  void SetUp() override {
    EngineTest::SetUp();
    GameLauncherInfo::Instance().SetInGame(true);
  }
  // The in-game flag and the parent getters outlive a test. A getter left in place would still
  // refer to local variables of the test that set it.
  void TearDown() override {
    GameLauncherInfo::Instance().SetInGame(false);
    Timer::SetParentFunc({});
    TimerUI::SetParentFunc({});
    EngineTest::TearDown();
  }

  // Steps whole frames of `dt` until the game time reaches `t`.
  void StepTo(double t, float dt) {
    while (engine().time() + 1e-9 < t) Step(dt);
  }

  template <class S>
  engine::Ref<S> Service() {
    return engine().FindObjectOfType<S>(true);
  }

  engine::Delegate<void(float)> NoteLateness() {
    return [this](float late) { lateness.push_back(late); };
  }
  // Holds the counter by reference, so `n` has to outlive every step in which the timer can still
  // fire.
  engine::Delegate<void()> Count(int& n) {
    return [&n] { ++n; };
  }

  std::vector<float> lateness;
};

// Registered at 10 with a delay of 2, the timer is due at 12. The frames at 10.75 and 11.5 come
// too early; the one at 12.25 fires it 0.25 late.
TEST_F(TimerTest, AOneShotFiresOnceInTheFirstStepAtOrAfterItsDueTime) {
  StepTo(10.0, 0.5f);
  const uint64_t id = Timer::Register(2.0f, NoteLateness());
  EXPECT_EQ(id, 1u);
  Step(0.75f);  // 10.75
  Step(0.75f);  // 11.5
  EXPECT_TRUE(lateness.empty());
  Step(0.75f);  // 12.25
  EXPECT_EQ(lateness, (std::vector<float>{0.25f}));
  Step(0.75f);
  Step(5.0f);
  EXPECT_EQ(lateness.size(), 1u);
  // The last fire took the timer out of the queue, so its id no longer finds anything.
  EXPECT_FALSE(Timer::Unregister(id));
}

// Each service object has its own counter, so the first `TimerUI` timer also gets 1 after two
// `Timer` registrations.
TEST_F(TimerTest, UnkeyedIdsCountFromOnePerServiceObject) {
  EXPECT_EQ(Timer::Register(1.0f, [] {}), 1u);
  EXPECT_EQ(Timer::Register(1.0f, 1.0f, [](float) {}, 3), 2u);
  EXPECT_EQ(TimerUI::Register(1.0f, [] {}), 1u);
  EXPECT_FALSE(Timer::Unregister(uint64_t{0}));
  // Ids above the signed 64-bit range are turned away before the cast, which would otherwise make
  // them negative and let them match keyed timers.
  EXPECT_FALSE(Timer::Unregister(std::numeric_limits<uint64_t>::max()));
  EXPECT_TRUE(Timer::Unregister(uint64_t{2}));

  auto service = Service<Timer>();
  ASSERT_TRUE(service.alive());
  EXPECT_EQ(service->gameObject()->name(), "Timer");
  EXPECT_EQ(Service<TimerUI>()->gameObject()->name(), "TimerUI");
  EXPECT_FALSE(service->gameObject()->persistent());

  // A scene load takes the service and its timers; the next one starts again at 1.
  engine().LoadEmptyScene();
  EXPECT_FALSE(service.alive());
  EXPECT_EQ(Timer::Register(1.0f, [] {}), 1u);
}

// The old timer is cancelled during the second registration, before any step. A normal fire or an
// explicit removal does not call `onCanceled`, so `new_canceled` stays 0.
TEST_F(TimerTest, RegisteringUnderATakenKeyCancelsTheOldTimerOnce) {
  int old_fired = 0, old_canceled = 0, new_fired = 0, new_canceled = 0;
  Timer::Register("k", 1.0f, Count(old_fired), Count(old_canceled));
  Timer::Register("k", 1.0f, Count(new_fired), Count(new_canceled));
  EXPECT_EQ(old_canceled, 1);
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(old_fired, 0);
  EXPECT_EQ(new_fired, 1);
  EXPECT_EQ(old_canceled, 1);

  Timer::Register("k", 1.0f, Count(new_fired), Count(new_canceled));
  EXPECT_TRUE(Timer::Unregister(std::string("k")));  // no onCanceled
  EXPECT_FALSE(Timer::Unregister(std::string("k")));
  Step(2.0f);
  EXPECT_EQ(new_fired, 1);
  EXPECT_EQ(new_canceled, 0);
}

TEST_F(TimerTest, KeysHashAsJavaStringsDo) {
  EXPECT_EQ(TimerKeyHash(""), 0);
  EXPECT_EQ(TimerKeyHash("hello"), 99162322);
  // 65 * 31 + 97 = 2112, and for "BB" 66 * 31 + 66 = 2112: two different keys with one hash.
  EXPECT_EQ(TimerKeyHash("Aa"), 2112);
  EXPECT_EQ(TimerKeyHash("BB"), 2112);
  EXPECT_EQ(TimerKeyHash("\xC3\xA9"), 233);                // U+00E9
  // Hashed as two units, 0xD83D and 0xDE00: 55357 * 31 + 56832 = 1772899.
  EXPECT_EQ(TimerKeyHash("\xF0\x9F\x98\x80"), 1772899);    // U+1F600, a surrogate pair
  EXPECT_EQ(TimerKeyHash("polygenelubricants"), std::numeric_limits<int32_t>::min());
  // The lowest possible id: -2147483648 - 2147483647 = -4294967295, which needs 64 bits.
  EXPECT_EQ(TimerKeyId("polygenelubricants"), -4294967295LL);
  EXPECT_EQ(TimerKeyId("Aa"), 2112 - 2147483647LL);
}

// The queue knows a timer by its id alone and does not compare key texts. So "BB" cancels the
// timer under "Aa", and further down "Aa" removes the one under "BB".
TEST_F(TimerTest, KeysWithEqualHashesReplaceEachOther) {
  int aa = 0, bb = 0, aa_canceled = 0;
  Timer::Register("Aa", 1.0f, Count(aa), Count(aa_canceled));
  Timer::Register("BB", 1.0f, Count(bb));
  EXPECT_EQ(aa_canceled, 1);
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(aa, 0);
  EXPECT_EQ(bb, 1);

  Timer::Register("BB", 1.0f, Count(bb));
  EXPECT_TRUE(Timer::Unregister(std::string("Aa")));
  Step(2.0f);
  EXPECT_EQ(bb, 1);
}

TEST_F(TimerTest, ANullKeyIsRefused) {
  EXPECT_THROW(Timer::Register(std::nullopt, 1.0f, [] {}), ArgumentNullError);
  EXPECT_THROW(TimerUI::Unregister(std::optional<std::string>()), ArgumentNullError);
  // The key is checked before the service is fetched, so a refused registration leaves no service
  // object behind.
  EXPECT_FALSE(Service<Timer>().alive());
}

TEST_F(TimerTest, TimesGivesTheNumberOfFiresAndZeroRepeatsUntilRemoved) {
  std::vector<double> at;
  Timer::Register(1.0f, 1.0f, [&] { at.push_back(engine().time()); }, 3);
  StepTo(6.0, 0.5f);
  EXPECT_EQ(at, (std::vector<double>{1.0, 2.0, 3.0}));

  int endless = 0;
  const uint64_t id = Timer::Register(0.5f, 1.0f, Count(endless), 0);
  StepTo(16.0, 0.5f);
  // Registered at 6 with a delay of 0.5, it fires at 6.5, 7.5 and so on up to 15.5, which makes
  // ten.
  EXPECT_EQ(endless, 10);
  EXPECT_TRUE(Timer::Unregister(id));
  StepTo(20.0, 0.5f);
  EXPECT_EQ(endless, 10);
}

// Game time runs on while the timer is held back. At 160 the due times 100 to 160 are all served
// in one update, 61 fires in due order, so the lateness falls from 60 to 0. The next step is back
// to a single fire.
TEST_F(TimerTest, OutOfPlayTimersWaitAndThenCatchUpLargestLatenessFirst) {
  StepTo(99.0, 1.0f);
  Timer::Register(1.0f, 1.0f, NoteLateness(), 0);  // due at 100, then every second
  GameLauncherInfo::Instance().SetInGame(false);
  StepTo(159.0, 1.0f);
  EXPECT_TRUE(lateness.empty());
  GameLauncherInfo::Instance().SetInGame(true);
  Step(1.0f);  // 160
  ASSERT_EQ(lateness.size(), 61u);
  for (int i = 0; i <= 60; ++i) EXPECT_EQ(lateness[i], static_cast<float>(60 - i));
  Step(1.0f);
  EXPECT_EQ(lateness.size(), 62u);
}

TEST_F(TimerTest, TimerUiFiresOutOfPlay) {
  GameLauncherInfo::Instance().SetInGame(false);
  int ui = 0, game = 0;
  TimerUI::Register(1.0f, Count(ui));
  Timer::Register(1.0f, Count(game));
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(ui, 1);
  EXPECT_EQ(game, 0);
}

TEST_F(TimerTest, TheServiceIsEnabledOnlyWhileTimersArePending) {
  int changes = 0;
  Timer::Register(1.0f, [] {});
  auto service = Service<Timer>();
  // Subscribed after the first registration, which is therefore not counted; the fire below is
  // change 1.
  service->onTimerChanged += [&] { ++changes; };
  EXPECT_TRUE(service->enabled());
  Step(1.0f);  // fires the last timer
  EXPECT_FALSE(service->enabled());
  EXPECT_EQ(changes, 1);

  const uint64_t id = Timer::Register(1.0f, [] {});
  EXPECT_TRUE(service->enabled());
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(Timer::Unregister(id));
  EXPECT_FALSE(service->enabled());
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(Timer::Unregister(id));
  // A removal that finds nothing raises no event.
  EXPECT_EQ(changes, 3);

  // An emptied service is disabled and gets no updates, so this registration has to enable it
  // again for the fire to happen.
  int fired = 0;
  Timer::Register(1.0f, Count(fired));
  Step(1.0f);
  EXPECT_EQ(fired, 1);
}

// An endless timer whose due time cannot advance fires once per step and holds nothing up.
class NoProgressTable : public TimerTest, public ::testing::WithParamInterface<float> {};

// The first fire is due at 100 and the next due time would not move past it, so the update loop
// would never end. The timer is instead put just after the current time, which leaves it for the
// next step and lets `other`, due at 100.5, fire in the same one.
TEST_P(NoProgressTable, FiresOncePerStepAndStaysRemovable) {
  StepTo(100.0, 10.0f);
  int stuck = 0, other = 0;
  const uint64_t id = Timer::Register(0.0f, GetParam(), Count(stuck), 0);
  Timer::Register(0.5f, Count(other));
  Step(1.0f);
  EXPECT_EQ(stuck, 1);
  EXPECT_EQ(other, 1);
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(stuck, 3);
  EXPECT_TRUE(Timer::Unregister(id));
  Step(1.0f);
  EXPECT_EQ(stuck, 3);
}

// In the order of the values below, since the case index picks the name.
const char* const kNoProgressNames[] = {"Zero", "Negative", "NaN", "TooSmall"};

INSTANTIATE_TEST_SUITE_P(Timer, NoProgressTable, ::testing::Values(0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1e-30f),
                         [](const auto& info) { return std::string(kNoProgressNames[info.index]); });

// A repeat that cannot keep up with the clock (a step no wider than the clock's resolution, or
// a catch-up of more than a million fires in one step) fires once per step with one warning;
// a legal catch-up keeps all its fires.
struct CatchUpCase {
  const char* name;
  double start;  // game time at registration
  float interval;
  int times;
  float step;
  // Bounds on the average per step: after step k the total has to lie between k times each.
  int min_per_step, max_per_step;
  bool warns;
  friend void PrintTo(const CatchUpCase& c, std::ostream* os) { *os << c.name; }
};

class CatchUpTable : public TimerTest, public ::testing::WithParamInterface<CatchUpCase> {};

TEST_P(CatchUpTable, FiresAtMostWhatTheClockCanCarry) {
  const CatchUpCase& c = GetParam();
  StepTo(c.start, 1.0f);
  int fired = 0;
  uint64_t id = 0;
  // Stops a runaway timer, so that a failure ends quickly.
  const int limit = 3 * c.max_per_step + 10;
  id = Timer::Register(0.0f, c.interval, engine::Delegate<void()>([&] {
                         // `id` is already set when this runs, because registration itself fires
                         // nothing.
                         if (++fired > limit) Timer::Unregister(id);
                       }),
                       c.times);
  for (int k = 1; k <= 3; ++k) {
    Step(c.step);
    EXPECT_GE(fired, k * c.min_per_step) << "after step " << k;
    EXPECT_LE(fired, k * c.max_per_step) << "after step " << k;
  }
  size_t warnings = 0;
  for (const auto& e : log().Entries())
    if (e.level == engine::LogLevel::Warning && e.text.find("cannot keep up") != std::string::npos) ++warnings;
  // One warning over three steps: a stalled repeat is marked as such and does not warn again.
  EXPECT_EQ(warnings, c.warns ? 1u : 0u);
  // Still pending after three steps, the finite repeats included: 40000 times at about 10000 a
  // step leaves some over. It also shows that the runaway stop was not used.
  EXPECT_TRUE(Timer::Unregister(id));
}

// Float spacing decides the first two: about 1.2e-7 at 1 and 7.6e-6 at 100, both wider than the
// interval, although 3e-16 would still move a double at 1. An interval of 1e-5 passes that test,
// but 20 seconds of it are 2000000 fires, over the limit. The finite repeat without interval has
// too many fires left. The legal cases need 10 / 1e-3 and 1 / 1e-4, about 10000 fires a step, with
// one either way for the fire due at the start and for rounding.
INSTANTIATE_TEST_SUITE_P(
    Timer, CatchUpTable,
    ::testing::Values(CatchUpCase{"OneUlpOfGameTime", 1.0, 3e-16f, 0, 1.0f, 1, 1, true},
                      CatchUpCase{"BelowTheClockResolution", 100.0, 1e-6f, 0, 1.0f, 1, 1, true},
                      CatchUpCase{"CatchUpOverAMillion", 100.0, 1e-5f, 0, 20.0f, 1, 1, true},
                      CatchUpCase{"FiniteRepeatOverAMillion", 100.0, 0.0f, 2000000, 1.0f, 1, 1, true},
                      CatchUpCase{"LegalCatchUp", 100.0, 1e-3f, 0, 10.0f, 9999, 10001, false},
                      CatchUpCase{"LegalFiniteCatchUp", 100.0, 1e-4f, 40000, 1.0f, 9999, 10001, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeat is moved on in the queue before its callback runs, so registering under its own key
// finds and cancels it there. The replacement, made at 2 with a delay of 5, is due at 7.
TEST_F(TimerTest, AStuckTimerCanBeReplacedFromItsOwnCallback) {
  int stuck = 0, replacement = 0, canceled = 0;
  Timer::Register("stuck", 0.0f, 0.0f, engine::Delegate<void()>([&] {
                    if (++stuck == 2) Timer::Register("stuck", 5.0f, Count(replacement));
                  }),
                  Count(canceled), 0);
  Step(1.0f);
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(stuck, 2);
  EXPECT_EQ(canceled, 1);
  StepTo(8.0, 1.0f);
  EXPECT_EQ(replacement, 1);
}

// The due time stays at 1, but with only a few fires left the update loop works through them all
// instead of treating the repeat as stalled.
TEST_F(TimerTest, AFiniteRepeatWithoutIntervalFiresAllItsTimesInOneStep) {
  int fired = 0;
  Timer::Register(1.0f, 0.0f, Count(fired), 3);
  Step(1.0f);
  EXPECT_EQ(fired, 3);
  Step(1.0f);
  EXPECT_EQ(fired, 3);
}

TEST_F(TimerTest, CallbacksCanRemoveTheirOwnTimerAndTheirExceptionsAreLogged) {
  uint64_t id = 0;
  int fired = 0, after = 0;
  id = Timer::Register(1.0f, 1.0f, engine::Delegate<void(float)>([&](float) {
                         ++fired;
                         // True because an endless repeat is still queued during its callback; a
                         // one-shot would already be gone.
                         EXPECT_TRUE(Timer::Unregister(id));
                         throw std::runtime_error("timer callback failed");
                       }),
                       0);
  Timer::Register(1.0f, Count(after));
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(fired, 1);
  // The exception is caught around the single callback, so the other timer due at the same time
  // still fires.
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Exception, "timer callback failed"));
}

TEST_F(TimerTest, UnregisterAllDropsPendingTimersSilently) {
  int fired = 0, canceled = 0;
  Timer::Register("a", 1.0f, Count(fired), Count(canceled));
  Timer::Register(1.0f, Count(fired));
  auto service = Service<Timer>();
  Timer::Unregister();
  Step(1.0f);
  Step(1.0f);
  EXPECT_FALSE(service.alive());
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(canceled, 0);
  // Removing by id does not make a new service, so with the old one destroyed it simply returns
  // false.
  EXPECT_FALSE(Timer::Unregister(uint64_t{2}));
}

TEST_F(TimerTest, TheParentGetterPlacesNewServiceObjects) {
  auto holder = engine::SceneObject::Create("holder");
  // The service becomes a child of this object and so survives the scene load below, unlike a
  // service without a parent.
  engine().DontDestroyOnLoad(*holder);
  std::vector<bool> asked;
  auto getter = [&](bool in_game) {
    asked.push_back(in_game);
    return holder->transform();
  };
  // Set before the first registrations, since the getter is asked only when a service object is
  // made.
  Timer::SetParentFunc(getter);
  TimerUI::SetParentFunc(getter);
  Timer::Register(1.0f, [] {});
  TimerUI::Register(1.0f, [] {});
  // Each service passes on whether it runs only in play: true for `Timer`, false for `TimerUI`.
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(Service<Timer>()->transform()->parent(), holder->transform());

  int fired = 0;
  Timer::Register(1.0f, Count(fired));
  engine().LoadEmptyScene();  // kept with its parent
  Step(1.0f);
  Step(1.0f);
  EXPECT_EQ(fired, 1);
}

}  // namespace
