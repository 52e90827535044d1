#pragma once
// The one entry for loading content by path: asset bundles first (through the resource
// locator), the packaged resources second; bundle release, the memory sweep and the sprite
// atlas cache.
//
// The resource locator serves the bundle side; tests may plug in another source (or none) with
// `RegisterLocator`. The scene object pools load their templates through `Load` (installed at
// start) and are emptied by `ClearPool`.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "shell/resources/ovix_sprite_atlas.h"

// What the resource manager needs of the resource locator (the bundle side).
class IResourceSource {
 public:
  using AssetFilter = std::function<bool(const engine::Asset&)>;
  using OnLoad = std::function<void(engine::Ref<engine::Asset>)>;

  virtual ~IResourceSource() = default;
  // Blocking read through the bundle cache; null when the bundles do not have it.
  virtual engine::Ref<engine::Asset> ReadAsset(const std::string& path, const AssetFilter& accept) = 0;
  // Read over frames; calls `onload` with the asset (or null) when done. The caller runs it.
  // Arguments are taken by value: they live in the routine.
  virtual engine::Routine LoadAsset(std::string path, AssetFilter accept, OnLoad onload) = 0;
  virtual void UnloadAsset(const std::string& path, bool unloadInstances) = 0;
  virtual void UnloadAll(bool unloadInstances) = 0;
};

class ResourceManager {
 public:
  // One atlas cache entry.
  struct ResourceData {
    engine::Ref<Ovix::OvixSpriteAtlas> atlas;
    float time = 0;  // real time since start of the last use, in seconds
  };

  static constexpr bool AddressablesOpen = true;
  // When true, `Load` writes an error line for a path it cannot find.
  static inline bool Load_ErrorLog = true;
  // Kept for the game logic.
  static inline bool HotResDownloadOver = false;

  ResourceManager() = delete;

  static bool IsUpdatable() { return updatable_; }

  // Records the flag and starts the locator (always in bundle mode; `p_bundle_mode` is unused).
  static void Init(bool p_updatable, bool p_bundle_mode);

  template <class T>
  static engine::Ref<T> Load(const std::string& path) {
    engine::Ref<T> asset = ReadFromBundles(path, &Accept<T>).template As<T>();
    if (!asset.alive()) asset = engine::Resources::Load<T>(path);
    if (!asset.alive()) LoadFailed(path);
    return asset;
  }

  template <class T>
  static bool TryLoad(const std::string& path, engine::Ref<T>& t) {
    auto asset = Load<T>(path);
    if (asset.alive()) {
      t = asset;
      return true;
    }
    t = nullptr;
    return false;
  }

  // The locator's read over frames; the caller runs the routine. Without a locator the routine
  // writes an error line and calls `Onload` with null.
  template <class T>
  static engine::Routine LoadAsync(const std::string& path, std::function<void(engine::Ref<T>)> Onload) {
    IResourceSource::OnLoad typed;
    if (Onload) typed = [Onload](engine::Ref<engine::Asset> a) { Onload(a.template As<T>()); };
    return LoadAsyncAny(path, &Accept<T>, std::move(typed));
  }

  static void Release(const std::string& p_path, bool p_unload_instance);
  // Unloads every non-resident bundle, empties the scene object pools and drops unused assets.
  static void UnloadUnused();

  static engine::Ref<engine::Sprite> GetSprite(const std::string& atlasName, const std::string& spriteName);
  // Starts one more endless atlas sweep (every 33 s of real time).
  static void InitAtlas();

  // ---- plug-in points ----
  struct LocatorHooks {
    std::function<void(bool bundleMode)> init;               // creates the locator
    std::function<std::shared_ptr<IResourceSource>()> instance;  // the live locator, or null
  };
  static void RegisterLocator(LocatorHooks hooks);
  // Makes the scene object pools load their templates through `Load` (done at start too).
  static void InstallPoolLoader();

  // ---- inspection ----
  // Cached atlas paths in the cache's iteration order.
  static std::vector<std::string> AtlasCacheKeys();
  // Forgets all state except the plug-ins (for a fresh engine).
  static void ResetState();

 protected:
  // Empties the scene object pools.
  static void ClearPool();

 private:
  // Insertion-ordered table whose freed slots are reused, the most recently freed first.
  class AtlasTable {
   public:
    ResourceData* Find(const std::string& key);
    ResourceData& Add(const std::string& key, ResourceData data);
    // Removes the first entry (in iteration order) that matches; true when one went.
    bool RemoveFirst(const std::function<bool(const ResourceData&)>& match);
    std::vector<std::string> Keys() const;
    void Clear();

   private:
    std::vector<std::optional<std::pair<std::string, ResourceData>>> slots_;
    std::vector<size_t> free_;
    std::map<std::string, size_t> index_;
  };

  template <class T>
  static bool Accept(const engine::Asset& a) {
    return dynamic_cast<const T*>(&a) != nullptr;
  }
  static engine::Ref<engine::Asset> ReadFromBundles(const std::string& path, const IResourceSource::AssetFilter& accept);
  static engine::Routine LoadAsyncAny(const std::string& path, IResourceSource::AssetFilter accept, IResourceSource::OnLoad onload);
  static void LoadFailed(const std::string& path);
  static std::shared_ptr<IResourceSource> Locator();
  static engine::Ref<Ovix::OvixSpriteAtlas> GetAtlas(const std::string& name);
  static void SweepAtlases();
  // Lower-cased path, memoised.
  static const std::string& Path2ABPath(const std::string& path);

  static inline bool updatable_ = false;
  static inline AtlasTable mAtlasList;
  static inline std::map<std::string, std::string> p2pmap;
  static LocatorHooks& LocatorPlugin();
};
