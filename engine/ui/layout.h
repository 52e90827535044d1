#pragma once
// Layout: elements report minimum, preferred and flexible sizes; groups place their children.
//
// Groups rebuild in the canvas rebuild before the meshes when they are dirty: when enabled, when
// a child graphic's size inputs change, when the set of active children changes, or on request.
// Inactive children and children whose `LayoutElement` ignores layout are not placed.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene.h"
#include "engine/ui/text.h"

namespace engine::ui {

class LayoutElement : public Component, public ILayoutElement, public ILayoutIgnorer {
 public:
  bool ignoreLayout() const override { return ignore_layout_; }
  void set_ignoreLayout(bool v);
  float minWidth() override { return min_width_; }
  float preferredWidth() override { return preferred_width_; }
  float flexibleWidth() override { return flexible_width_; }
  float minHeight() override { return min_height_; }
  float preferredHeight() override { return preferred_height_; }
  float flexibleHeight() override { return flexible_height_; }
  int layoutPriority() override { return layout_priority_; }
  void set_minWidth(float v) { min_width_ = v; SetDirty(); }
  void set_preferredWidth(float v) { preferred_width_ = v; SetDirty(); }
  void set_flexibleWidth(float v) { flexible_width_ = v; SetDirty(); }
  void set_minHeight(float v) { min_height_ = v; SetDirty(); }
  void set_preferredHeight(float v) { preferred_height_ = v; SetDirty(); }
  void set_flexibleHeight(float v) { flexible_height_ = v; SetDirty(); }
  void set_layoutPriority(int v) { layout_priority_ = v; SetDirty(); }
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }

 private:
  void SetDirty();
  bool ignore_layout_ = false;
  float min_width_ = -1, preferred_width_ = -1, flexible_width_ = -1;
  float min_height_ = -1, preferred_height_ = -1, flexible_height_ = -1;
  int layout_priority_ = 1;
};

class LayoutUtility {
 public:
  // 0 horizontal, 1 vertical. The value of the highest-priority element with an opinion (the
  // largest among equals); 0 (flexible) or the minimum (preferred) without one.
  static float GetMinSize(const RectTransform& rect, int axis);
  static float GetPreferredSize(const RectTransform& rect, int axis);
  static float GetFlexibleSize(const RectTransform& rect, int axis);
  static float GetMinWidth(const RectTransform& r) { return GetMinSize(r, 0); }
  static float GetPreferredWidth(const RectTransform& r) { return GetPreferredSize(r, 0); }
  static float GetFlexibleWidth(const RectTransform& r) { return GetFlexibleSize(r, 0); }
  static float GetMinHeight(const RectTransform& r) { return GetMinSize(r, 1); }
  static float GetPreferredHeight(const RectTransform& r) { return GetPreferredSize(r, 1); }
  static float GetFlexibleHeight(const RectTransform& r) { return GetFlexibleSize(r, 1); }
};

// Which rectangle properties a driver controls (flags for DrivenRectTransformTracker::Add).
namespace DrivenTransformProperties {
constexpr int None = 0;
constexpr int AnchoredPosition = 1 << 1;
constexpr int AnchorMin = 1 << 8;
constexpr int AnchorMax = 1 << 9;
constexpr int SizeDelta = 1 << 12;
constexpr int Pivot = 1 << 14;
}  // namespace DrivenTransformProperties

// Records the properties a layout drives (an editor would lock them); nothing else reads it.
// The entries are identities only and are never dereferenced.
struct DrivenRectTransformTracker {
  struct Entry {
    const Object* driver;
    const RectTransform* rect;
    int properties;
  };
  void Add(const Object* driver, const RectTransform* rect, int properties) {
    if (rect) entries_.push_back({driver, rect, properties});
  }
  void Clear() { entries_.clear(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  // The sums saturate at the int range.
  int horizontal() const { return SaturatedSum(left, right); }
  int vertical() const { return SaturatedSum(top, bottom); }

 private:
  static int SaturatedSum(int a, int b) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
};
// A template's [left, right, top, bottom]; TemplateError unless all four are whole ints.
RectOffset ReadRectOffset(const nlohmann::json& j);

class LayoutGroup : public Component, public ILayoutElement {
 public:
  LayoutGroup() = default;
  LayoutGroup(const LayoutGroup& other);
  ~LayoutGroup() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  const RectOffset& padding() const { return padding_; }
  void set_padding(RectOffset p) { padding_ = p; SetDirty(); }
  TextAnchor childAlignment() const { return child_alignment_; }
  void set_childAlignment(TextAnchor a) { child_alignment_ = a; SetDirty(); }

  float minWidth() override { return total_min_[0]; }
  float preferredWidth() override { return total_preferred_[0]; }
  float flexibleWidth() override { return total_flexible_[0]; }
  float minHeight() override { return total_min_[1]; }
  float preferredHeight() override { return total_preferred_[1]; }
  float flexibleHeight() override { return total_flexible_[1]; }

  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
  void CalculateLayoutInputHorizontal() override;

  void SetDirty() { dirty_ = true; }
  bool dirty() const { return dirty_; }
  // The children that are placed, in sibling order.
  const std::vector<RectTransform*>& rectChildren() const { return rect_children_; }
  // Runs both passes now.
  void Rebuild();
  // True when the set of placed children changed since the last rebuild.
  bool ChildrenChanged() const;

 protected:
  void CollectChildren();
  RectTransform* Rect() const;
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  float GetAlignmentOnAxis(int axis) const;
  void SetLayoutInputForAxis(float min, float preferred, float flexible, int axis);
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos);

  RectOffset padding_;
  TextAnchor child_alignment_ = TextAnchor::UpperLeft;
  std::vector<RectTransform*> rect_children_;
  float total_min_[2] = {0, 0}, total_preferred_[2] = {0, 0}, total_flexible_[2] = {0, 0};
  DrivenRectTransformTracker m_Tracker;

 private:
  friend class LayoutRebuilder;
  bool dirty_ = true;
  int registry_index_ = -1;
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing() const { return spacing_; }
  void set_spacing(float s) { spacing_ = s; SetDirty(); }
  bool childForceExpandWidth() const { return force_expand_[0]; }
  void set_childForceExpandWidth(bool v) { force_expand_[0] = v; SetDirty(); }
  bool childForceExpandHeight() const { return force_expand_[1]; }
  void set_childForceExpandHeight(bool v) { force_expand_[1] = v; SetDirty(); }
  bool childControlWidth() const { return control_[0]; }
  void set_childControlWidth(bool v) { control_[0] = v; SetDirty(); }
  bool childControlHeight() const { return control_[1]; }
  void set_childControlHeight(bool v) { control_[1] = v; SetDirty(); }

 protected:
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);

 private:
  void GetChildSizes(RectTransform& child, int axis, float& min, float& preferred, float& flexible) const;
  float spacing_ = 0;
  bool force_expand_[2] = {true, true};
  bool control_[2] = {true, true};
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  Vector2 cellSize() const { return cell_size_; }
  void set_cellSize(Vector2 v) { cell_size_ = v; SetDirty(); }
  Vector2 spacing() const { return spacing_; }
  void set_spacing(Vector2 v) { spacing_ = v; SetDirty(); }
  Corner startCorner() const { return start_corner_; }
  void set_startCorner(Corner c) { start_corner_ = c; SetDirty(); }
  Axis startAxis() const { return start_axis_; }
  void set_startAxis(Axis a) { start_axis_ = a; SetDirty(); }
  Constraint constraint() const { return constraint_; }
  void set_constraint(Constraint c) { constraint_ = c; SetDirty(); }
  int constraintCount() const { return constraint_count_; }
  void set_constraintCount(int n) { constraint_count_ = n < 1 ? 1 : n; SetDirty(); }

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
  void SetLayoutVertical() override { SetCellsAlongAxis(1); }

 private:
  void SetCellsAlongAxis(int axis);
  Vector2 cell_size_{100, 100};
  Vector2 spacing_{0, 0};
  Corner start_corner_ = Corner::UpperLeft;
  Axis start_axis_ = Axis::Horizontal;
  Constraint constraint_ = Constraint::Flexible;
  int constraint_count_ = 2;
};

// Makes the canvas rebuild run the layout step (done when a group is first enabled).
void InstallLayoutStep();

class LayoutRebuilder {
 public:
  // Lays out the rectangle's subtree now: sizes bottom up, then positions top down.
  static void ForceRebuildLayoutImmediate(RectTransform& rect);
  static void MarkLayoutForRebuild(RectTransform& rect);
  // The canvas rebuild's layout step: rebuilds the topmost group above every dirty group.
  static void RunDirtyLayouts();
};

}  // namespace engine::ui
