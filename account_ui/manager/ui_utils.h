#pragma once
// Template, descendant and file operations of the account interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene.h"

namespace com::zarn::sdk {

class UIUtils {
 public:
  static constexpr const char* PREFAB_ROOT = "Prefabs/";

  // Loads the template at the path through the resource manager and instantiates it under the
  // parent (the scene root when null). A missing template, or one that fails to build, gives the
  // error line "ZarnSDK.GUI.UIUtils.Init Instantiate: path = " + path and null.
  static engine::Ref<engine::SceneObject> Instantiate(const std::string& p_path, const engine::Ref<engine::Transform>& p_parent);
  static std::string GetPrefabPath(const std::string& p_name) { return PREFAB_ROOT + p_name; }
  // The graphic on that object itself takes the alpha (keeping its colour).
  static void SetGraphAlpha(const engine::Ref<engine::Transform>& p_transform, float p_alpha);
  // The first descendant with that exact name, pre-order (a child before its own children); the
  // object itself is not tested.
  static engine::Ref<engine::Transform> GetChild(const engine::Ref<engine::Transform>& p_transform, const std::string& p_name);
  // The first T on the object or below (inactive included, the object first); with a name, the
  // first whose object bears it.
  template <class T>
  static engine::Ref<T> GetComponent(const engine::Ref<engine::Transform>& p_transform, const std::string& p_name) {
    auto t = p_transform.Get();
    if (!t || !t->owner()) return {};
    for (const auto& c : t->owner()->template GetComponentsInChildren<T>(true)) {
      if (p_name.empty()) return c;
      if (auto p = c.Get(); p && p->name() == p_name) return c;
    }
    return {};
  }
  static std::string ToSlashPath(std::string p_path);
  static std::string GetPersistentPath(const std::string& p_file_name);
  static std::string GetPersistentFilePath(const std::string& p_file_name) { return "file://" + GetPersistentPath(p_file_name); }
  // Null for an empty path or a missing file; a failed read gives a warning line and null.
  static std::optional<std::vector<uint8_t>> ReadBytes(const std::string& p_file);
};

}  // namespace com::zarn::sdk
