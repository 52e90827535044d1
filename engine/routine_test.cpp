/*
 * Steps an engine by hand and checks when, in what order and whether routines resume, largely
 * through string traces that the coroutines write. The first tests cover plain waits, child
 * routines, ways of stopping, exceptions and delayed calls. The event tests play each scenario
 * twice, once parked on a RoutineEvent and once with a predicate looked at every frame, and
 * require equal traces, so the predicate version is the reference for the parked one. Their
 * coroutines capture locals by reference, so each run ends its routines before those locals go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

// Adds nothing to Component; it only gives the routines an owner.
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
  // The one-second wait began at the end of frame 1, so frames 2 to 4 bring only 0.75 s and must
  // add no line; frame 5 completes the second.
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
  // Both waits have already stored their deadlines. With a scale of 0 game time stands still while
  // real time runs on, so 1.5 s passes the real deadline only; the scaled wait still needs its
  // full second afterwards.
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
    // Ends without ever suspending, which takes the path where ChildAwaiter::await_suspend returns
    // false and the parent continues in the same resume.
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
  // Starting the parent also runs the child up to its first wait, so the child's line is there
  // before any step.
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
  // One tick comes from the start itself and one from the step.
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
  // Destroy takes effect at the end of the frame, so the routine may still get its turn in the
  // first step: one tick from the start and at most one more.
  EXPECT_LE(ticks, 2);

  auto other = MakeHost("other");
  ticks = 0;
  other->StartRoutine(loop());
  other->gameObject()->SetActive(false);
  Step();
  EXPECT_EQ(ticks, 1) << "deactivating the owner stops its routines";
  other->gameObject()->SetActive(true);
  // IsNull tells whether the start was accepted, not whether the routine still runs: a handle that
  // was once set stays non-null after its routine ends.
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
    // The first wait is needed for self to be set: StartRoutine runs the body up to that wait
    // before it returns the handle. The stop comes from inside the running body, which goes on to
    // its next co_await and must not return from it.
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
    // Thrown after a wait, so the exception arises while the frame loop resumes the routine, not
    // inside StartRoutine. The promise keeps it in unhandled_exception, and the log check shows
    // that it was reported.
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
  // The total is now 1.1 s, past the 1.0 s delay. The count of 1 then serves as the baseline:
  // neither the cancelled call nor the one whose owner is destroyed may raise it.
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


// A routine parked on an event must resume in exactly the frame and place in the start order
// that a routine looking at the event every frame would: each case runs both ways and the
// traces must match, and the parked trace must show the expected run of lines.
enum class Act {
  FireInUpdate,         // before the routine pass of frame `at`
  FireInLateUpdate,     // after it
  FireAtEndOfFrame,     // in an end-of-frame hook
  FireByEarlier,        // by a routine started before the waiter, on its turn
  FireByLater,          // by a routine started after the waiter, on its turn
  FireBeforeWaiting,    // already fired when the waiter awaits it
  WaitAndFireInUpdate,  // the waiter starts in Update of frame `at`, and the event fires there
  DisableOwner,         // the owner is disabled at `at` (routines go on), fires at `at` + 1
  DeactivateOwner,      // deactivated at `at`, fires at `at` + 1
  DestroyOwnerNow,      // destroyed at once at `at`, fires at `at` + 1
  DestroyOwnerLater,    // destroyed at the end of frame `at`, fires at `at` + 1
  StopWaiter,           // stopped by its handle at `at`, fires at `at` + 1
  OwnerDiesNoFire,      // destroyed at once at `at`; the event never fires
};

// Lets a test run code before the routine pass, through update, and after it, through late. An
// unset function is skipped.
class EventDriver : public Component {
 public:
  std::function<void()> update, late;
  void Update() override {
    if (update) update();
  }
  void LateUpdate() override {
    if (late) late();
  }
};

class EventWaitTest : public RoutineTest {
 protected:
  // A local of this type inside a coroutine notes when its scope is left, whether the body ran to
  // its end or the suspended frame was destroyed. That makes the release of a stopped routine
  // visible in the trace.
  struct Freed {
    std::function<void()> note;
    ~Freed() { note(); }
  };

  // Plays one scenario and returns its trace. The waiter W stands between the tickers A before it
  // and C and D after it, so the lines around W's show its place in the pass. `at` is the frame of
  // the act, counted from the start of the run.
  std::vector<std::string> Run(Act act, int at, bool parked) {
    std::vector<std::string> out;
    auto event = std::make_shared<RoutineEvent>();
    // Runs follow one another in the same engine, so frames are written relative to this one;
    // otherwise the parked and the predicate trace could never be equal.
    const int start = Time::frameCount();
    auto line = [&out, start](const std::string& what) { out.push_back("f" + std::to_string(Time::frameCount() - start) + " " + what); };
    auto rel = [start] { return Time::frameCount() - start; };
    auto driver = SceneObject::Create("driver")->AddComponent<EventDriver>();
    auto hostA = MakeHost("a");
    auto hostW = MakeHost("w");
    auto hostC = MakeHost("c");
    const Ref<SceneObject> objects[] = {driver->gameObject(), hostA->gameObject(), hostW->gameObject(), hostC->gameObject()};
    bool stop = false;
    auto ticker = [&](const char* name, bool fires) -> Routine {
      while (!stop) {
        line(name);
        // A fires before W's turn in the pass and C after it. W can therefore resume in the same
        // frame in the first case, but only in the next frame in the second.
        if (fires && rel() == at) event->Fire();
        co_await NextFrame{};
      }
    };
    auto waiter = [&]() -> Routine {
      Freed freed{[&] { line("W freed"); }};
      line("W waits");
      if (parked) {
        WaitEvent fired(event);
        co_await fired;
      } else {
        // The reference version: it stays on the routine list and checks the flag on its turn.
        // Like WaitEvent, it does not suspend at all if the event has already fired.
        WaitUntil fired([&] { return event->fired(); });
        co_await fired;
      }
      line("W resumed");
      co_await NextFrame{};
      line("W next");
    };
    RoutineHandle w;
    hostA->StartRoutine(ticker("A", act == Act::FireByEarlier));
    if (act == Act::FireBeforeWaiting) event->Fire();
    // The order of these starts is the order of the pass. When W is started later, from Update,
    // its place is after D instead of between A and C.
    if (act != Act::WaitAndFireInUpdate) w = hostW->StartRoutine(waiter());
    hostC->StartRoutine(ticker("C", act == Act::FireByLater));
    hostC->StartRoutine(ticker("D", false));
    uint64_t hook = engine().AddFrameHook(FramePhase::EndOfFrame, [&] {
      if (act == Act::FireAtEndOfFrame && rel() == at) event->Fire();
    });
    driver->update = [&] {
      const int f = rel();
      if (f == at) {
        switch (act) {
          case Act::FireInUpdate: event->Fire(); break;
          case Act::WaitAndFireInUpdate:
            w = hostW->StartRoutine(waiter());
            event->Fire();
            break;
          case Act::DisableOwner: hostW->set_enabled(false); break;
          case Act::DeactivateOwner: hostW->gameObject()->SetActive(false); break;
          case Act::DestroyOwnerNow:
          case Act::OwnerDiesNoFire: DestroyImmediate(hostW->gameObject()); break;
          case Act::DestroyOwnerLater: Destroy(hostW->gameObject()); break;
          case Act::StopWaiter: hostW->StopRoutine(w); break;
          default: break;
        }
      } else if (f == at + 1 && act != Act::OwnerDiesNoFire) {
        // For the acts on the owner or the waiter this is the first firing, one frame after the
        // act, and it must be harmless if W is gone. Where the event has fired already, Fire
        // returns at once and changes nothing.
        event->Fire();
      }
    };
    driver->late = [&] {
      if (act == Act::FireInLateUpdate && rel() == at) event->Fire();
    };
    // Five frames are enough for `at` = 2: the late firing comes in frame 3, W resumes there, and
    // its next wait ends in frame 4.
    for (int i = 0; i < 5; ++i) Step();
    // The routines, the hook and the driver refer to locals of this function. The tickers leave
    // their loops in the next step, then the hook and the objects go, all before the return.
    stop = true;
    Step();
    engine().RemoveFrameHook(hook);
    for (const Ref<SceneObject>& o : objects) {
      // Some acts have already destroyed W's object, so it may be gone by now.
      if (o) DestroyImmediate(o);
    }
    Step();
    return out;
  }
};

// True only if the lines of `run` stand next to each other in the trace. For {"f2 A", "f2 W
// resumed"}, an "f2 C" in between makes it false, so the check covers order as well as presence.
bool Contiguous(const std::vector<std::string>& trace, const std::vector<std::string>& run) {
  return std::search(trace.begin(), trace.end(), run.begin(), run.end()) != trace.end();
}

TEST_F(EventWaitTest, ParkedWaiterResumesWhereAPerFrameLookWould) {
  struct Case {
    const char* name;
    Act act;
    std::vector<std::string> run;  // consecutive lines of the trace
    bool resumes;
  };
  // With `at` = 2, a firing before W's turn in frame 2 gives "f2 W resumed" and a later one gives
  // "f3 W resumed". A wait that began in Update of frame 2 resumes in frame 3 even though the
  // event fired before that frame's pass. Where W is stopped or its owner dies in Update, "W
  // freed" comes before "f2 A"; with the deferred Destroy it comes after "f2 D".
  const std::vector<Case> cases = {
      {"fires before the pass", Act::FireInUpdate, {"f2 A", "f2 W resumed", "f2 C", "f2 D"}, true},
      {"fires after the pass", Act::FireInLateUpdate, {"f3 A", "f3 W resumed", "f3 C"}, true},
      {"fires at the end of the frame", Act::FireAtEndOfFrame, {"f3 A", "f3 W resumed", "f3 C"}, true},
      {"fired by an earlier routine", Act::FireByEarlier, {"f2 A", "f2 W resumed", "f2 C"}, true},
      {"fired by a later routine", Act::FireByLater, {"f2 C", "f2 D", "f3 A", "f3 W resumed", "f3 C"}, true},
      {"fired before the wait", Act::FireBeforeWaiting, {"f0 W waits", "f0 W resumed"}, true},
      {"fires in the frame the wait began", Act::WaitAndFireInUpdate, {"f3 A", "f3 C", "f3 D", "f3 W resumed"}, true},
      {"owner disabled while parked", Act::DisableOwner, {"f3 A", "f3 W resumed", "f3 C"}, true},
      {"owner deactivated while parked", Act::DeactivateOwner, {"f2 W freed", "f2 A"}, false},
      {"owner destroyed while parked", Act::DestroyOwnerNow, {"f2 W freed", "f2 A"}, false},
      {"owner destroyed at the end of the frame", Act::DestroyOwnerLater, {"f2 D", "f2 W freed"}, false},
      {"stopped while parked", Act::StopWaiter, {"f2 W freed", "f2 A"}, false},
      {"never fires, owner dies", Act::OwnerDiesNoFire, {"f2 W freed", "f2 A"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parked = Run(c.act, 2, true);
    const auto looked = Run(c.act, 2, false);
    // Equal traces alone would also pass if both ways were wrong alike, so the expected lines are
    // checked separately below.
    EXPECT_EQ(parked, looked);
    EXPECT_TRUE(Contiguous(parked, c.run)) << ::testing::PrintToString(parked);
    const bool resumed = std::find_if(parked.begin(), parked.end(), [](const std::string& l) { return l.ends_with("W resumed"); }) != parked.end();
    EXPECT_EQ(resumed, c.resumes);
    if (c.resumes) {
      // The second wait shows that a routine which was parked takes ordinary waits again once it
      // is back on the list.
      EXPECT_TRUE(std::any_of(parked.begin(), parked.end(), [](const std::string& l) { return l.ends_with("W next"); })) << "waits again after resuming";
    }
    // Holds for both endings, normal and cut short: no line would mean that the frame was never
    // released.
    EXPECT_EQ(std::count_if(parked.begin(), parked.end(), [](const std::string& l) { return l.ends_with("W freed"); }), 1) << "freed once";
  }
}


// A parked routine's looks run on its turn of the passes at the times they give, as a look
// inside a per-frame predicate would; an event fired by a look resumes it on the next pass, and
// a look that throws ends it with the error logged.
TEST_F(EventWaitTest, LooksRunOnTheRoutinesTurnAtTheirTimes) {
  // What happens to the wait: the event fires from outside before frame 12, or the second look
  // fires it, or the second look throws.
  enum class Then { Fire, FireInLook, Throw };
  for (Then then : {Then::Fire, Then::FireInLook, Then::Throw}) {
    SCOPED_TRACE(static_cast<int>(then));
    std::vector<std::string> traces[2];
    for (int parked = 0; parked < 2; ++parked) {
      auto& out = traces[parked];
      auto event = std::make_shared<RoutineEvent>();
      const int start = Time::frameCount();
      // Four steps of 0.25 s make one second, so the first look is due in frame 4, the second in
      // frame 8 and a third would be due in frame 12.
      const double first = Time::timeAsDouble() + 1.0;
      auto line = [&out, start](const std::string& what) { out.push_back("f" + std::to_string(Time::frameCount() - start) + " " + what); };
      auto host = MakeHost("looks");
      int looks = 0;
      auto look = [&]() -> double {
        line("look");
        ++looks;
        if (looks == 2 && then == Then::FireInLook) event->Fire();
        if (looks == 2 && then == Then::Throw) throw std::runtime_error("look failed");
        // The time of the next look. EventWait's caller gets it through the look function, while
        // the predicate version stores it in `until` itself.
        return Time::timeAsDouble() + 1.0;
      };
      bool stop = false;
      auto ticker = [&](const char* name) -> Routine {
        while (!stop) {
          line(name);
          co_await NextFrame{};
        }
      };
      auto waiter = [&]() -> Routine {
        if (parked) {
          // WaitEvent takes no look, so this awaiter passes one to EventWait. It always suspends,
          // even if the event has fired.
          struct Await {
            std::shared_ptr<RoutineEvent> event;
            std::function<double()> look;
            double first;
            bool await_ready() const noexcept { return false; }
            void await_suspend(Routine::Handle h) { h.promise().wait = EventWait(event, look, first); }
            void await_resume() const noexcept {}
          };
          Await wait{event, look, first};
          co_await wait;
        } else {
          double until = first;
          WaitUntil fired([&] {
            // The flag is tested before the look, so a firing ahead of frame 12 resumes W there
            // and the third look never runs. When the look itself fires the event, this pass still
            // returns false and W resumes one frame later.
            if (event->fired()) return true;
            if (Time::timeAsDouble() >= until) until = look();
            return false;
          });
          co_await fired;
        }
        line("W resumed");
      };
      host->StartRoutine(ticker("A"));
      host->StartRoutine(waiter());
      host->StartRoutine(ticker("C"));
      for (int i = 0; i < 14; ++i) {
        // Index 11 is the twelfth step, so the event fires just before frame 12.
        if (i == 11 && then == Then::Fire) event->Fire();
        Step(0.25f);
      }
      // Ends the tickers and destroys the host while the captured locals of this pass of the loop
      // still exist.
      stop = true;
      Step(0.25f);
      DestroyImmediate(host->gameObject());
    }
    EXPECT_EQ(traces[1], traces[0]);
    const auto& t = traces[1];
    EXPECT_TRUE(Contiguous(t, {"f4 A", "f4 look", "f4 C"})) << "first look at game time 1";
    EXPECT_TRUE(Contiguous(t, {"f8 A", "f8 look", "f8 C"})) << "second look one second later";
    // Fired from outside, W resumes in frame 12; fired by the look in frame 8, it resumes in frame
    // 9. After a throw neither line may appear, and the search for "f9 W resumed" has to fail.
    const bool resumed = std::find(t.begin(), t.end(), then == Then::Fire ? "f12 W resumed" : "f9 W resumed") != t.end();
    EXPECT_EQ(resumed, then != Then::Throw) << ::testing::PrintToString(t);
    if (then == Then::Throw) {
      EXPECT_TRUE(log().Contains(LogLevel::Exception, "look failed"));
    }
  }
}

}  // namespace
}  // namespace engine
