/*
 * Turns stored JSON into a list of sprites and finds them by name without regard to ASCII case.
 * RegisterType gives the asset registry a factory that runs the JSON constructor, which loads the
 * entries in order through the resource manager. GetSprite calls Initialize itself, which fills
 * nameToIndex from the list; later changes to the list are not picked up while the index holds
 * anything.
 */
#include "shell/resources/ovix_sprite_atlas.h"

#include <limits>
#include <stdexcept>

#include "engine/log.h"
#include "shell/resources/resource_manager.h"

namespace Ovix {

std::string ToLowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

OvixSpriteAtlas::OvixSpriteAtlas() : engine::DataAsset(kTypeName, nlohmann::json::object(), nullptr, typeid(OvixSpriteAtlas)) {}

OvixSpriteAtlas::OvixSpriteAtlas(const std::string& type, const nlohmann::json& data)
    : engine::DataAsset(type, data, nullptr, typeid(OvixSpriteAtlas)) {
  if (!data.is_object()) throw std::runtime_error("atlas data must be an object");
  tag = data.value("tag", std::string());
  if (!data.contains("sprites")) return;
  const auto& list = data.at("sprites");
  if (!list.is_array()) throw std::runtime_error("atlas sprites must be a list");
  // Positions are kept as int in nameToIndex, so a longer list could not be indexed.
  if (list.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw std::runtime_error("atlas too large");
  for (const auto& e : list) {
    if (e.is_null()) {
      // An empty entry still takes a place, so later sprites keep their position in the stored
      // list.
      sprites.emplace_back();
    } else if (e.is_object() && e.contains("asset") && e.at("asset").is_string()) {
      sprites.push_back(ResourceManager::Load<engine::Sprite>(e.at("asset").get<std::string>()));
    } else if (e.is_object() && e.contains("atlas") && e.at("atlas").is_string() && e.contains("sprite") &&
               e.at("sprite").is_string()) {
      auto packed = ResourceManager::Load<engine::SpriteAtlas>(e.at("atlas").get<std::string>());
      sprites.push_back(packed ? packed->GetSprite(e.at("sprite").get<std::string>()) : engine::Ref<engine::Sprite>());
    } else {
      throw std::runtime_error("atlas sprite entry must be null, {\"asset\": path} or {\"atlas\": path, \"sprite\": name}");
    }
  }
}

void OvixSpriteAtlas::RegisterType() {
  engine::DataAssetTypes::RegisterAsset<OvixSpriteAtlas>(
      kTypeName, [](const std::string& type, const nlohmann::json& data) { return std::make_shared<OvixSpriteAtlas>(type, data); });
}

void OvixSpriteAtlas::Initialize() {
  // An index that stayed empty, as when no sprite is alive, is built again on the next call.
  if (!nameToIndex.empty()) return;
  for (size_t i = 0; i < sprites.size(); ++i) {
    const auto& sprite = sprites[i];
    if (!sprite.alive()) {
      engine::Log::Error("OvixSpriteAtlas sprite null:" + name() + "|" + std::to_string(i));
      continue;
    }
    std::string key = ToLowerAscii(sprite->name());
    // The first of two equal names wins: with Icon at 0 and icon at 1, the key icon stays at 0.
    if (nameToIndex.count(key)) {
      engine::Log::Error("OvixSpriteAtlas nameToIndex ContainsKey:" + name() + "-" + sprite->name());
      continue;
    }
    nameToIndex.emplace(std::move(key), static_cast<int>(i));
  }
}

engine::Ref<engine::Sprite> OvixSpriteAtlas::GetSprite(const std::string& spriteName) {
  Initialize();
  auto it = nameToIndex.find(ToLowerAscii(spriteName));
  // The list is public and may have shrunk since the index was built.
  if (it == nameToIndex.end() || static_cast<size_t>(it->second) >= sprites.size()) return {};
  return sprites[static_cast<size_t>(it->second)];
}

}  // namespace Ovix
