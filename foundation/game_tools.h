#pragma once
// Static helpers shared by the game logic and the resource layer: text joining and formatting,
// path conversion, null and liveness tests, hierarchy searches and edits, rectangle-transform
// edges and anchor presets, distances and an in-place shuffle.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "foundation/composite_format.h"

class GameTools {
 public:
  GameTools() = delete;

  // ---- text ----

  // The text forms of the arguments, in order; null arguments add nothing.
  static std::string ConnectStr(Ovix::BoxedArgs args);
  static std::string ConnectStr(std::initializer_list<Ovix::Boxed> args) {
    return ConnectStr(Ovix::BoxedArgs(args.begin(), args.size()));
  }
  template <class... A>
    requires(sizeof...(A) > 0 && (Ovix::Boxable<A> && ...))
  static std::string ConnectStr(const A&... args) {
    std::string& sb = Builder();
    sb.clear();
    (AppendText(sb, args), ...);
    return sb;
  }

  // `format` with its placeholders ("{0}", "{1,-8}", "{2:F2}", "{{", "}}") replaced; on any
  // failure (malformed placeholder, missing argument, bad numeric format) `format` unchanged.
  static std::string FormatStr(std::string_view format, Ovix::BoxedArgs args);
  static std::string FormatStr(std::string_view format, std::initializer_list<Ovix::Boxed> args) {
    return FormatStr(format, Ovix::BoxedArgs(args.begin(), args.size()));
  }
  template <class... A>
    requires(Ovix::Boxable<A> && ...)
  static std::string FormatStr(std::string_view format, const A&... args) {
    const Ovix::Boxed boxed[sizeof...(A) + 1] = {Ovix::Boxed(args)...};
    return FormatStr(format, Ovix::BoxedArgs(boxed, sizeof...(A)));
  }
  // A null format gives null.
  template <class O>
    requires std::same_as<O, std::optional<std::string>>
  static std::optional<std::string> FormatStr(const O& format, Ovix::BoxedArgs args) {
    if (!format) return std::nullopt;
    return FormatStr(std::string_view(*format), args);
  }

  // Every backslash replaced by "/".
  static std::string ToSlashPath(std::string_view path);
  // `p_path` itself when it holds "://", else "file://" + `p_path`.
  static std::string ToFilePath(std::string_view p_path);

  // ---- null and liveness tests ----
  // Plain references (shared pointers, raw pointers, optionals) get the plain test: a destroyed
  // engine object held this way is not null. Engine handles get the engine's liveness test.

  template <class T>
  static bool IsNull(const std::shared_ptr<T>& p_obj) {
    return p_obj == nullptr;
  }
  template <class T>
  static bool IsNull(const T* p_obj) {
    return p_obj == nullptr;
  }
  template <class T>
  static bool IsNull(const std::optional<T>& p_obj) {
    return !p_obj.has_value();
  }
  template <class T>
  static bool IsNull(const engine::Ref<T>& p_obj) {
    return !p_obj.alive();
  }
  template <class T>
  static bool IsNotNull(const T& p_obj) {
    return !IsNull(p_obj);
  }
  template <class T>
  static bool IsEngineNull(const engine::Ref<T>& p_obj) {
    return !p_obj.alive();
  }
  template <class T>
  static bool IsNotEngineNull(const engine::Ref<T>& p_obj) {
    return p_obj.alive();
  }
  // A destroyed object becomes a true null.
  template <class T>
  static engine::Ref<T> CheckNull(const engine::Ref<T>& p_obj) {
    return p_obj.alive() ? p_obj : engine::Ref<T>();
  }

  // ---- hierarchy searches ----

  // Ancestor names from the highest reached down to the parent, joined by "/", stopping below
  // `root` when it is alive.
  static std::string GetParentPath(const engine::Ref<engine::Transform>& transform,
                                   const engine::Ref<engine::Transform>& root = {});
  // `trans` and its descendants active in the hierarchy, depth first, `trans` first.
  static engine::Ref<engine::Transform> FindByRootName(const engine::Ref<engine::Transform>& trans,
                                                       std::string_view name);
  static std::vector<engine::Ref<engine::Transform>> FindAllByRootName(const engine::Ref<engine::Transform>& trans,
                                                                       std::string_view name);

  // The T of the nearest ancestor of `trans`'s object that has one; `trans`'s own object is not
  // searched.
  template <class T>
  static engine::Ref<T> GetComponentInParents(const engine::Ref<engine::Component>& trans) {
    for (auto p = trans->transform()->parent(); p.alive(); p = p->parent()) {
      if (auto found = p->GetComponent<T>(); found.alive()) return found;
    }
    return {};
  }

  // Every alive T below `t` (not on `t` itself), inactive objects included, depth-first pre-order.
  template <class T>
  static std::vector<engine::Ref<T>> GetComponentsInChildrens(const engine::Ref<engine::SceneObject>& t) {
    std::vector<engine::Ref<T>> out;
    CollectInChildren<T>(*t, out);
    return out;
  }

  // The T on `obj`'s object, added when missing.
  template <class T>
  static engine::Ref<T> ForceGetComponent(const engine::Ref<engine::Component>& obj) {
    auto owner = obj->gameObject();
    if (auto found = owner->GetComponent<T>(); found.alive()) return found;
    return owner->AddComponent<T>();
  }

  // ---- hierarchy edits ----

  // Detaches and destroys every child of `t` (deferred while playing, at once when editing).
  static void DestroyChildren(const engine::Ref<engine::Transform>& t);

  // Parents `child` under `parent` keeping its local values, then zeroes its local position
  // and sets its local scale to one (rotation and anchored position reset on a re-parent).
  static void SetParentNormal(const engine::Ref<engine::SceneObject>& child, const engine::Ref<engine::Transform>& parent);
  static void SetParentNormal(const engine::Ref<engine::Transform>& child, const engine::Ref<engine::SceneObject>& parent);
  static void SetParentNormal(const engine::Ref<engine::SceneObject>& child,
                              const engine::Ref<engine::SceneObject>& parent);
  static void SetParentNormal(const engine::Ref<engine::Transform>& child, const engine::Ref<engine::Transform>& parent);

  // ---- rectangle-transform edges ----

  static float GetAnchoredPositionLeft(const engine::Ref<engine::RectTransform>& self);
  static float GetAnchoredPositionRight(const engine::Ref<engine::RectTransform>& self);
  static float GetAnchoredPositionBottom(const engine::Ref<engine::RectTransform>& self);
  static float GetAnchoredPositionTop(const engine::Ref<engine::RectTransform>& self);
  static engine::Rect GetAnchoredEdge(const engine::Ref<engine::RectTransform>& self);

  // ---- anchor presets ----
  // The rectangle-transform forms expect an alive object; the others do nothing for a
  // missing, destroyed or non-rectangle transform.

  static void SetLeftInternal(const engine::Ref<engine::RectTransform>& rect);
  static void SetLeft(const engine::Ref<engine::Transform>& trans);
  static void SetLeft(const engine::Ref<engine::SceneObject>& obj);
  static void SetLeft(const engine::Ref<engine::RectTransform>& rect);
  static void SetLeftTopInternal(const engine::Ref<engine::RectTransform>& rect);
  static void SetLeftTop(const engine::Ref<engine::Transform>& trans);
  static void SetLeftTop(const engine::Ref<engine::SceneObject>& obj);
  static void SetLeftTop(const engine::Ref<engine::RectTransform>& rect);
  static void SetTopInternal(const engine::Ref<engine::RectTransform>& rect);
  static void SetTop(const engine::Ref<engine::RectTransform>& rect);
  static void SetTop(const engine::Ref<engine::Transform>& trans);

  // ---- numbers and lists ----

  // Squared distance on the ground plane (x and z; y is ignored).
  static float GetDistanceSquare(engine::Vector3 p_v1, engine::Vector3 p_v2);
  static float GetDistanceSquare(engine::Vector2 p_v1, engine::Vector2 p_v2);

  // In-place shuffle: each element in turn is taken out and re-inserted at a random index in
  // [0, n - 1) of the shortened list (not uniform, as it always was).
  template <class T>
  static void RandomSort(std::vector<T>& list) {
    if (list.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
      throw std::length_error("RandomSort: list too long");
    const int n = static_cast<int>(list.size());
    for (int i = 0; i < n; ++i) {
      T item = std::move(list[static_cast<size_t>(i)]);
      list.erase(list.begin() + i);
      int r = engine::Random::Range(0, n - 1);
      list.insert(list.begin() + r, std::move(item));
    }
  }

  // Debug drawing hooks; they draw nothing.
  static void DrawRect(const engine::Rect& p_rect, std::optional<engine::Color> p_color = std::nullopt);
  static void DrawCircle(engine::Vector2 p_center, float p_radius, std::optional<engine::Color> p_color = std::nullopt);

  // Loads the game-logic assembly; the client shell defines it.
  static std::optional<std::vector<uint8_t>> LoadRuntimeDll(const std::string& p_file_path, bool p_sys);

 private:
  // One builder per thread, reused by ConnectStr and FormatStr.
  static std::string& Builder();

  static void AppendText(std::string& sb, const std::string& s) { sb += s; }
  static void AppendText(std::string& sb, std::string_view s) { sb += s; }
  static void AppendText(std::string& sb, const char* s) {
    if (s) sb += s;
  }
  static void AppendText(std::string& sb, const Ovix::Boxed& v) { v.AppendTo(sb); }
  template <class A>
    requires(!std::is_convertible_v<const A&, std::string_view> && !std::same_as<A, Ovix::Boxed>)
  static void AppendText(std::string& sb, const A& v) {
    Ovix::Boxed(v).AppendTo(sb);
  }

  template <class T>
  static void CollectInChildren(const engine::SceneObject& t, std::vector<engine::Ref<T>>& out) {
    const auto children = t.transformRef().children();
    for (const auto& child : children) {
      if (child->IsDestroyed()) continue;
      if (auto c = child->GetComponent<T>(); c.alive()) out.push_back(c);
      CollectInChildren<T>(*child, out);
    }
  }

  static void SetParentNormalInternal(const engine::Ref<engine::Transform>& child,
                                      const engine::Ref<engine::Transform>& parent);
};
