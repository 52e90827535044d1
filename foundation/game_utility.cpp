/*
 * Finds a child anywhere below an object, attaches a child under a new parent and sets a layer on
 * a whole subtree; the search and the layer change both recurse over the children.
 */
#include "foundation/game_utility.h"

#include "engine/math.h"

using engine::Ref;
using engine::SceneObject;
using engine::Transform;

Ref<Transform> GameUtility::FindDeepChild(const Ref<SceneObject>& _target, std::string_view _childName) {
  auto trans = _target->transform();
  // The whole level is checked before any descent, so a direct child E wins over B/C/E.
  if (auto found = trans->Find(_childName); found.alive()) return found;
  const auto children = trans->children();
  for (const auto& child : children) {
    if (child->IsDestroyed()) continue;
    if (auto found = FindDeepChild(Ref<SceneObject>(child), _childName); found.alive()) return found;
  }
  return {};
}

void GameUtility::AddChildToTarget(const Ref<Transform>& target, const Ref<Transform>& child) {
  // Reparenting comes first, because local values are relative to the parent.
  child->SetParent(target);
  child->SetLocalScale(engine::Vector3::one());
  child->SetLocalPosition(engine::Vector3::zero());
  child->SetLocalEulerAngles(engine::Vector3::zero());
  ChangeChildLayer(child, target->gameObject()->layer());
}

void GameUtility::ChangeChildLayer(const Ref<Transform>& t, int layer) {
  auto obj = t->gameObject();
  obj->set_layer(layer);
  const auto children = t->children();
  for (const auto& child : children) {
    child->set_layer(layer);
    ChangeChildLayer(child->transform(), layer);
  }
}

void GameUtility::ChangeChildLayer(const Ref<SceneObject>& o, int layer) { ChangeChildLayer(o->transform(), layer); }
