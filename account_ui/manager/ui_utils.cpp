/*
 * Wraps template creation, descendant search and file access so that ordinary failures come back
 * as null or an empty optional. Instantiate and ReadBytes catch standard exceptions and log them,
 * which lets callers test the result and nothing more. The functions keep no state between calls.
 */
#include "account_ui/manager/ui_utils.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui/graphic.h"
#include "shell/resources/resource_manager.h"

namespace com::zarn::sdk {

engine::Ref<engine::SceneObject> UIUtils::Instantiate(const std::string& p_path, const engine::Ref<engine::Transform>& p_parent) {
  const std::string line = "ZarnSDK.GUI.UIUtils.Init Instantiate: path = " + p_path;
  auto templ = ResourceManager::Load<engine::Template>(p_path);
  auto t = templ.Get();
  // A reference can still yield an asset that has been destroyed, so both cases count as missing.
  if (!t || t->IsDestroyed()) {
    engine::Log::Error(line);
    return {};
  }
  // Bad data inside a template surfaces as an exception while it is being built; it ends here as
  // an error line with the reason.
  try {
    return t->Instantiate(p_parent);
  } catch (const std::exception& e) {
    engine::Log::Error(line + " (" + e.what() + ")");
    return {};
  }
}

void UIUtils::SetGraphAlpha(const engine::Ref<engine::Transform>& p_transform, float p_alpha) {
  auto t = p_transform.Get();
  if (!t || !t->owner()) return;
  auto g = t->owner()->GetComponent<engine::ui::Graphic>();
  if (auto p = g.Get()) {
    engine::Color c = p->color();
    c.a = p_alpha;
    p->set_color(c);
  }
}

namespace {
// Tests a child before descending into it and finishes its subtree before the next sibling. A
// destroyed child is passed over together with everything below it.
engine::Transform* FindPreOrder(const engine::Transform& t, const std::string& name) {
  for (const auto& child : t.children()) {
    if (child->IsDestroyed()) continue;
    if (child->name() == name) return &child->transformRef();
    if (auto* found = FindPreOrder(child->transformRef(), name)) return found;
  }
  return nullptr;
}
}  // namespace

engine::Ref<engine::Transform> UIUtils::GetChild(const engine::Ref<engine::Transform>& p_transform, const std::string& p_name) {
  auto t = p_transform.Get();
  if (!t) return {};
  auto* found = FindPreOrder(*t, p_name);
  return found ? engine::Ref<engine::Transform>(found) : engine::Ref<engine::Transform>();
}

std::string UIUtils::ToSlashPath(std::string p_path) {
  for (char& c : p_path)
    if (c == '\\') c = '/';
  return p_path;
}

std::string UIUtils::GetPersistentPath(const std::string& p_file_name) {
  std::filesystem::path p = engine::Application::persistentDataPath();
  // Appending an empty path would leave a separator at the end, so the bare folder is kept apart.
  if (!p_file_name.empty()) p /= p_file_name;
  return ToSlashPath(p.string());
}

std::optional<std::vector<uint8_t>> UIUtils::ReadBytes(const std::string& p_file) {
  if (p_file.empty()) return std::nullopt;
  std::error_code ec;
  // The error_code form does not throw, so a path that cannot be examined counts as missing,
  // without a warning.
  if (!std::filesystem::exists(p_file, ec)) return std::nullopt;
  try {
    // Files carry no attribute flags here to reset; the read itself reports what fails.
    if (std::filesystem::is_directory(p_file)) throw std::runtime_error("Is a directory");
    // Binary mode keeps line-end bytes unchanged on platforms that translate them.
    std::ifstream in(p_file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the file");
    // The extra parentheses stop the line from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("read error");
    return bytes;
  } catch (const std::exception& e) {
    engine::Log::Warning("ZarnSDK.GUI.ReadBytes failed! path = " + p_file + " with err = " + e.what() + ".");
    return std::nullopt;
  }
}

}  // namespace com::zarn::sdk
