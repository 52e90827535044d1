/*
 * Runs the engine's scene objects, components, transforms, messages and frame hooks through their
 * public calls and checks which callbacks come, in what order and in which frame. Components made
 * by the tests append a line to one global list as they are called; a test acts, steps a frame by
 * hand, then takes the list and compares it with the expected one. Taking empties the list, so an
 * expectation covers what happened since the last take. The fixture builds a new engine before a
 * test body runs, and a test must step frames itself for starts, updates and deferred destruction
 * to happen.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

// Global because components are built by the engine and have no way back to the fixture. It
// outlives a single test, so SetUp has to clear it.
std::vector<std::string> g_calls;

// The tag is read at the moment of the call. On an active object Awake and OnEnable run inside
// AddComponent, so they log the default "r" even when the test sets another tag on the next line;
// on an inactive object the new tag is in place before the first callback.
class Recorder : public Component {
 public:
  std::string tag = "r";
  void Awake() override { g_calls.push_back(tag + ".Awake"); }
  void OnEnable() override { g_calls.push_back(tag + ".OnEnable"); }
  void Start() override { g_calls.push_back(tag + ".Start"); }
  void Update() override { g_calls.push_back(tag + ".Update"); }
  void LateUpdate() override { g_calls.push_back(tag + ".LateUpdate"); }
  void FixedUpdate() override { g_calls.push_back(tag + ".FixedUpdate"); }
  void OnDisable() override { g_calls.push_back(tag + ".OnDisable"); }
  void OnDestroy() override { g_calls.push_back(tag + ".OnDestroy"); }
  void OnApplicationPause(bool p) override { g_calls.push_back(tag + (p ? ".Pause" : ".Resume")); }
  void OnApplicationQuit() override { g_calls.push_back(tag + ".Quit"); }
};

class SceneTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_calls.clear();
  }
  // Leaves the list empty for the next check. A bare Take() throws away the lines of the setup, so
  // that they don't show up in the next expectation.
  std::vector<std::string> Take() { return std::exchange(g_calls, {}); }
};

using V = std::vector<std::string>;

TEST_F(SceneTest, LifecycleOrderFromCreationToDestruction) {
  auto obj = SceneObject::Create("a");
  auto r = obj->AddComponent<Recorder>();
  EXPECT_EQ(Take(), (V{"r.Awake", "r.OnEnable"}));  // inside the creating call
  // Long enough for one fixed step. Start comes before the first FixedUpdate, not just before the
  // first Update.
  Step(0.02f);
  EXPECT_EQ(Take(), (V{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
  Step(0.005f);  // below one fixed step
  EXPECT_EQ(Take(), (V{"r.Update", "r.LateUpdate"}));
  Destroy(obj);
  EXPECT_TRUE(obj.alive());  // deferred to the end of the frame
  // The object is still alive when this frame begins, so it gets a full round of updates before
  // OnDisable and OnDestroy.
  Step(0.005f);
  EXPECT_EQ(Take(), (V{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  EXPECT_FALSE(obj.alive());
  EXPECT_FALSE(r.alive());
  EXPECT_FALSE(obj.IsNull());  // destroyed is not "never set"
  Step(0.01f);
  EXPECT_TRUE(Take().empty());
}

TEST_F(SceneTest, InactiveObjectWakesOnFirstActivationAndDestroyRunsOnlyAfterWake) {
  auto obj = SceneObject::Create("a");
  obj->SetActive(false);
  obj->AddComponent<Recorder>();
  // A whole frame passes without a callback: adding a component to an inactive object doesn't wake
  // it, and stepping doesn't either.
  Step();
  EXPECT_TRUE(Take().empty());
  obj->SetActive(true);
  EXPECT_EQ(Take(), (V{"r.Awake", "r.OnEnable"}));
  obj->SetActive(false);
  // No Start in between, since no frame was stepped while the object was active.
  EXPECT_EQ(Take(), (V{"r.OnDisable"}));

  auto sleeper = SceneObject::Create("b");
  sleeper->SetActive(false);
  sleeper->AddComponent<Recorder>()->tag = "s";
  Destroy(sleeper);
  Step();
  EXPECT_TRUE(Take().empty()) << "a component that never woke gets no destroy callback";
  EXPECT_FALSE(sleeper.alive());
}

TEST_F(SceneTest, DisabledComponentStartsOnlyWhenEnabled) {
  auto obj = SceneObject::Create("a");
  auto r = obj->AddComponent<Recorder>();
  // The component woke inside AddComponent, so enabling it later logs OnEnable without a second
  // Awake. Its Start is still owed and waits for the first frame in which it is enabled.
  r->set_enabled(false);
  Take();
  // Steps of 0.001 add up to less than a fixed step here, which keeps FixedUpdate out of the
  // expected lists.
  Step(0.001f);
  EXPECT_TRUE(Take().empty());
  r->set_enabled(true);
  EXPECT_EQ(Take(), (V{"r.OnEnable"}));
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"r.Start", "r.Update", "r.LateUpdate"}));
}

TEST_F(SceneTest, ChildActivationFollowsParent) {
  auto parent = SceneObject::Create("p");
  auto child = SceneObject::Create("c");
  child->transform()->SetParent(parent->transform());
  child->AddComponent<Recorder>()->tag = "c";
  Take();
  // The child keeps its own flag and is inactive just through its parent, so bringing the parent
  // back is enough to enable it again.
  parent->SetActive(false);
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_EQ(Take(), (V{"c.OnDisable"}));
  parent->SetActive(true);
  EXPECT_EQ(Take(), (V{"c.OnEnable"}));
  // Destroying the parent takes the child with it.
  Destroy(parent);
  Step(0.001f);
  // The last updates and the destroy callbacks don't matter here, just that the child is gone.
  Take();
  EXPECT_FALSE(child.alive());
}

TEST_F(SceneTest, DestroyIsIdempotentAndImmediateDestroyRunsAtOnce) {
  auto obj = SceneObject::Create("a");
  obj->AddComponent<Recorder>();
  Take();
  Destroy(obj);
  // The first request is still pending at this point; the second must not queue another OnDestroy.
  Destroy(obj);
  Step(0.001f);
  auto calls = Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "r.OnDestroy"), 1);

  auto other = SceneObject::Create("b");
  other->AddComponent<Recorder>()->tag = "b";
  Take();
  // Both callbacks have run by the time this returns, with no Step needed.
  DestroyImmediate(other);
  EXPECT_EQ(Take(), (V{"b.OnDisable", "b.OnDestroy"}));
  EXPECT_FALSE(other.alive());
}

TEST_F(SceneTest, HandleOutlivingItsObjectThrowsInsteadOfDangling) {
  // Declared outside the block so that it outlives both the object and the handle `obj`. Access
  // through a handle tells two cases apart: one that was set and whose target is destroyed throws
  // MissingReferenceError, one that was never set throws NullReferenceError.
  Ref<Recorder> r;
  {
    auto obj = SceneObject::Create("a");
    r = obj->AddComponent<Recorder>();
    Destroy(obj);
  }
  Step();
  EXPECT_FALSE(r.alive());
  EXPECT_THROW(r->tag = "x", MissingReferenceError);
  Ref<Recorder> never;
  EXPECT_TRUE(never.IsNull());
  EXPECT_THROW(never->tag = "x", NullReferenceError);
}

TEST_F(SceneTest, ComponentAddedDuringUpdateStartsNextFrame) {
  struct Spawner : Component {
    bool done = false;
    void Update() override {
      // Without the flag the second frame would add another Recorder, and its Awake and OnEnable
      // would appear in the second list.
      if (done) return;
      done = true;
      auto extra = gameObject()->AddComponent<Recorder>();
      extra->tag = "late";
    }
  };
  auto obj = SceneObject::Create("a");
  obj->AddComponent<Spawner>();
  Step(0.001f);
  // LateUpdate of this frame was still to come when the component was added, yet it isn't called:
  // the new component joins no phase until its Start in the next frame.
  EXPECT_EQ(Take(), (V{"r.Awake", "r.OnEnable"}));  // woke before its tag was set
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"late.Start", "late.Update", "late.LateUpdate"}));
}

// Each per-frame callback runs on the started, enabled, active components only, in the order
// they woke, whatever was disabled, deactivated or destroyed and brought back before.
TEST_F(SceneTest, PhasesRunInWakeOrderOverRunnableComponentsOnly) {
  // Logs its bare tag, so a list reads as the order of one Update phase. The hook is moved out of
  // the member before it is called, so it runs once and stays alive for the call even if the
  // member changes.
  struct Ticker : Component {
    std::string tag;
    std::function<void()> onUpdate;
    void Update() override {
      g_calls.push_back(tag);
      if (onUpdate) std::exchange(onUpdate, nullptr)();
    }
  };
  std::vector<Ref<Ticker>> t;
  std::vector<Ref<SceneObject>> objs;
  for (const char* tag : {"a", "b", "c", "d", "e"}) {
    objs.push_back(SceneObject::Create(tag));
    t.push_back(objs.back()->AddComponent<Ticker>());
    t.back()->tag = tag;
  }
  // Creation order is wake order here, as each component wakes inside its AddComponent call.
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "b", "c", "d", "e"}));

  t[1]->set_enabled(false);
  objs[2]->SetActive(false);
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "d", "e"}));

  objs[2]->SetActive(true);  // back in wake order, not at the end
  t[1]->set_enabled(true);
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "b", "c", "d", "e"}));

  // Disabled, deactivated or destroyed earlier in the frame: skipped in that frame.
  t[0]->onUpdate = [&] {
    t[1]->set_enabled(false);
    objs[2]->SetActive(false);
    DestroyImmediate(objs[3]);
  };
  // `a` logs itself, then its hook disables b, deactivates c and destroys d, all of them still
  // ahead in this phase. That leaves e. d is gone for good, so the later lists have no "d".
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "e"}));
  t[1]->set_enabled(true);
  objs[2]->SetActive(true);
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "b", "c", "e"}));

  // A component disabled before it started never runs until enabled, then in wake order.
  auto late = SceneObject::Create("f")->AddComponent<Ticker>();
  late->tag = "f";
  late->set_enabled(false);
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "b", "c", "e"}));
  // Turning `a` off and on again after f was enabled makes `a` the last one enabled. It still runs
  // first, which shows that the order comes from waking and not from enabling.
  t[0]->set_enabled(false);
  late->set_enabled(true);
  t[0]->set_enabled(true);
  Step(0.001f);
  EXPECT_EQ(Take(), (V{"a", "b", "c", "e", "f"}));
}

// A callback of an activation walk may destroy, move or (de)activate what the walk has not
// reached yet: the walk neither crashes nor calls anything the final state does not call for,
// and every component ends enabled exactly when its object is active.
TEST_F(SceneTest, ActivationWalkFollowsChangesMadeByItsCallbacks) {
  // Logs first and runs its hook second, so the hook's own effects follow the component's line in
  // the list. The hook is emptied before the call: when it activates P again from within
  // OnDisable, the nested OnEnable finds no hook and doesn't repeat the change.
  struct Hooked : Recorder {
    std::function<void()> hook;
    void OnEnable() override {
      Recorder::OnEnable();
      if (hook) std::exchange(hook, nullptr)();
    }
    void OnDisable() override {
      Recorder::OnDisable();
      if (hook) std::exchange(hook, nullptr)();
    }
  };
  // The tag is set in the constructor because Awake may run inside AddComponent, before the test
  // could assign it.
  struct Added : Recorder {
    Added() { tag = "n"; }
  };
  // What the hook on `a` does in the middle of the walk. Apart from ReactivateP, which turns the
  // walk's own root around, the changes touch b or c, which the walk has yet to reach.
  enum class Change { DestroyB, MoveBToInactive, MoveBToActive, MoveCUnderB, DeactivateC, ReactivateP, AddToC };
  struct Case {
    const char* name;
    bool waking;  // the walk activates P (else it deactivates P)
    Change change;
    V calls;      // during the walk
    V updating;   // in the next frame
  };
  // All three components woke during setup, so no row expects their Awake. Destroying b gives just
  // b.OnDestroy when waking, as b is still disabled then, but b.OnDisable first when going to
  // sleep, as it is still enabled. Moved under active X during a sleep, b is never disabled and
  // updates in the next frame. A component added to c while P sleeps doesn't wake, so it logs
  // nothing.
  const Case cases[] = {
      {"wake, b destroyed", true, Change::DestroyB, {"a.OnEnable", "b.OnDestroy", "c.OnEnable"}, {"a", "c"}},
      {"wake, b moved under an inactive root", true, Change::MoveBToInactive, {"a.OnEnable", "c.OnEnable"}, {"a", "c"}},
      {"wake, b moved under an active root", true, Change::MoveBToActive, {"a.OnEnable", "b.OnEnable", "c.OnEnable"}, {"a", "b", "c"}},
      {"wake, c moved under b", true, Change::MoveCUnderB, {"a.OnEnable", "b.OnEnable", "c.OnEnable"}, {"a", "b", "c"}},
      {"wake, c deactivated", true, Change::DeactivateC, {"a.OnEnable", "b.OnEnable"}, {"a", "b"}},
      {"sleep, b destroyed", false, Change::DestroyB, {"a.OnDisable", "b.OnDisable", "b.OnDestroy", "c.OnDisable"}, {}},
      {"sleep, b moved under an inactive root", false, Change::MoveBToInactive, {"a.OnDisable", "b.OnDisable", "c.OnDisable"}, {}},
      {"sleep, b moved under an active root", false, Change::MoveBToActive, {"a.OnDisable", "c.OnDisable"}, {"b"}},
      {"sleep, P active again", false, Change::ReactivateP, {"a.OnDisable", "a.OnEnable"}, {"a", "b", "c"}},
      // A component added during the walk is not in its snapshot: woken once, at once.
      {"wake, a component added to c", true, Change::AddToC, {"a.OnEnable", "n.Awake", "n.OnEnable", "b.OnEnable", "c.OnEnable"}, {"a", "b", "c", "n"}},
      {"sleep, a component added to c", false, Change::AddToC, {"a.OnDisable", "b.OnDisable", "c.OnDisable"}, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto p = SceneObject::Create("P");
    auto awake = SceneObject::Create("X");
    auto asleep = SceneObject::Create("Y");
    asleep->SetActive(false);
    std::vector<Ref<SceneObject>> kids;
    std::vector<Ref<Hooked>> comps;
    // Children are attached in the order a, b, c and the walk takes them in that order, so a hook
    // on `a` runs while b and c are still ahead.
    for (const char* tag : {"a", "b", "c"}) {
      kids.push_back(SceneObject::Create(tag));
      kids.back()->transform()->SetParent(p->transform());
      comps.push_back(kids.back()->AddComponent<Hooked>());
      comps.back()->tag = tag;
    }
    // Gets the first frame over with. Waking cases then switch P off, so the walk under test
    // enables components that have already woken and started.
    Step(0.001f);
    if (tc.waking) p->SetActive(false);
    Take();
    // Set after the setup calls, which would otherwise use up the one-shot hook.
    comps[0]->hook = [&, change = tc.change] {
      switch (change) {
        case Change::DestroyB: DestroyImmediate(kids[1]); break;
        case Change::MoveBToInactive: kids[1]->transform()->SetParent(asleep->transform()); break;
        case Change::MoveBToActive: kids[1]->transform()->SetParent(awake->transform()); break;
        case Change::MoveCUnderB: kids[2]->transform()->SetParent(kids[1]->transform()); break;
        case Change::DeactivateC: kids[2]->SetActive(false); break;
        case Change::ReactivateP: p->SetActive(true); break;
        case Change::AddToC: kids[2]->AddComponent<Added>(); break;
      }
    };
    // The hook runs inside this call, so the list taken next holds the walk's callbacks and those
    // caused by the change, in the order they happened.
    p->SetActive(tc.waking);
    EXPECT_EQ(Take(), tc.calls);
    Step(0.001f);
    V updating;
    // The dot in ".Update" keeps "a.LateUpdate" and "a.FixedUpdate" out; what stands before the
    // first dot is the tag, so "a.Update" gives "a".
    for (const auto& call : Take())
      if (call.ends_with(".Update")) updating.push_back(call.substr(0, call.find('.')));
    EXPECT_EQ(updating, tc.updating);
    // b may have ended up under X or Y, so all three roots have to go before the next case starts.
    for (auto& o : {p, awake, asleep}) DestroyImmediate(o);
    Take();
  }
}

// The walks pass by awake components that override no lifecycle callback; every override, own
// or inherited, is still called, and a component that overrides none still wakes once.
TEST_F(SceneTest, ActivationWalksCallEveryOverrideAndWakeComponentsThatHaveNone) {
  // Static, so `note` can read it without a capture. The loop sets it before an action, and a
  // logged line such as "4:OnEnable" then tells which action caused the callback.
  static int step = 0;
  auto note = [](const char* what) { g_calls.push_back(std::to_string(step) + ":" + what); };
  // This and the structs below override one callback, so that a walk which decides by overrides is
  // checked for one kind at a time. `log` is empty until `adder` assigns it, and calling an empty
  // std::function throws, so the component must not wake before that.
  struct OnlyAwake : Component {
    std::function<void(const char*)> log;
    void Awake() override { log("Awake"); }
  };
  struct OnlyEnable : Component {
    std::function<void(const char*)> log;
    void OnEnable() override { log("OnEnable"); }
  };
  // Declares no override itself; the one it inherits has to count as well.
  struct InheritsEnable : OnlyEnable {};
  struct OnlyStart : Component {
    std::function<void(const char*)> log;
    void Start() override { log("Start"); }
  };
  struct OnlyDisable : Component {
    std::function<void(const char*)> log;
    void OnDisable() override { log("OnDisable"); }
  };
  // Can log nothing, so its case rests on the awoken and active checks in the loop.
  struct Quiet : Component {};
  struct Case {
    const char* name;
    std::function<void(SceneObject&)> add;
    V calls;  // step:callback, steps as numbered below
  };
  // Turns a type into a function that adds it: the type travels in a std::type_identity value and
  // is read back with decltype. The returned closures refer to `note`, which must outlive them.
  auto adder = [&](auto tag) {
    return [&, tag](SceneObject& o) { o.AddComponent<typename decltype(tag)::type>()->log = note; };
  };
  // OnEnable is due at 1 and 4, in the second half of 6, and at 7 for the copy. Start isn't due at
  // 3, because the object went back to sleep at 2 before any frame; it comes at 5, isn't repeated
  // after the toggle in 6, and comes at 8 for the copy. OnDisable falls at 2 and in the first half
  // of 6.
  const Case cases[] = {
      {"Awake", adder(std::type_identity<OnlyAwake>{}), {"1:Awake", "7:Awake"}},
      {"OnEnable", adder(std::type_identity<OnlyEnable>{}), {"1:OnEnable", "4:OnEnable", "6:OnEnable", "7:OnEnable"}},
      {"inherited OnEnable", adder(std::type_identity<InheritsEnable>{}), {"1:OnEnable", "4:OnEnable", "6:OnEnable", "7:OnEnable"}},
      {"Start", adder(std::type_identity<OnlyStart>{}), {"5:Start", "8:Start"}},
      {"OnDisable", adder(std::type_identity<OnlyDisable>{}), {"2:OnDisable", "6:OnDisable"}},
      {"none", [](SceneObject& o) { o.AddComponent<Quiet>(); }, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // P > (m > leaf), with the component on the leaf, below objects that have only transforms.
    auto p = SceneObject::Create("P");
    auto m = SceneObject::Create("m");
    auto leaf = SceneObject::Create("leaf");
    m->transform()->SetParent(p->transform());
    leaf->transform()->SetParent(m->transform());
    // Must come before the component is added, so that it can't wake while its `log` is still
    // unset.
    p->SetActive(false);
    tc.add(*leaf);
    // The newest component is at the back of the list, behind the transform.
    auto& added = leaf->components().back();
    EXPECT_FALSE(added->awoken());
    step = 1;
    p->SetActive(true);
    EXPECT_TRUE(added->awoken());
    EXPECT_TRUE(added->isActiveAndEnabled());
    step = 2;
    p->SetActive(false);  // before its Start
    EXPECT_FALSE(added->isActiveAndEnabled());
    step = 3;
    Step(0.001f);
    step = 4;
    p->SetActive(true);
    step = 5;
    Step(0.001f);
    step = 6;
    p->SetActive(false);
    p->SetActive(true);
    step = 7;
    // P is active, so the copy wakes inside this call. The expected "7:Awake" also means that
    // `log` has been copied before the copy's Awake runs.
    auto copy = Instantiate(p);
    auto& copied = copy->transform()->Find("m/leaf")->gameObject()->components().back();
    EXPECT_TRUE(copied->awoken());
    EXPECT_TRUE(copied->isActiveAndEnabled());
    step = 8;
    Step(0.001f);
    EXPECT_EQ(Take(), tc.calls);
    DestroyImmediate(p);
    DestroyImmediate(copy);
    Take();
  }
}

TEST_F(SceneTest, ExceptionInCallbackIsLoggedPerCallback) {
  struct Thrower : Component {
    void Update() override { throw std::runtime_error("boom"); }
  };
  // Created before the Recorder, so it throws while the Recorder's Update is still ahead in the
  // same phase.
  SceneObject::Create("t")->AddComponent<Thrower>();
  SceneObject::Create("r")->AddComponent<Recorder>();
  Take();
  Step(0.001f);
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "boom"));
  // The exception ends just the callback that threw: the rest of the phase and the later phases
  // still run.
  EXPECT_EQ(Take(), (V{"r.Start", "r.Update", "r.LateUpdate"}));
}

TEST_F(SceneTest, ResetDestroysLiveObjectsWithTheirCallbacks) {
  auto obj = SceneObject::Create("a");
  obj->AddComponent<Recorder>();
  auto asleep = SceneObject::Create("b");
  asleep->SetActive(false);
  asleep->AddComponent<Recorder>()->tag = "sleeping";
  Take();
  // Live objects are destroyed with their callbacks before this returns. The sleeping one never
  // woke, so it logs nothing, as with an ordinary Destroy.
  Engine::Reset(engine().settings());
  EXPECT_EQ(Take(), (V{"r.OnDisable", "r.OnDestroy"}));
  EXPECT_FALSE(obj.alive());
}

TEST_F(SceneTest, PauseQuitAndSceneLoad) {
  auto kept = SceneObject::Create("kept");
  kept->AddComponent<Recorder>()->tag = "k";
  // Marks the object to survive the scene load below; without it "k" would be disabled and
  // destroyed along with "g".
  engine().DontDestroyOnLoad(*kept.Get());
  auto gone = SceneObject::Create("gone");
  gone->AddComponent<Recorder>()->tag = "g";
  Take();
  engine().SetPaused(true);
  EXPECT_EQ(Take(), (V{"k.Pause", "g.Pause"}));
  engine().LoadEmptyScene();
  EXPECT_EQ(Take(), (V{"g.OnDisable", "g.OnDestroy"}));
  EXPECT_TRUE(kept.alive());
  EXPECT_FALSE(gone.alive());
  engine().Quit();
  // A second Quit does not repeat the callback. "g" is gone by now, so "k" alone hears of it.
  engine().Quit();
  EXPECT_EQ(Take(), (V{"k.Quit"}));
}

TEST_F(SceneTest, TransformHierarchyFindAndSiblings) {
  auto root = SceneObject::Create("root");
  auto a = SceneObject::Create("a");
  auto b = SceneObject::Create("b");
  auto deep = SceneObject::Create("deep");
  a->transform()->SetParent(root->transform());
  b->transform()->SetParent(root->transform());
  deep->transform()->SetParent(b->transform());
  // Inactive on purpose: a path search from a transform still reaches it, a search by name over
  // the scene doesn't.
  deep->SetActive(false);
  EXPECT_EQ(root->transform()->childCount(), 2);
  EXPECT_EQ(b->transform()->GetSiblingIndex(), 1);
  b->transform()->SetAsFirstSibling();
  EXPECT_EQ(root->transform()->GetChild(0), b->transform());
  EXPECT_EQ(root->transform()->Find("b/deep"), deep->transform()) << "finds inactive children";
  EXPECT_TRUE(root->transform()->Find("b/none").IsNull());
  EXPECT_TRUE(SceneObject::Find("deep").IsNull()) << "global find sees only active objects";
  EXPECT_EQ(SceneObject::Find("a"), a);
  EXPECT_EQ(deep->transform()->name(), "deep") << "a component's name is its object's";
  deep->transform()->set_name("renamed");
  EXPECT_EQ(deep->name(), "renamed");
  // A parent cannot move under its own child.
  root->transform()->SetParent(deep->transform());
  // The request is refused without an exception, and root stays a root. Accepting it would close a
  // loop, as deep sits under b and b under root.
  EXPECT_TRUE(root->transform()->parent().IsNull());
}

TEST_F(SceneTest, ReparentingTakesTheObjectOutOfItsListAndAppendsIt) {
  // Serves both lists, as a transform's children and the engine's roots have the same type.
  auto names = [](const std::vector<std::shared_ptr<SceneObject>>& list) {
    V out;
    for (const auto& o : list) out.push_back(o->name());
    return out;
  };
  auto p = SceneObject::Create("p");
  for (const char* n : {"x", "y", "z"}) SceneObject::Create(n)->transform()->SetParent(p->transform());
  auto child = [&](const char* n) { return p->transform()->Find(n); };
  // Held as a handle, because once y is a root a search under p no longer finds it.
  auto y = child("y");
  y->SetParent(nullptr);
  EXPECT_EQ(names(p->transform()->children()), (V{"x", "z"}));
  EXPECT_EQ(names(engine().roots()), (V{"p", "y"}));
  child("x")->SetParent(nullptr);
  EXPECT_EQ(names(engine().roots()), (V{"p", "y", "x"}));
  // y goes to the end, not back to its old place: p held x, y, z, then lost y and x, and now holds
  // z, y.
  y->SetParent(p->transform());
  EXPECT_EQ(names(engine().roots()), (V{"p", "x"}));
  EXPECT_EQ(names(p->transform()->children()), (V{"z", "y"}));
  child("z")->SetParent(y);
  EXPECT_EQ(names(p->transform()->children()), (V{"y"}));
  EXPECT_EQ(names(y->children()), (V{"z"}));
}

TEST_F(SceneTest, WorldPositionThroughParents) {
  auto parent = SceneObject::Create("p");
  auto child = SceneObject::Create("c");
  parent->transform()->SetLocalPosition({10, 0, 0});
  parent->transform()->SetLocalScale({2, 2, 2});
  parent->transform()->SetLocalEulerAngles({0, 0, 90});
  // With false the child keeps its local values, so its local angles stay zero under the turned
  // parent.
  child->transform()->SetParent(parent->transform(), false);
  child->transform()->SetLocalPosition({1, 0, 0});
  // Scale first, then rotation, then translation: (1, 0, 0) doubles to (2, 0, 0), turns by 90
  // degrees about z to (0, 2, 0), and moves by the parent's position to (10, 2, 0).
  Vector3 w = child->transform()->position();
  EXPECT_NEAR(w.x, 10, 1e-5);
  EXPECT_NEAR(w.y, 2, 1e-5);
  EXPECT_EQ(child->transform()->localEulerAngles(), (Vector3{0, 0, 0}));
  EXPECT_EQ(parent->transform()->localEulerAngles(), (Vector3{0, 0, 90})) << "euler angles kept as given";
  // Reparenting with world position kept.
  child->transform()->SetParent({}, true);
  // Without a parent, local and world position are the same, so the world position worked out
  // above must now be stored as the local one.
  EXPECT_NEAR(child->transform()->localPosition().x, 10, 1e-5);
  EXPECT_NEAR(child->transform()->localPosition().y, 2, 1e-5);
}

TEST_F(SceneTest, RectTransformRectAndAnchoredPosition) {
  // The second argument gives the object a RectTransform, which is fetched below.
  auto parent = SceneObject::Create("p", true);
  auto child = SceneObject::Create("c", true);
  auto prt = parent->GetComponent<RectTransform>();
  prt->SetSizeDelta({200, 100});
  child->transform()->SetParent(parent->transform(), false);
  auto crt = child->GetComponent<RectTransform>();
  crt->SetAnchorMin({0, 0});
  crt->SetAnchorMax({1, 1});
  crt->SetSizeDelta({-20, -10});
  // Anchors spread over the whole parent make the size the parent's plus the delta: 200 - 20 = 180
  // and 100 - 10 = 90. The rect is measured from the pivot in the middle, hence its corner at
  // (-90, -45).
  EXPECT_EQ(crt->rect(), (Rect{-90, -45, 180, 90}));
  crt->SetAnchorMin({0, 1});
  crt->SetAnchorMax({0, 1});
  crt->SetPivot({0, 1});
  crt->SetSizeDelta({50, 20});
  crt->SetAnchoredPosition({5, -5});
  // The parent's rect runs from -100 to 100 and from -50 to 50, so anchor (0, 1) is its corner
  // (-100, 50). Adding the offset (5, -5) puts the pivot at (-95, 45).
  Vector3 lp = crt->localPosition();
  EXPECT_FLOAT_EQ(lp.x, -100 + 5);  // parent's left edge plus the offset
  EXPECT_FLOAT_EQ(lp.y, 50 - 5);
}

TEST_F(SceneTest, InstantiateCopiesDeepAndKeepsActiveState) {
  auto original = SceneObject::Create("orig");
  auto r = original->AddComponent<Recorder>();
  r->tag = "copy";
  auto child = SceneObject::Create("kid");
  child->transform()->SetParent(original->transform());
  child->SetActive(false);
  // The original has already woken. Its copy is made inactive and must go through an Awake of its
  // own on first activation.
  original->SetActive(false);
  Take();
  auto copy = Instantiate(original);
  EXPECT_EQ(copy->name(), "orig(Clone)");
  EXPECT_FALSE(copy->activeSelf());
  EXPECT_TRUE(Take().empty());
  copy->SetActive(true);
  // The tag shows that field values were copied before Awake ran; a default one would log
  // "r.Awake".
  EXPECT_EQ(Take(), (V{"copy.Awake", "copy.OnEnable"}));
  auto copiedKid = copy->transform()->Find("kid");
  ASSERT_FALSE(copiedKid.IsNull());
  EXPECT_FALSE(copiedKid->owner()->activeSelf());
  // The copy has a child of its own rather than sharing the original's.
  EXPECT_FALSE(copiedKid == child->transform());
  EXPECT_NE(copy->GetComponent<Recorder>(), r);
}

TEST_F(SceneTest, MessagesReachNamedObjectOnMainThreadNextFrame) {
  struct Receiver : Component {
    std::vector<std::string> got;
    void Awake() override {
      BindMessage("OnEvent", [this](const std::string& arg) { got.push_back(arg); });
    }
  };
  auto obj = SceneObject::Create("ZarnSDK");
  auto rec = obj->AddComponent<Receiver>();
  // Joined at once, so the message is surely queued before the check below, and an empty `got`
  // means that delivery waits for the frame.
  std::thread([] { Engine::Get().PostMessage("ZarnSDK", "OnEvent", "hello"); }).join();
  EXPECT_TRUE(rec->got.empty());
  Step();
  EXPECT_EQ(rec->got, (V{"hello"}));
  // A message without a receiver isn't an error for the sender; it ends in a warning that names
  // the target.
  engine().PostMessage("Nobody", "OnEvent", "x");
  Step();
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "Nobody"));
}

TEST_F(SceneTest, PostedClosuresRunNextFrameInOneQueueWithMessages) {
  struct Receiver : Component {
    std::vector<std::string>* got = nullptr;
    void Awake() override {
      BindMessage("OnEvent", [this](const std::string& arg) {
        // Awake binds the handler before the test can assign `got`, hence the null check.
        if (got) got->push_back("msg:" + arg);
      });
    }
  };
  std::vector<std::string> got;
  auto rec = SceneObject::Create("Target")->AddComponent<Receiver>();
  rec->got = &got;
  // One thread posts all four, so their order is fixed: closures and messages share one queue, and
  // the throwing closure is logged without holding up "c".
  std::thread([&got] {
    Engine::Get().Post([&got] { got.push_back("a"); });
    Engine::Get().PostMessage("Target", "OnEvent", "b");
    Engine::Get().Post([] { throw std::runtime_error("posted boom"); });
    Engine::Get().Post([&got] { got.push_back("c"); });
  }).join();
  EXPECT_TRUE(got.empty());  // nothing inside the call
  Step();
  EXPECT_EQ(got, (V{"a", "msg:b", "c"}));
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "posted boom"));
  // A closure posted while the queue drains runs in the next frame.
  engine().Post([&got] { engine::Engine::Get().Post([&got] { got.push_back("later"); }); });
  Step();
  // The outer closure has run in this frame, but the one it posted hasn't, so the count is still
  // 3.
  EXPECT_EQ(got.size(), 3u);
  Step();
  EXPECT_EQ(got.back(), "later");
  // A reset drops what is pending.
  bool ran = false;
  engine().Post([&ran] { ran = true; });
  Engine::Reset();
  Step();
  EXPECT_FALSE(ran);
}

TEST_F(SceneTest, RandomRangesAndUrlOpener) {
  // A fixed seed gives the same draws on each run.
  Random::InitState(7);
  for (int i = 0; i < 1000; ++i) {
    // Integers leave out the upper bound, so 3 to 6 yields 3, 4 or 5; floats may reach it.
    int v = Random::Range(3, 6);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 6);
    float f = Random::Range(1.0f, 2.0f);
    EXPECT_GE(f, 1.0f);
    EXPECT_LE(f, 2.0f);
  }
  EXPECT_EQ(Random::Range(5, 5), 5);
  // Reversed bounds: (2, 9], both ends reached, the lower never.
  std::set<int> reversed;
  for (int i = 0; i < 1000; ++i) reversed.insert(Random::Range(9, 2));
  EXPECT_EQ(reversed, (std::set<int>{3, 4, 5, 6, 7, 8, 9}));
  // The first pair spans 4294967295, more than a 32-bit int can hold, so a difference taken in int
  // would overflow. The second leaves a single possible result, INT32_MIN + 1.
  for (auto [a, b] : {std::pair{INT32_MAX, INT32_MIN}, std::pair{INT32_MIN + 1, INT32_MIN}}) {
    int v = Random::Range(a, b);
    EXPECT_GT(v, b);
    EXPECT_LE(v, a);
  }
  std::vector<std::string> opened;
  // Stands in for the real opener, so nothing is launched. It refers to the local `opened` and is
  // therefore cleared again before the test ends.
  Application::UrlOpener() = [&](const std::string& u) { opened.push_back(u); };
  EXPECT_TRUE(Application::OpenURL("https://example.org/a"));
  EXPECT_FALSE(Application::OpenURL("file:///etc/passwd"));
  EXPECT_FALSE(Application::OpenURL("javascript:alert(1)"));
  EXPECT_EQ(opened, (V{"https://example.org/a"}));
  Application::UrlOpener() = nullptr;
}

TEST_F(SceneTest, ClearCacheEmptiesTheDownloadCache) {
  auto cache = engine().settings().cachePath;
  // A file inside a subfolder, so that emptying the top level alone isn't enough. The cache folder
  // itself has to remain.
  std::filesystem::create_directories(cache / "sub");
  std::ofstream(cache / "sub" / "f.bin") << "x";
  EXPECT_TRUE(Application::ClearCache());
  EXPECT_TRUE(std::filesystem::is_empty(cache));
}

// Hooks run in place: one that removes itself, or another, or adds one while hooks run must see
// its own captures intact, skip none of the others, and run the added one in the same walk.
TEST_F(SceneTest, FrameHooksChangedWhileTheyRunKeepTheirOrder) {
  // Declared ahead of the hooks, which capture them by reference: an id is known only once
  // AddFrameHook has returned.
  uint64_t a = 0, b = 0;
  std::vector<uint64_t> added;
  // Forty characters don't fit in a string's inline buffer, so the name lives on the heap and
  // would be freed if removing the hook destroyed its closure on the spot.
  a = engine().AddFrameHook(FramePhase::EndOfFrame, [&, name = std::string(40, 'a')] {
    engine().RemoveFrameHook(b);
    engine().RemoveFrameHook(a);
    // Its closure must live until it returns.
    g_calls.push_back(name.substr(0, 1));
    for (int i = 0; i < 8; ++i)  // enough to move the hook list
      added.push_back(engine().AddFrameHook(FramePhase::EndOfFrame, [&, i] { g_calls.push_back("d" + std::to_string(i)); }));
  });
  b = engine().AddFrameHook(FramePhase::EndOfFrame, [&] { g_calls.push_back("b"); });
  engine().AddFrameHook(FramePhase::EndOfFrame, [&] { g_calls.push_back("c"); });
  engine().AddFrameHook(FramePhase::CanvasRebuild, [&] { g_calls.push_back("canvas"); });
  Take();
  Step();
  // `a` removes b before its turn and then itself, c keeps its place, and the eight added hooks
  // run behind it in the same walk. The canvas hook was added last but belongs to an earlier
  // phase.
  EXPECT_EQ(Take(), (V{"canvas", "a", "c", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"}));
  for (uint64_t id : added) engine().RemoveFrameHook(id);
  Step();
  EXPECT_EQ(Take(), (V{"canvas", "c"}));
}

// A waiting hook is skipped but keeps its place: woken by another hook of the same walk it runs
// where it stands (when still ahead), and it may set itself waiting again.
TEST_F(SceneTest, WaitingFrameHooksKeepTheirPlace) {
  uint64_t early = 0, late = 0;
  int early_runs = 0;
  early = engine().AddFrameHook(FramePhase::EndOfFrame, [&] {
    g_calls.push_back("early");
    // Skips nothing on its first run; on the second it sets itself waiting, which takes effect
    // from the next frame.
    if (++early_runs >= 2) engine().SetFrameHookWaiting(early, true);
  });
  engine().AddFrameHook(FramePhase::EndOfFrame, [&] {
    g_calls.push_back("waker");
    engine().SetFrameHookWaiting(late, false);
  });
  late = engine().AddFrameHook(FramePhase::EndOfFrame, [&] {
    g_calls.push_back("late");
    // Goes back to waiting after each run, so it depends on the waker ahead of it to run again in
    // the next frame.
    engine().SetFrameHookWaiting(late, true);
  });
  engine().AddFrameHook(FramePhase::EndOfFrame, [&] { g_calls.push_back("last"); });
  engine().SetFrameHookWaiting(late, true);
  engine().SetFrameHookWaiting(early, true);
  Take();
  Step();
  // The waker is ahead of `late`, so waking it works within the same walk. Nobody has woken
  // `early` yet.
  EXPECT_EQ(Take(), (V{"waker", "late", "last"}));
  engine().SetFrameHookWaiting(early, false);
  Step();
  EXPECT_EQ(Take(), (V{"early", "waker", "late", "last"}));
  Step();
  EXPECT_EQ(Take(), (V{"early", "waker", "late", "last"}));
  Step();
  EXPECT_EQ(Take(), (V{"waker", "late", "last"})) << "the early hook set itself waiting";
}

}  // namespace
}  // namespace engine
