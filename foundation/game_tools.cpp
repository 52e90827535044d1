/*
 * Implements the non-template helpers. Text functions assemble their result in one per-thread
 * string and return a copy. Name searches share a depth-first walk that a visitor can stop, while
 * re-parenting and anchor presets each funnel their overloads into one internal routine. Edge
 * functions compute from a rectangle's anchored position, size, pivot and local scale. Most
 * functions dereference their handles directly, so callers must pass live ones unless a function
 * tests for liveness itself.
 */
#include "foundation/game_tools.h"

#include <algorithm>
#include <exception>

using engine::Ref;
using engine::RectTransform;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

// The reference stays valid for the life of the thread, but its content lasts only until the next
// user clears it. Code that runs between clear and return must not call back into ConnectStr or
// FormatStr.
std::string& GameTools::Builder() {
  thread_local std::string builder;
  return builder;
}

std::string GameTools::ConnectStr(Ovix::BoxedArgs args) {
  std::string& sb = Builder();
  sb.clear();
  for (const auto& a : args) a.AppendTo(sb);
  // The builder is a reference, so this returns a copy and later calls cannot alter it.
  return sb;
}

std::string GameTools::FormatStr(std::string_view format, Ovix::BoxedArgs args) {
  std::string& sb = Builder();
  sb.clear();
  try {
    Ovix::AppendComposite(sb, format, args);
  } catch (const std::exception&) {
    // Anything appended before the failure stays in the builder and is dropped by the next clear.
    return std::string(format);
  }
  return sb;
}

std::string GameTools::ToSlashPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string GameTools::ToFilePath(std::string_view p_path) {
  if (p_path.find("://") != std::string_view::npos) return std::string(p_path);
  std::string out;
  out.reserve(7 + p_path.size());
  out += "file://";
  out += p_path;
  return out;
}

// ---- hierarchy searches ----

std::string GameTools::GetParentPath(const Ref<Transform>& transform, const Ref<Transform>& root) {
  // A dead or unset root disables the stop, and the walk then runs to the topmost ancestor.
  const bool stopAtRoot = root.alive();
  std::vector<std::string> names;
  for (auto p = transform->parent(); p.alive() && !(stopAtRoot && p == root); p = p->parent())
    names.push_back(p->gameObject()->name());
  std::string path;
  // Names were gathered from the parent upwards, so they are joined in reverse. For D under A/B/C
  // the result is "A/B/C", or "B/C" when root is A; without ancestors it is empty.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path += '/';
    path += *it;
  }
  return path;
}

namespace {

// Depth first over objects active in the hierarchy; `visit` returns true to stop.
template <class F>
bool WalkActive(const SceneObject& obj, F& visit) {
  // Testing activeSelf is enough because WalkFrom has checked the ancestors and each parent was
  // tested on the way down. An inactive object hides its whole subtree.
  if (obj.IsDestroyed() || !obj.activeSelf()) return false;
  if (visit(obj)) return true;
  const auto children = obj.transformRef().children();
  for (const auto& child : children)
    if (WalkActive(*child, visit)) return true;
  return false;
}

template <class F>
void WalkFrom(const Ref<Transform>& trans, F& visit) {
  auto obj = trans->gameObject();
  auto pinned = obj.Get();
  // This looks at the ancestors too: a start object that is itself active but sits under an
  // inactive parent gives no visits.
  if (!pinned || !pinned->activeInHierarchy()) return;
  WalkActive(*pinned, visit);
}

}  // namespace

// Returning true on a match ends the walk, so the first match in depth-first order wins; with no
// match the handle stays empty.
Ref<Transform> GameTools::FindByRootName(const Ref<Transform>& trans, std::string_view name) {
  Ref<Transform> found;
  auto visit = [&](const SceneObject& o) {
    if (o.name() != name) return false;
    found = o.transform();
    return true;
  };
  WalkFrom(trans, visit);
  return found;
}

std::vector<Ref<Transform>> GameTools::FindAllByRootName(const Ref<Transform>& trans, std::string_view name) {
  std::vector<Ref<Transform>> found;
  auto visit = [&](const SceneObject& o) {
    if (o.name() == name) found.push_back(o.transform());
    // Never stops the walk, so matches nested below other matches are collected too.
    return false;
  };
  WalkFrom(trans, visit);
  return found;
}

// ---- hierarchy edits ----

void GameTools::DestroyChildren(const Ref<Transform>& t) {
  const bool playing = engine::Application::isPlaying();
  // Each pass removes the first child, so the count is read again and index 0 is always the next
  // one.
  while (t->childCount() > 0) {
    auto child = t->GetChild(0);
    auto obj = child->gameObject();
    if (playing) {
      // Destroy is deferred, so the child has to leave the parent first; otherwise the count would
      // not fall and the loop would keep meeting the same child.
      child->SetParent(nullptr);
      // A child that could not be detached goes at once, so the loop always ends.
      if (child->parent() == t) engine::DestroyImmediate(obj);
      else engine::Destroy(obj);
    } else {
      engine::DestroyImmediate(obj);
    }
  }
}

void GameTools::SetParentNormalInternal(const Ref<Transform>& child, const Ref<Transform>& parent) {
  auto current = child->parent();
  // The engine's equality: two dead or unset handles are equal.
  const bool same = (!current.alive() && !parent.alive()) || current == parent;
  if (!same) {
    child->SetParent(parent, false);
    child->SetLocalEulerAngles(Vector3::zero());
    if (auto rect = child.As<RectTransform>(); rect.alive()) rect->SetAnchoredPosition(Vector2(0, 0));
  }
  // Runs even when the parent is unchanged. A rotation set after the first call therefore survives
  // a repeat call with the same parent, but a changed position or scale does not.
  child->SetLocalPosition(Vector3::zero());
  child->SetLocalScale(Vector3::one());
}

void GameTools::SetParentNormal(const Ref<SceneObject>& child, const Ref<Transform>& parent) {
  SetParentNormalInternal(child->transform(), parent);
}

// The parent object is dereferenced for its transform, so it must be live; the overloads taking a
// parent Transform also accept an empty handle.
void GameTools::SetParentNormal(const Ref<Transform>& child, const Ref<SceneObject>& parent) {
  SetParentNormalInternal(child, parent->transform());
}

void GameTools::SetParentNormal(const Ref<SceneObject>& child, const Ref<SceneObject>& parent) {
  SetParentNormalInternal(child->transform(), parent->transform());
}

void GameTools::SetParentNormal(const Ref<Transform>& child, const Ref<Transform>& parent) {
  SetParentNormalInternal(child, parent);
}

// ---- rectangle-transform edges ----

float GameTools::GetAnchoredPositionLeft(const Ref<RectTransform>& self) {
  // The pivot sits at the anchored position, and the left edge lies the scaled pivot share of the
  // width before it. With x 100, width 200, pivot 0.25 and scale 2, left is 100 - 200 * 0.25 * 2 =
  // 0.
  Vector2 p = self->anchoredPosition(), s = self->sizeDelta(), v = self->pivot();
  Vector3 k = self->localScale();
  return p.x - s.x * v.x * k.x;
}

float GameTools::GetAnchoredPositionRight(const Ref<RectTransform>& self) {
  Vector2 p = self->anchoredPosition(), s = self->sizeDelta(), v = self->pivot();
  Vector3 k = self->localScale();
  // The remaining share lies on the other side: with the same numbers, 100 + 2 * (200 * 0.75) =
  // 400.
  return p.x + k.x * (s.x * (1 - v.x));
}

float GameTools::GetAnchoredPositionBottom(const Ref<RectTransform>& self) {
  Vector2 p = self->anchoredPosition(), s = self->sizeDelta(), v = self->pivot();
  Vector3 k = self->localScale();
  return p.y - s.y * v.y * k.y;
}

float GameTools::GetAnchoredPositionTop(const Ref<RectTransform>& self) {
  Vector2 p = self->anchoredPosition(), s = self->sizeDelta(), v = self->pivot();
  Vector3 k = self->localScale();
  return p.y + k.y * (s.y * (1 - v.y));
}

// Width and height are differences of edges, so they include the local scale. A negative scale
// swaps the edges and makes the matching extent negative.
engine::Rect GameTools::GetAnchoredEdge(const Ref<RectTransform>& self) {
  float left = GetAnchoredPositionLeft(self);
  float right = GetAnchoredPositionRight(self);
  float bottom = GetAnchoredPositionBottom(self);
  float top = GetAnchoredPositionTop(self);
  return {left, bottom, right - left, top - bottom};
}

// ---- anchor presets ----

namespace {

// Both anchors get the same point, so the rectangle is tied to one spot of its parent rather than
// stretched between two. Anchored position and size are not written here.
void SetPreset(const Ref<RectTransform>& rect, Vector2 anchor, Vector2 pivot) {
  rect->SetAnchorMin(anchor);
  rect->SetAnchorMax(anchor);
  rect->SetPivot(pivot);
}

// Turns every unusable case, including a live transform that is not a rectangle, into a true null,
// so callers need only IsNull.
Ref<RectTransform> AliveRect(const Ref<Transform>& trans) {
  if (!trans.alive()) return {};
  auto rect = trans.As<RectTransform>();
  return rect.alive() ? rect : Ref<RectTransform>();
}

Ref<RectTransform> AliveRect(const Ref<SceneObject>& obj) {
  if (!obj.alive()) return {};
  return AliveRect(obj->transform());
}

// Here y grows upwards, so (0, 1) is the top left corner. SetLeft and SetLeftTop share that anchor
// and differ only in the pivot: middle of the left edge against the top left corner.
constexpr Vector2 kLeftAnchor{0, 1}, kLeftPivot{0, 0.5f};
constexpr Vector2 kLeftTopAnchor{0, 1}, kLeftTopPivot{0, 1};
constexpr Vector2 kTopAnchor{0.5f, 1}, kTopPivot{0.5f, 1};

}  // namespace

void GameTools::SetLeftInternal(const Ref<RectTransform>& rect) { SetPreset(rect, kLeftAnchor, kLeftPivot); }

void GameTools::SetLeft(const Ref<Transform>& trans) {
  if (auto rect = AliveRect(trans); !rect.IsNull()) SetLeftInternal(rect);
}

void GameTools::SetLeft(const Ref<SceneObject>& obj) {
  if (auto rect = AliveRect(obj); !rect.IsNull()) SetLeftInternal(rect);
}

void GameTools::SetLeft(const Ref<RectTransform>& rect) { SetLeftInternal(rect); }

void GameTools::SetLeftTopInternal(const Ref<RectTransform>& rect) { SetPreset(rect, kLeftTopAnchor, kLeftTopPivot); }

void GameTools::SetLeftTop(const Ref<Transform>& trans) {
  if (auto rect = AliveRect(trans); !rect.IsNull()) SetLeftTopInternal(rect);
}

void GameTools::SetLeftTop(const Ref<SceneObject>& obj) {
  if (auto rect = AliveRect(obj); !rect.IsNull()) SetLeftTopInternal(rect);
}

void GameTools::SetLeftTop(const Ref<RectTransform>& rect) { SetLeftTopInternal(rect); }

void GameTools::SetTopInternal(const Ref<RectTransform>& rect) { SetPreset(rect, kTopAnchor, kTopPivot); }

// This rectangle form tests liveness itself, while those of SetLeft and SetLeftTop pass the handle
// straight on.
void GameTools::SetTop(const Ref<RectTransform>& rect) {
  if (rect.alive()) SetTopInternal(rect);
}

void GameTools::SetTop(const Ref<Transform>& trans) {
  if (auto rect = AliveRect(trans); !rect.IsNull()) SetTopInternal(rect);
}

// ---- numbers ----

float GameTools::GetDistanceSquare(Vector3 p_v1, Vector3 p_v2) {
  // Points (3, 10, 4) and (0, 0, 0) give 9 + 16 = 25, so compare the result with a squared range.
  float dx = p_v1.x - p_v2.x, dz = p_v1.z - p_v2.z;
  return dx * dx + dz * dz;
}

float GameTools::GetDistanceSquare(Vector2 p_v1, Vector2 p_v2) {
  float dx = p_v1.x - p_v2.x, dy = p_v1.y - p_v2.y;
  return dx * dx + dy * dy;
}

void GameTools::DrawRect(const engine::Rect& p_rect, std::optional<engine::Color> p_color) {
  (void)p_rect;
  (void)p_color;
}

void GameTools::DrawCircle(Vector2 p_center, float p_radius, std::optional<engine::Color> p_color) {
  (void)p_center;
  (void)p_radius;
  (void)p_color;
}
