#pragma once
// Assets and packaged resources.
//
// Packaged resources live under the resources folder; `Resources::Load` takes a case-sensitive
// path without extension ("rundata/hotfix"). The file's suffix gives the asset type:
//   .prefab.json       Template (see templates.h)
//   .asset.json        DataAsset: {"type": "<registered record type>", "data": {...}}
//   .png               Texture2D (and a Sprite of the whole texture under the same path)
//   .spriteatlas.json  SpriteAtlas
//   anything else      TextAsset (raw bytes)
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {

class Asset : public Object {
 public:
  Asset() = default;
};

class TextAsset : public Asset {
 public:
  TextAsset() = default;
  explicit TextAsset(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<uint8_t> bytes_;
};

// Typed records read from JSON. Record types are registered once by name.
class DataAsset : public Asset {
 public:
  DataAsset(std::string type, nlohmann::json data, std::shared_ptr<void> record, std::type_index recordType)
      : type_(std::move(type)), data_(std::move(data)), record_(std::move(record)), record_type_(recordType) {}
  const std::string& type() const { return type_; }
  const nlohmann::json& json() const { return data_; }
  // The parsed record when it is a T, else null.
  template <class T>
  std::shared_ptr<T> record() const {
    if (record_type_ != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(record_);
  }

 private:
  std::string type_;
  nlohmann::json data_;
  std::shared_ptr<void> record_;
  std::type_index record_type_;
};

// True when the value nests no deeper than `limit` arrays or objects (walked without recursion:
// copying or comparing a value recurses once per level, so deep content is refused first).
bool DepthWithin(const nlohmann::json& j, int limit);

class DataAssetTypes {
 public:
  // How deep a data asset's "data" may nest.
  static constexpr int kMaxDepth = 256;
  using Parser = std::function<std::shared_ptr<void>(const nlohmann::json&)>;
  template <class T>
  static void Register(const std::string& type, std::function<std::shared_ptr<T>(const nlohmann::json&)> parse) {
    Table().insert_or_assign(type, Entry{[parse](const nlohmann::json& j) -> std::shared_ptr<void> { return parse(j); },
                                         std::type_index(typeid(T)), nullptr});
  }
  // A type whose asset is itself an A (a DataAsset subclass), made from the type name and data,
  // so that typed loads (`Resources::Load<A>`) find it.
  template <class A>
    requires std::is_base_of_v<DataAsset, A>
  static void RegisterAsset(const std::string& type, std::function<std::shared_ptr<A>(const std::string&, const nlohmann::json&)> make) {
    Table().insert_or_assign(type, Entry{nullptr, std::type_index(typeid(A)),
                                         [make](const std::string& t, const nlohmann::json& j) -> std::shared_ptr<DataAsset> { return make(t, j); }});
  }
  // Parses `{"type": ..., "data": ...}`; throws std::runtime_error on an unknown type, bad data
  // or data nested deeper than kMaxDepth.
  static std::shared_ptr<DataAsset> Parse(const nlohmann::json& doc);

 private:
  struct Entry {
    Parser parse;
    std::type_index type;
    std::function<std::shared_ptr<DataAsset>(const std::string&, const nlohmann::json&)> makeAsset;
  };
  static std::map<std::string, Entry>& Table();
};

class Texture2D : public Asset {
 public:
  Texture2D(int width, int height, std::vector<uint8_t> rgba) : width_(width), height_(height), rgba_(std::move(rgba)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  // Decodes PNG bytes to 8-bit RGBA; null on a bad image, on one larger than the engine's
  // `maxTexturePixels` (checked before any pixel memory is taken) and on one whose data ends
  // early (found before a full-size buffer is made).
  static std::shared_ptr<Texture2D> DecodePng(const std::vector<uint8_t>& png);
  static std::shared_ptr<Texture2D> DecodePng(const std::vector<uint8_t>& png, uint64_t maxPixels);

 private:
  int width_, height_;
  std::vector<uint8_t> rgba_;
};

class Sprite : public Asset {
 public:
  Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f}) : texture_(std::move(texture)), rect_(rect), pivot_(pivot) {}
  // A sprite over part of a texture, kept by the engine until it is destroyed; `pivot` is
  // relative to the rectangle (0.5, 0.5 is its centre).
  static Ref<Sprite> Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot);
  const Ref<Texture2D>& texture() const { return texture_; }
  Rect rect() const { return rect_; }
  Vector2 pivot() const { return pivot_; }

 private:
  Ref<Texture2D> texture_;
  Rect rect_;
  Vector2 pivot_{0.5f, 0.5f};
};

// Named sprites packed on one texture.
class SpriteAtlas : public Asset {
 public:
  explicit SpriteAtlas(std::map<std::string, std::shared_ptr<Sprite>> sprites) : sprites_(std::move(sprites)) {}
  // A sprite by name (without "(Clone)"), or null.
  Ref<Sprite> GetSprite(const std::string& name) const;
  int spriteCount() const { return static_cast<int>(sprites_.size()); }
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::shared_ptr<Sprite>> sprites_;
};

// Marks an asset as being read for the life of the mark, across packaged resources and bundles.
// Reading an asset that is already being read (a reference back into it, at any depth) is a load
// error: that read gets `cycle()`, one warning names the chain, and every read in the loop gets
// `failed()` and must return null.
class AssetReadMark {
 public:
  // `owner` and `name` identify the asset; `label` names it in the warning.
  AssetReadMark(const void* owner, const std::string& name, const std::string& label);
  ~AssetReadMark();
  AssetReadMark(const AssetReadMark&) = delete;
  AssetReadMark& operator=(const AssetReadMark&) = delete;

  // This read re-enters one in progress: return null at once, caching nothing.
  bool cycle() const { return cycle_; }
  // A reference made while this read was in progress led back into it: drop what was read.
  bool failed() const;

 private:
  bool cycle_ = false;
  size_t index_ = 0;
};

class Resources {
 public:
  // The first asset at the path, any type; null (and no log line) when there is none.
  static Ref<Asset> Load(const std::string& path);
  template <class T>
  static Ref<T> Load(const std::string& path) {
    return LoadTyped(path, [](const Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; }).template As<T>();
  }
  // Forgets cached resources that were destroyed.
  static void UnloadUnusedAssets();
  // Reads an asset from a file by its suffix (used by the packer and by bundles too).
  static std::vector<std::shared_ptr<Asset>> ReadAssetFile(const std::string& fileName, const std::vector<uint8_t>& bytes);
  // The first asset at the path that `accept` takes, or null.
  static Ref<Asset> LoadTyped(const std::string& path, const std::function<bool(const Asset&)>& accept);
};

}  // namespace engine
