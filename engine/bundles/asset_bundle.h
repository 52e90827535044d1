#pragma once
// Asset bundles in the project's own container:
//
//   "OVXB", u32 version (1), u32 asset count, then per asset in order:
//   u32 name length, name (UTF-8), u32 tag length, tag, u64 data length, data.
//   All integers little-endian.
//
// Tags: "text" (TextAsset), "data" (DataAsset JSON), "template" (Template JSON), "texture"
// (PNG; a Sprite of the whole image comes with it), "atlas" (SpriteAtlas JSON whose "texture"
// names a texture asset of the same bundle), "manifest" (AssetBundleManifest JSON).
// Parsing is bounded: a truncated, oversized or corrupt bundle is a failed load.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/object.h"

namespace engine {

// All bundle names and each bundle's dependencies, direct or not.
class AssetBundleManifest : public Asset {
 public:
  AssetBundleManifest(std::vector<std::string> bundles, std::map<std::string, std::vector<std::string>> deps)
      : bundles_(std::move(bundles)), deps_(std::move(deps)) {}
  const std::vector<std::string>& GetAllAssetBundles() const { return bundles_; }
  // Empty when the bundle has none or is unknown.
  std::vector<std::string> GetAllDependencies(const std::string& bundle) const;

 private:
  std::vector<std::string> bundles_;
  std::map<std::string, std::vector<std::string>> deps_;
};

class AssetBundle : public Object {
 public:
  struct Entry {
    std::string name;
    std::string tag;
    std::vector<uint8_t> data;
  };

  static constexpr uint32_t kVersion = 1;

  // Null on a bad container (the reason goes to the log as a warning).
  static Ref<AssetBundle> LoadFromMemory(const std::vector<uint8_t>& bytes);
  static Ref<AssetBundle> LoadFromMemory(std::vector<uint8_t>&& bytes);
  static Ref<AssetBundle> LoadFromFile(const std::string& path);
  // Encodes a bundle; used by the packer and by tests.
  static std::vector<uint8_t> Encode(const std::vector<Entry>& entries);
  // Decodes without registering a bundle; nullopt on a bad container.
  static std::optional<std::vector<Entry>> Decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
  // The same, keeping the last asset's bytes in `bytes` rather than copying them.
  static std::optional<std::vector<Entry>> Decode(std::vector<uint8_t>&& bytes, std::string* error = nullptr);

  // Asset names in the bundle's order.
  std::vector<std::string> GetAllAssetNames() const;
  // The named asset (or one of its sub-assets, such as a texture's sprite) when it is a T, the
  // same object on every read; null otherwise.
  template <class T>
  Ref<T> LoadAsset(const std::string& name) {
    return LoadAssetObject(name, [](const Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; }).template As<T>();
  }
  Ref<Asset> LoadAssetObject(const std::string& name, const std::function<bool(const Asset&)>& accept = nullptr);
  // Unloads the bundle; with `unloadAllLoadedObjects` the assets read from it are destroyed too,
  // otherwise they live on.
  void Unload(bool unloadAllLoadedObjects);

  explicit AssetBundle(std::vector<Entry> entries);

 private:
  static std::optional<std::vector<Entry>> DecodeFrom(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* owned, std::string* error);
  std::vector<Entry> entries_;
  std::map<std::string, std::vector<std::shared_ptr<Asset>>> loaded_;
};

// An asynchronous bundle load: it completes on a later frame, or at once when its result is
// asked for.
class AssetBundleCreateRequest {
 public:
  explicit AssetBundleCreateRequest(std::string url) : url_(std::move(url)) {}
  bool isDone() const { return done_; }
  // Completes the load now when it is still pending.
  Ref<AssetBundle> assetBundle();
  const std::string& url() const { return url_; }

  // Starts a load of a "file://" address or a plain path.
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& url);

 private:
  friend class BundleLoads;
  void Complete();
  std::string url_;
  bool done_ = false;
  Ref<AssetBundle> bundle_;
};

// Reads a whole "file://" address (or a plain path) blocking; nullopt when it cannot.
std::optional<std::vector<uint8_t>> ReadUrlBlocking(const std::string& url);

}  // namespace engine
