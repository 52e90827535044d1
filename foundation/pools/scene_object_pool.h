#pragma once
// Process-wide pools of scene-object copies keyed by resource path or by a caller's key.
//
// Resting objects wait deactivated under the persistent "SceneObjectPool" object; objects
// handed out are active at the scene root. A resource pool copies a template loaded through
// the installed template loader (the resource manager installs its own; the packaged
// resources serve until then).
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/templates.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "foundation/pools/object_pool.h"
#include "foundation/singleton.h"

class SceneObjectPool : public Ovix::SingletonMono<SceneObjectPool> {
 public:
  using GameObject = engine::Ref<engine::SceneObject>;
  using TemplateLoader = std::function<engine::Ref<engine::Template>(const std::string& path)>;

  class PoolCache : public Ovix::EngineObjectPool<engine::SceneObject> {
   public:
    explicit PoolCache(engine::Ref<engine::Transform> cacheParent);
    virtual ~PoolCache() = default;
    PoolCache(const PoolCache&) = delete;
    PoolCache& operator=(const PoolCache&) = delete;

    // Resting objects destroyed elsewhere (with the pool's object) are skipped. Both call
    // the virtual members below, as the callbacks given to the base do.
    GameObject Get();
    void Release(const GameObject& obj);

    virtual GameObject CreateNew();
    virtual void OnGet(const GameObject& obj);
    virtual void OnRelease(const GameObject& obj);
    virtual void OnDestroy();

    GameObject origin;
    engine::Ref<engine::Transform> cacheParent;
  };

  class ResourcePool : public PoolCache {
   public:
    ResourcePool(engine::Ref<engine::Transform> cacheParent, std::string resPath);
    GameObject CreateNew() override;
    void OnDestroy() override;

    engine::Ref<engine::Template> res;

   private:
    void MakeOrigin();
    std::string resPath_;
  };

  class CustomPool : public PoolCache {
   public:
    CustomPool(engine::Ref<engine::Transform> cacheParent, GameObject origin);
  };

  static bool HasPool(const std::string& path);
  static void CreatePool(const std::string& path);
  static void CreatePool(const std::string& poolKey, const GameObject& obj);
  static GameObject Instantiate(const std::string& resPath);
  static GameObject Get(const std::string& poolKey);
  static bool Release(const std::string& poolKey, const GameObject& obj);
  static void DeletePool(const std::string& path);
  static void Clear();

  // Keys in the order the pools were made; the pool under a key, or null.
  static std::vector<std::string> Keys();
  static PoolCache* Find(const std::string& key);

  // How resource pools load their templates; null restores the packaged resources.
  static void SetTemplateLoader(TemplateLoader loader);
  static engine::Ref<engine::Template> LoadTemplate(const std::string& path);

 private:
  static engine::Ref<engine::Transform> CacheParent();
  static void Add(const std::string& key, std::unique_ptr<PoolCache> pool);
  // The pool under a key; the last one found is kept, as callers mostly repeat a key.
  static PoolCache* Lookup(const std::string& key);

  // Insertion-ordered: `order_` lists the keys, a removal closes its gap.
  static inline std::unordered_map<std::string, std::unique_ptr<PoolCache>> cacheDict;
  static inline std::vector<std::string> order_;
  static inline std::string lastKey_;
  static inline PoolCache* lastPool_ = nullptr;  // under lastKey_; null when not known
  static TemplateLoader& Loader();
};
