#pragma once
// Deep child search, attaching a child under a target, and layer propagation.
#include <string_view>

#include "engine/object.h"
#include "engine/scene.h"

class GameUtility {
 public:
  GameUtility() = delete;

  // Depth first: at each level the engine's name (or "a/b" path) lookup comes before any descent.
  static engine::Ref<engine::Transform> FindDeepChild(const engine::Ref<engine::SceneObject>& _target,
                                                      std::string_view _childName);
  template <class T>
  static engine::Ref<T> FindDeepChild(const engine::Ref<engine::SceneObject>& _target, std::string_view _childName) {
    auto found = FindDeepChild(_target, _childName);
    if (!found.alive()) return {};
    return found->GetComponent<T>();
  }

  // `child` goes under `target` with identity local values and takes `target`'s layer.
  static void AddChildToTarget(const engine::Ref<engine::Transform>& target, const engine::Ref<engine::Transform>& child);

  // Sets `layer` on the object and its whole subtree.
  static void ChangeChildLayer(const engine::Ref<engine::Transform>& t, int layer);
  static void ChangeChildLayer(const engine::Ref<engine::SceneObject>& o, int layer);
};
