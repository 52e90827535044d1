#pragma once
// The per-frame hub on the persistent object "updater": plain callback lists and named update
// strips (linked callback lists walked once per frame, which may grow while they run).
//
// Each frame: the unscaled callbacks, the strip pass (both also while paused), then the UI
// callbacks while not paused. Late and fixed callbacks run at the late and fixed steps while
// not paused.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/delegate.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "base/type_name.h"

namespace Ovix::Util {

class Updater : public engine::Component {
 public:
  using FloatAction = engine::Delegate<void(float)>;
  using Action = engine::Delegate<void()>;

  // Nodes belong to their updater. One unlinked during the strip pass stays valid (and keeps its
  // `next`) until the pass ends, so the walk can go on from it.
  class LinkNode {
   public:
    FloatAction action;
    LinkNode* next = nullptr;
    bool unlinked = false;
  };

  class LinkStrip {
   public:
    LinkNode* first_link = nullptr;
    LinkNode* last_link = nullptr;
  };

  Updater() = default;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The instance; makes the persistent object "updater" when none is alive.
  static engine::Ref<Updater> GetUpdater();
  // The Updater of `go`, added when missing.
  static engine::Ref<Updater> Get(const engine::Ref<engine::SceneObject>& go);
  static void UpdaterDeinit();

  // With p_ignore_time_scale the callback joins the unscaled list (the name is not used);
  // otherwise the strip p_name, which holds each callback once.
  static void AddUpdate(const std::string& p_name, FloatAction p_func, bool p_ignore_time_scale);
  static void RemoveUpdate(const std::string& p_name, const FloatAction& p_func, bool p_ignore_time_scale);
  // The same, with the simple type name of p_obj as the strip name.
  template <class O>
    requires(!std::is_convertible_v<const O&, std::string_view>)
  static void AddUpdate(const O& p_obj, FloatAction p_func, bool p_ignore_time_scale) {
    AddUpdate(base::SimpleTypeName(typeid(p_obj)), std::move(p_func), p_ignore_time_scale);
  }
  template <class O>
    requires(!std::is_convertible_v<const O&, std::string_view>)
  static void RemoveUpdate(const O& p_obj, const FloatAction& p_func, bool p_ignore_time_scale) {
    RemoveUpdate(base::SimpleTypeName(typeid(p_obj)), p_func, p_ignore_time_scale);
  }

  static void AddUpdateUI(FloatAction func, bool IgnoreTimeScale);
  static void RemoveUpdateUI(const FloatAction& func);
  static void AddLateUpdate(Action func);
  static void RemoveLateUpdate(const Action& func);
  static void AddFixedUpdate(Action func);
  static void RemoveFixedUpdate(const Action& func);
  static void SetPaused(bool p_value);

  // Game time (scaled) and real time since start, and the frame deltas.
  static float AliveTime();
  static float unscaleAliveTime();
  static float delta();
  static float deltaIgnoreTime();

  void Init() {}
  void OnRelease() { count = 0; }

  int count = 0;

  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;

 private:
  // Strips in the order they were added; never removed.
  class StripTable {
   public:
    LinkStrip* Find(const std::string& name) const;
    LinkStrip& Add(const std::string& name);
    bool empty() const { return order_.empty(); }
    size_t size() const { return order_.size(); }
    LinkStrip& at(size_t i) { return *order_[i].second; }
    const std::string& name(size_t i) const { return order_[i].first; }
    void clear();

   private:
    std::vector<std::pair<std::string, std::unique_ptr<LinkStrip>>> order_;
    std::unordered_map<std::string, LinkStrip*> index_;
  };

  LinkNode* NewNode(FloatAction action);
  // Returns an unlinked node to the pool, or holds it until no walk is running.
  void ReleaseNode(LinkNode* node);
  void ReleaseUnlinked();
  void MergeCache();
  static Updater* Live();

  bool paused = false;
  engine::Event<void(float)> onUpdateIgnoreTime;
  engine::Event<void(float)> onUpdateUI;
  engine::Event<void(float)> onUpdateUIIgnoreTime;
  engine::Event<void()> onLateUpdate;
  engine::Event<void()> onFixedUpdate;
  StripTable strips;
  StripTable strips_cache;
  bool inupdatestrips = false;

  std::deque<LinkNode> node_pool_;
  std::vector<LinkNode*> free_nodes_;
  std::vector<LinkNode*> unlinked_nodes_;
  int walks_ = 0;  // strip walks in progress

  static inline engine::Ref<Updater> updater;
  static inline bool bCreate = false;
};

}  // namespace Ovix::Util
