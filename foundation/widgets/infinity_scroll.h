#pragma once
// A virtualised grid list: a small pool of item views, copies of one template, shows a long data
// list inside a scroll view. Rows leaving one edge move to the other and are told their new
// data index; views are placed on a short stagger of the scaled clock.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "engine/delegate.h"
#include "engine/routine.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"

// The toolkit's scroll view, idle on frames with no unscaled time.
class ScrollRectOvix : public engine::ui::ScrollRect {
 public:
  void LateUpdate() override;
};

namespace Ovix::UI {

class InfinityScrollGroup : public engine::Component, public engine::ui::ILayoutElement {
 public:
  enum class Axis : int { Horizontal = 0, Vertical = 1 };

  class ComponentAction {
   public:
    virtual ~ComponentAction() = default;
    virtual void Invoke(int index, const engine::Ref<engine::Component>& component) = 0;
  };
  template <class T>
  class ChildComponentAction : public ComponentAction {
   public:
    engine::Event<void(int, engine::Ref<T>)> callBack;
    void Invoke(int index, const engine::Ref<engine::Component>& component) override {
      if (callBack.Count() > 0) callBack.Invoke(index, component.template As<T>());
    }
  };
  using ChildCallback = engine::Delegate<void(int, engine::Ref<engine::SceneObject>)>;

  // Editor fields.
  engine::Ref<engine::SceneObject> copyItemChild;
  int itemCount = 0;
  engine::Ref<engine::ui::ScrollRect> scrollRect;
  engine::ui::RectOffset padding;
  engine::Vector2 cellSize{100, 100};
  engine::Vector2 spacing{0, 0};
  Axis sortAxis = Axis::Horizontal;
  int constraintCount = 1;
  float MinScrollLength = 0;

  engine::Event<void(int, engine::Ref<engine::SceneObject>)> updateChildCallBack;
  std::map<std::type_index, std::shared_ptr<ComponentAction>> updateChildComponentCallBack;
  engine::Event<void(engine::Vector2)> onSizeChange;

  void Awake() override;
  // Runs the due steps of the pending placing pass.
  void Update() override;

  // constraintcount < 1: std::invalid_argument, nothing changed. A template copy without a
  // rectangle transform: std::runtime_error naming the template.
  void Init(int displayCount, int itemCount, const engine::Ref<engine::SceneObject>& copyItemChild, std::optional<int> constraintcount = std::nullopt);
  void SetItemCount(int newCount, bool callUpdate);
  void RefreshAll();
  void ScrollToItem(int itemIndex);

  void RegUpdateCallback(const ChildCallback& cb) { updateChildCallBack.Add(cb); }
  void UnRegUpdateCallback(const ChildCallback& cb) { updateChildCallBack.Remove(cb); }
  template <class T>
  void RegUpdateCallback(const engine::Delegate<void(int, engine::Ref<T>)>& cb) {
    auto& entry = updateChildComponentCallBack[std::type_index(typeid(T))];
    if (!entry) entry = std::make_shared<ChildComponentAction<T>>();
    static_cast<ChildComponentAction<T>&>(*entry).callBack.Add(cb);
  }
  template <class T>
  void UnRegUpdateCallback(const engine::Delegate<void(int, engine::Ref<T>)>& cb) {
    auto it = updateChildComponentCallBack.find(std::type_index(typeid(T)));
    if (it != updateChildComponentCallBack.end()) static_cast<ChildComponentAction<T>&>(*it->second).callBack.Remove(cb);
  }

  int displayItemCount() const { return static_cast<int>(rectChildren.size()); }
  // Grows the pool (spares first, oldest first, then new copies) or retires the first views.
  void set_displayItemCount(int n);
  int displayMaxRow() const;
  int itemMaxRow() const;
  engine::RectTransform* rectTransform();
  const std::vector<engine::Ref<engine::RectTransform>>& children() const { return rectChildren; }
  const std::vector<engine::Ref<engine::SceneObject>>& spares() const { return childCache; }
  int lastRow() const { return lastRowIndex; }
  const engine::ui::DrivenRectTransformTracker& tracker() const { return m_Tracker; }

  float minWidth() override { return m_TotalMinSize.x; }
  float preferredWidth() override { return m_TotalPreferredSize.x; }
  float flexibleWidth() override { return m_TotalFlexibleSize.x; }
  float minHeight() override { return m_TotalMinSize.y; }
  float preferredHeight() override { return m_TotalPreferredSize.y; }
  float flexibleHeight() override { return m_TotalFlexibleSize.y; }
  int layoutPriority() override { return 0; }

  // The scroll step, run on every value change of the scroll view.
  void Scroll(engine::Vector2 value);

 protected:
  float GetTotalMinSize(int axis) const;
  float GetTotalPreferredSize(int axis) const;
  float GetTotalFlexibleSize(int axis) const;
  void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);

 private:
  engine::Vector2 Place(int p, int row) const;
  int ContentPositionToRowIndex(engine::Vector2 c) const;
  void UpdateLayoutChildren(bool callUpdate, bool callUpdateAlways);
  void PlaceStep(const engine::Ref<engine::RectTransform>& view, int p, int row, bool always);
  void UpdateLayoutContent();
  void ScrollChild(int rows, int targetRow);
  void RunCallbacks(int index, const engine::Ref<engine::RectTransform>& view);
  void DropView(const engine::Ref<engine::SceneObject>& view);
  void KillPending();
  engine::Routine RefreshAtFrameEnd();

  std::vector<engine::Ref<engine::RectTransform>> rectChildren;
  std::map<int64_t, std::vector<engine::Ref<engine::Component>>> objToCompnent;  // by instance id
  engine::ui::DrivenRectTransformTracker m_Tracker;
  int lastRowIndex = 0;
  engine::Ref<engine::RectTransform> m_Rect;
  std::vector<engine::Ref<engine::SceneObject>> childCache;
  engine::Vector2 m_TotalMinSize, m_TotalPreferredSize, m_TotalFlexibleSize;
  // The placing pass in progress: view p is placed 0.01 + 0.02·p s of scaled time after the
  // pass began, the size step after the last view. A new pass replaces it.
  struct Pass {
    int row = 0;
    bool always = false;
    double start = 0;
    size_t next = 0;
    bool frozen = false;  // the list changed without a new pass: `views` holds the pass's list
    std::vector<engine::Ref<engine::RectTransform>> views;
  };
  std::optional<Pass> pass_;
  uint64_t pass_generation_ = 0;
  engine::Ref<engine::SceneObject> template_of_spares_;
};

// Keeps the scroll content's length along the scroll axis equal to the group's size.
class InfinityScrollContent : public engine::Component {
 public:
  engine::Ref<InfinityScrollGroup> mGroup;
  void Awake() override;
  void OnDestroy() override;
  void FitContent(engine::Vector2 size);

 private:
  engine::ui::DrivenRectTransformTracker m_Tracker;
  engine::Ref<engine::RectTransform> rect_;
};

// Front end of a group for a typed item component T.
template <class T>
class InfinityBase : public engine::Component {
 public:
  engine::Ref<InfinityScrollGroup> infinity;
  engine::Ref<engine::SceneObject> copyItem;
  int initDisplayCount = 40;
  std::function<void(int, engine::Ref<T>)> updatecallback;

  void Init(int itemcount, std::optional<int> constraintcount = std::nullopt) {
    auto group = infinity.Get();
    if (!group || !infinity) return;
    group->template RegUpdateCallback<T>(engine::Delegate<void(int, engine::Ref<T>)>::Bind(engine::Ref<InfinityBase<T>>(this), &InfinityBase<T>::OnItem));
    group->Init(initDisplayCount, itemcount, copyItem, constraintcount);
  }
  void SetItemCount(int itemcount) {
    if (auto g = infinity.Get(); g && infinity) g->SetItemCount(itemcount, true);
  }
  void Refresh() {
    if (auto g = infinity.Get(); g && infinity) g->RefreshAll();
  }

 private:
  void OnItem(int index, engine::Ref<T> item) {
    if (updatecallback) updatecallback(index, item);
  }
};

}  // namespace Ovix::UI
