#pragma once
// A sprite atlas asset: a list of sprites with an index by lower-case name, built on first use.
//
// Stored as a data asset of type "Ovix.OvixSpriteAtlas":
//   {"type": "Ovix.OvixSpriteAtlas",
//    "data": {"tag": "ui", "sprites": [{"asset": "Atlas/common/Icon"},
//                                       {"atlas": "Atlas/packed", "sprite": "Star"}, null]}}
// An entry is a sprite resource (a PNG gives a sprite of the whole image), a named sprite of an
// engine sprite atlas, or null (an empty entry). Entries are loaded through the resource manager.
#include <map>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/object.h"

namespace Ovix {

class OvixSpriteAtlas : public engine::DataAsset {
 public:
  static constexpr const char* kTypeName = "Ovix.OvixSpriteAtlas";

  // An empty atlas made in code.
  OvixSpriteAtlas();
  // Reads the stored form; throws std::runtime_error on a malformed entry.
  OvixSpriteAtlas(const std::string& type, const nlohmann::json& data);

  // Registers the stored type with the data-asset registry (idempotent).
  static void RegisterType();

  // Builds the name index when it is empty.
  void Initialize();
  // The sprite whose lower-cased name equals the lower-cased `spriteName`, or null.
  engine::Ref<engine::Sprite> GetSprite(const std::string& spriteName);

  std::string tag;
  std::vector<engine::Ref<engine::Sprite>> sprites;

 private:
  std::map<std::string, int> nameToIndex;
};

// ASCII lower case, as asset names are written.
std::string ToLowerAscii(std::string s);

}  // namespace Ovix
