#pragma once
// The engine: scene, frame loop, time, destruction, routines and application facts.
//
// One engine per process (`Engine::Get()`); tests start a fresh one with `Engine::Reset`.
// A frame (`Tick`) runs, in order: queued messages, pending starts, fixed steps, updates,
// routines and delayed calls, late updates, the canvas rebuild hooks, end-of-frame routines,
// end-of-frame destruction, then the end-of-frame hooks (the preference store commits there).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene.h"

namespace engine {

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

enum class RuntimePlatform { LinuxPlayer, Android, IPhonePlayer };

struct AppSettings {
  std::string productName = "OvixClient";
  std::string companyName = "Ovix";
  std::string version = "1.0.0";
  std::string identifier = "com.ovix.client";
  std::filesystem::path dataPath;            // shipped, read-only data ("streaming assets")
  std::filesystem::path persistentDataPath;  // writable per-app data
  std::filesystem::path cachePath;           // the download cache
  std::filesystem::path resourcesPath;       // packaged resources
  int screenWidth = 1080;
  int screenHeight = 1920;
  RuntimePlatform platform = RuntimePlatform::Android;
  std::string deviceUniqueIdentifier = "0123456789abcdef";
  std::string deviceModel = "Ovix Test Device";
  std::string systemLanguage = "English";
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  float fixedDeltaTime = 0.02f;
  uint32_t randomSeed = 0;  // 0: seeded from the clock
  // Largest image (width times height) a PNG may decode to; larger ones are refused unread.
  uint64_t maxTexturePixels = 4096ull * 4096ull;
  // Most bytes the preference store holds (keys plus values); 0: no quota.
  size_t prefsQuotaBytes = 0;
  // Values the build writes into the application's settings (text keys and values).
  std::map<std::string, std::string> buildSettings;
};

enum class FramePhase { CanvasRebuild, EndOfFrame };

class Engine {
 public:
  static Engine& Get() {
    if (Engine* e = current_) return *e;
    return Create();
  }
  // Destroys every object (with their destroy callbacks) and starts a fresh engine.
  static void Reset(AppSettings settings = {});

  const AppSettings& settings() const { return settings_; }
  AppSettings& mutable_settings() { return settings_; }

  // One frame: scaled delta = unscaled delta times the time scale.
  void Tick(float unscaledDelta);
  void Tick(float scaledDelta, float unscaledDelta);

  // Time.
  double time() const { return time_; }
  float deltaTime() const { return delta_time_; }
  double unscaledTime() const { return unscaled_time_; }
  float unscaledDeltaTime() const { return unscaled_delta_; }
  double realtimeSinceStartup() const;
  float timeScale() const { return time_scale_; }
  void SetTimeScale(float s) { time_scale_ = s < 0 ? 0 : s; }
  int64_t frameCount() const { return frame_count_; }
  float fixedDeltaTime() const { return settings_.fixedDeltaTime; }
  bool inFixedStep() const { return in_fixed_step_; }
  // Real time comes from the driver: the test driver sums unscaled deltas, the host reads a clock.
  void SetRealTimeSource(std::function<double()> source) { real_time_source_ = std::move(source); }

  // Scene.
  void AddRoot(std::shared_ptr<SceneObject> obj);
  const std::vector<std::shared_ptr<SceneObject>>& roots() const { return roots_; }
  // Destroys every object not marked persistent (at once, as a scene load does).
  void LoadEmptyScene();
  void DontDestroyOnLoad(SceneObject& obj);
  template <class T>
  std::vector<Ref<T>> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<Ref<T>> out;
    for (const auto& r : roots_)
      if (!r->IsDestroyed()) {
        auto v = r->GetComponentsInChildren<T>(includeInactive);
        out.insert(out.end(), v.begin(), v.end());
      }
    return out;
  }
  template <class T>
  Ref<T> FindObjectOfType(bool includeInactive = false) const {
    for (const auto& r : roots_)
      if (!r->IsDestroyed())
        if (auto c = r->GetComponentInChildren<T>(includeInactive); !c.IsNull()) return c;
    return {};
  }

  // Destruction: deferred to the end of the frame and idempotent, or immediate.
  void Destroy(const Ref<Object>& obj);
  void Destroy(Object* obj);
  void DestroyImmediate(Object* obj);
  // Keeps an engine-owned object (an asset made at run time) until it is destroyed.
  void Keep(std::shared_ptr<Object> obj);

  // Deep copy of a live object (components copied, active state kept), at the scene root or
  // under `parent`.
  Ref<SceneObject> Instantiate(const SceneObject& original, const Ref<Transform>& parent = {});

  // Frame hooks run in their phase each frame, in order of addition.
  uint64_t AddFrameHook(FramePhase phase, std::function<void()> fn);
  void RemoveFrameHook(uint64_t id);
  // A hook set to wait keeps its place but is skipped, at no cost to the frame, until set to run
  // again (a hook with nothing to do most frames: the one that wakes it knows). Hooks start
  // running; a hook may set itself.
  void SetFrameHookWaiting(uint64_t id, bool waiting);
  // Called on pause (true) / resume (false) and on quit, after the components.
  uint64_t AddPauseHook(std::function<void(bool)> fn);
  uint64_t AddQuitHook(std::function<void()> fn);

  // Application pause and quit dispatch.
  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  void RequestQuit() { quit_requested_ = true; }
  bool quitRequested() const { return quit_requested_; }
  // Dispatches quit to every component and hook (once).
  void Quit();

  // Messages to a named scene object's method with one string argument; callable from any
  // thread, delivered on the main thread at the start of the next frame.
  void PostMessage(std::string objectName, std::string method, std::string arg);
  // A closure run on the main thread at the start of the next frame, in one queue (and order)
  // with the posted messages; callable from any thread. What it throws is logged. Reset drops
  // what is still pending.
  void Post(std::function<void()> fn);

  std::mt19937& random() { return random_; }
  // The next raw 32-bit draw of the global random source: a scripted one first (tests), else
  // the generator's.
  uint32_t NextRandomRaw();
  void ScriptRandomRaw(std::vector<uint32_t> draws) { scripted_random_.insert(scripted_random_.end(), draws.begin(), draws.end()); }
  int64_t NextInstanceId() { return ++instance_ids_; }

  ~Engine();

 private:
  // The plumbing behind components, scene objects, transforms and nested routines: they reach
  // it through the public calls of their own classes.
  friend class Component;
  friend class SceneObject;
  friend class Transform;
  friend struct Routine::ChildAwaiter;
  friend class RoutineEvent;

  // Routines and delayed calls of a component.
  RoutineHandle StartRoutine(Component& owner, Routine routine);
  std::shared_ptr<RoutineState> StartRoutineState(const std::weak_ptr<Component>& owner, Routine::Handle h);
  void StopRoutine(const std::shared_ptr<RoutineState>& state);
  void StopRoutinesOf(const Component* owner);
  // Routines waiting on an event leave the frame's list (parked) and come back to their place
  // in it (start order) when it fires, when their next look is due, or to be stopped.
  void Park(const std::shared_ptr<RoutineState>& s);
  void Unpark(const std::shared_ptr<RoutineState>& s);
  void Relist(const std::shared_ptr<RoutineState>& s);
  void WakeParked();
  void AddInvoke(Component& owner, std::function<void()> fn, float seconds);
  void CancelInvokesOf(const Component* owner);
  bool HasInvokes(const Component* owner) const;

  // Lifecycle of scene objects and components.
  void OnComponentAttached(SceneObject& obj, Component& c);
  void OnActivated(SceneObject& obj);
  void OnDeactivated(SceneObject& obj);
  void OnComponentEnabled(Component& c, bool enabled);

  Engine() = default;
  // Makes the engine if there is none; `current_` caches it (cleared while it is replaced or
  // destroyed, when Get takes this path).
  static Engine& Create();
  static inline Engine* current_ = nullptr;
  void RunStarts();
  // The components one per-frame callback runs on: only runnable ones (started, enabled, in
  // the active tree, not destroyed), in wake order. A component that stops being runnable
  // leaves a hole (null) at once, so one disabled earlier in the frame is skipped; holes go,
  // and order is restored, before the list next runs.
  struct PhaseList {
    std::vector<Component*> items;
    size_t holes = 0;
    size_t sorted = 0;      // items[0, sorted) were in wake order when last tidied
    bool unsorted = false;  // an entry was appended behind a later waker
    uint64_t last_seq = 0;  // the latest waker appended
  };
  template <int kPhase>
  void RunPhase();
  // Brings the component into or out of the phase lists after a change of its state.
  void SyncRunnable(Component& c) {
    if (c.phases_) SyncPhases(c);
  }
  void SyncPhases(Component& c);
  void TidyPhase(PhaseList& list, int phase);
  void RunRoutines(bool endOfFrame);
  void RunInvokes();
  void DrainMessages();
  void ProcessDestroyQueue();
  void DestroyNow(Object* obj);
  void DestroyObjectTree(SceneObject& obj);
  void DestroyComponent(Component& c);
  // `known`: the activity epoch at which the object was last seen active (WakeTree) or
  // inactive (SleepTree) in the hierarchy; 0 when not known.
  void WakeTree(SceneObject& obj, uint64_t known);
  void SleepTree(SceneObject& obj, uint64_t known);
  // A tree walk's snapshot of the subtree's objects and their components, in buffers kept per
  // nesting level (a walk's callbacks may start another), so walks allocate only while growing.
  // The snapshot holds plain pointers: memory is released only at the end of a frame, and not
  // while a walk is running.
  struct WalkSnapshot;
  // Any change that may change which objects are active in the hierarchy (activation,
  // re-parenting, destruction) starts a new epoch; a walk trusts what it saw until then.
  void ActivityChanged() { ++activity_epoch_; }
  void Resume(const std::shared_ptr<RoutineState>& s);
  void CompactUpdateList();
  void ClearAll(bool destroyObjects);

  AppSettings settings_;
  double time_ = 0;
  float delta_time_ = 0;
  double unscaled_time_ = 0;
  float unscaled_delta_ = 0;
  float time_scale_ = 1;
  double fixed_accumulator_ = 0;
  bool in_fixed_step_ = false;
  int64_t frame_count_ = 0;
  std::function<double()> real_time_source_;

  std::vector<std::shared_ptr<SceneObject>> roots_;
  std::vector<Component*> update_list_;  // woken components, in wake order
  // Runnable components that override each per-frame callback: update, late, fixed.
  PhaseList phases_[3];
  int running_phases_ = 0;  // phase walks in progress (lists are tidied only outside them)
  uint64_t wake_seq_ = 0;
  std::vector<Component*> start_queue_;
  struct WalkBuffers {
    struct Entry {
      SceneObject* object;
      size_t components_end;  // its components are components[previous end, this end)
    };
    std::vector<Entry> objects;
    std::vector<Component*> components;
    // Collect's stack: the siblings not yet visited at each depth.
    struct Range {
      const std::shared_ptr<SceneObject>* next;
      const std::shared_ptr<SceneObject>* end;
    };
    std::vector<Range> ranges;
    size_t objects_used = 0;
    size_t components_used = 0;
  };
  std::vector<std::unique_ptr<WalkBuffers>> walk_buffers_;
  size_t walk_depth_ = 0;
  uint64_t activity_epoch_ = 1;
  bool compact_needed_ = false;
  std::vector<std::weak_ptr<Object>> destroy_queue_;
  std::vector<std::shared_ptr<Object>> graveyard_;  // released at the end of the frame
  std::vector<std::shared_ptr<Object>> kept_;

  std::vector<std::shared_ptr<RoutineState>> routines_;  // in start order
  uint64_t routine_ids_ = 0;
  struct ParkedRoutine {
    std::shared_ptr<RoutineState> state;
    double look;  // game time of its next look; infinity: none
  };
  std::vector<ParkedRoutine> parked_;
  double parked_look_ = std::numeric_limits<double>::infinity();  // no look of parked_ is earlier
  bool in_pass_ = false;  // a routine pass walks routines_[pass_pos_, pass_end_)
  size_t pass_pos_ = 0;
  size_t pass_end_ = 0;
  struct PendingInvoke {
    std::weak_ptr<Component> owner;
    const Component* owner_raw;
    double due;
    std::function<void()> fn;
  };
  std::vector<PendingInvoke> invokes_;

  // Frame hooks run in place (never copied per frame), so each has an address of its own that
  // additions do not move; one removed while hooks run is only marked, and is freed once no
  // hook runs (it may be the one running). What a frame's walk reads to skip a hook sits in the
  // list itself, so hooks of the other phase and waiting ones cost it no look at the hook.
  struct Hook {
    uint64_t id;
    std::function<void()> fn;
  };
  struct HookSlot {
    FramePhase phase;
    bool removed = false;
    bool waiting = false;
    std::unique_ptr<Hook> hook;
  };
  void RunFrameHooks(FramePhase phase);
  std::vector<HookSlot> hooks_;
  int hooks_running_ = 0;
  bool hooks_removed_ = false;  // some of hooks_ are marked removed
  std::vector<std::pair<uint64_t, std::function<void(bool)>>> pause_hooks_;
  std::vector<std::pair<uint64_t, std::function<void()>>> quit_hooks_;
  uint64_t hook_ids_ = 0;

  struct Message {
    std::string object, method, arg;
    std::function<void()> fn;  // a posted closure instead of a message
  };
  std::mutex message_mutex_;
  std::deque<Message> messages_;

  bool paused_ = false;
  bool quit_requested_ = false;
  bool quit_dispatched_ = false;
  std::mt19937 random_;
  std::deque<uint32_t> scripted_random_;
  int64_t instance_ids_ = 0;
  int64_t current_routine_frame_ = 0;
};

// Static facades in the engine's own style.
class Time {
 public:
  static float time() { return static_cast<float>(Engine::Get().time()); }
  static double timeAsDouble() { return Engine::Get().time(); }
  static float deltaTime() { return Engine::Get().deltaTime(); }
  static float unscaledTime() { return static_cast<float>(Engine::Get().unscaledTime()); }
  static float unscaledDeltaTime() { return Engine::Get().unscaledDeltaTime(); }
  static float realtimeSinceStartup() { return static_cast<float>(Engine::Get().realtimeSinceStartup()); }
  static double realtimeSinceStartupAsDouble() { return Engine::Get().realtimeSinceStartup(); }
  static float timeScale() { return Engine::Get().timeScale(); }
  static void SetTimeScale(float s) { Engine::Get().SetTimeScale(s); }
  static int frameCount() { return static_cast<int>(Engine::Get().frameCount()); }
  static float fixedDeltaTime() { return Engine::Get().fixedDeltaTime(); }
};

class Application {
 public:
  static bool isPlaying() { return true; }
  static const std::string& productName() { return Engine::Get().settings().productName; }
  static const std::string& companyName() { return Engine::Get().settings().companyName; }
  static const std::string& version() { return Engine::Get().settings().version; }
  static const std::string& identifier() { return Engine::Get().settings().identifier; }
  static std::string dataPath() { return Engine::Get().settings().dataPath.string(); }
  static std::string streamingAssetsPath() { return Engine::Get().settings().dataPath.string(); }
  static std::string persistentDataPath() { return Engine::Get().settings().persistentDataPath.string(); }
  static RuntimePlatform platform() { return Engine::Get().settings().platform; }
  static NetworkReachability internetReachability() { return Engine::Get().settings().reachability; }
  static const std::string& systemLanguage() { return Engine::Get().settings().systemLanguage; }
  static void Quit() { Engine::Get().RequestQuit(); }
  // Empties the download cache; false when it could not be emptied.
  static bool ClearCache();
  // Opens http and https addresses through the opener hook; anything else is refused (false).
  static bool OpenURL(const std::string& url);
  static std::function<void(const std::string&)>& UrlOpener();
};

class Screen {
 public:
  static int width() { return Engine::Get().settings().screenWidth; }
  static int height() { return Engine::Get().settings().screenHeight; }
};

class SystemInfo {
 public:
  static const std::string& deviceUniqueIdentifier() { return Engine::Get().settings().deviceUniqueIdentifier; }
  static const std::string& deviceModel() { return Engine::Get().settings().deviceModel; }
};

// The global random source.
class Random {
 public:
  static void InitState(uint32_t seed);
  // [min, max) for integers; (max, min] when min > max; min when they are equal.
  static int Range(int min, int max);
  // [min, max] for floats.
  static float Range(float min, float max);
  static float value();  // [0, 1]
  // Tests: the next float draws take these raw draws first (0 gives min, 0xFFFFFFFF gives max).
  static void ScriptNextRaw(std::vector<uint32_t> draws) { Engine::Get().ScriptRandomRaw(std::move(draws)); }
};

// Destroys at the end of the frame (idempotent).
void Destroy(const Ref<Object>& obj);
template <class T>
void Destroy(const Ref<T>& obj) {
  Engine::Get().Destroy(Ref<Object>(obj));
}
void DestroyImmediate(const Ref<Object>& obj);
template <class T>
void DestroyImmediate(const Ref<T>& obj) {
  DestroyImmediate(Ref<Object>(obj));
}
Ref<SceneObject> Instantiate(const Ref<SceneObject>& original, const Ref<Transform>& parent = {});

}  // namespace engine
