/*
 * Keeps scene objects for reuse in pools found by string key. A pool copies its origin when
 * nothing rests, hands objects out active at the scene root, and parks released ones inactive
 * under a shared parent. Resource pools load a template and own the copy they make of it, while
 * custom pools use an object given by the caller. The table of pools, the list of keys in creation
 * order and the remembered last lookup must be changed together.
 */
#include "foundation/pools/scene_object_pool.h"

#include <algorithm>

#include "engine/engine.h"

using engine::Ref;

// ---- PoolCache ----

SceneObjectPool::PoolCache::PoolCache(Ref<engine::Transform> parent)
    : EngineObjectPool<engine::SceneObject>(nullptr), cacheParent(std::move(parent)) {
  // These lambdas capture this, so a pool must stay at one address; the table holds pools by
  // unique_ptr for that.
  m_actionCreate = [this] { return CreateNew(); };
  m_ActionOnGet = [this](const GameObject& o) { OnGet(o); };
  m_ActionOnRelease = [this](const GameObject& o) { OnRelease(o); };
}

// Scene objects are owned on the main thread alone: their handles are tested and followed
// there without pinning.

SceneObjectPool::GameObject SceneObjectPool::PoolCache::Get() {
  while (!m_Stack.empty() && !m_Stack.top().aliveUnpinned()) m_Stack.pop();
  // Objects destroyed while resting have just been popped, so the top is now live or the stack is
  // empty.
  auto make = [this] { return CreateNew(); };
  return GetWith(make, [this](const GameObject& o) { OnGet(o); });
}

void SceneObjectPool::PoolCache::Release(const GameObject& obj) {
  ReleaseWith(obj, [this](const GameObject& o) { OnRelease(o); });
}

SceneObjectPool::GameObject SceneObjectPool::PoolCache::CreateNew() {
  // An origin that was never set and one that was set but has since been destroyed raise different
  // errors.
  if (origin.IsNull()) throw engine::NullReferenceError();
  if (!origin.alive()) throw engine::MissingReferenceError();
  return engine::Instantiate(origin);
}

void SceneObjectPool::PoolCache::OnGet(const GameObject& obj) {
  engine::SceneObject& o = obj.RefUnpinned();  // null and missing objects throw
  o.SetActive(true);
  o.transformRef().SetParent(nullptr, true);
}

void SceneObjectPool::PoolCache::OnRelease(const GameObject& obj) {
  // The parent may have been destroyed since the pool was made, so it is fetched again before
  // anything is attached to it.
  if (!cacheParent.alive()) cacheParent = SceneObjectPool::CacheParent();
  engine::SceneObject& o = obj.RefUnpinned();
  o.SetActive(false);
  o.transformRef().SetParent(cacheParent, true);
}

// Reaches resting objects only; those handed out stay in the scene.
void SceneObjectPool::PoolCache::OnDestroy() {
  while (!m_Stack.empty()) {
    GameObject o = m_Stack.top();
    m_Stack.pop();
    engine::Destroy(o);
  }
}

// ---- ResourcePool ----

SceneObjectPool::ResourcePool::ResourcePool(Ref<engine::Transform> parent, std::string resPath)
    : PoolCache(std::move(parent)), resPath_(std::move(resPath)) {
  // Loading here makes a bad path fail while the pool is being built, before CreatePool has
  // registered anything.
  res = LoadTemplate(resPath_);
  MakeOrigin();
}

void SceneObjectPool::ResourcePool::MakeOrigin() {
  if (!res.alive()) res = LoadTemplate(resPath_);
  // A missing template fails here, in the engine's copy, as a null reference.
  origin = engine::Instantiate(res);
}

SceneObjectPool::GameObject SceneObjectPool::ResourcePool::CreateNew() {
  // A scene load destroys the template copy at the scene root; make it again.
  if (!origin.alive()) MakeOrigin();
  return PoolCache::CreateNew();
}

void SceneObjectPool::ResourcePool::OnDestroy() {
  // The origin is this pool's own copy, so it is destroyed along with the resting objects.
  if (origin.alive()) {
    engine::Destroy(origin);
    res = nullptr;
  }
  PoolCache::OnDestroy();
}

// ---- CustomPool ----

SceneObjectPool::CustomPool::CustomPool(Ref<engine::Transform> parent, GameObject templ) : PoolCache(std::move(parent)) {
  // The caller's object is used directly, not copied. Once it is destroyed, a Get that finds
  // nothing resting throws.
  origin = std::move(templ);
}

// ---- the set of pools ----

SceneObjectPool::TemplateLoader& SceneObjectPool::Loader() {
  static TemplateLoader loader;
  return loader;
}

void SceneObjectPool::SetTemplateLoader(TemplateLoader loader) { Loader() = std::move(loader); }

Ref<engine::Template> SceneObjectPool::LoadTemplate(const std::string& path) {
  // An empty loader means the engine's own resource loading is used.
  if (Loader()) return Loader()(path);
  return engine::Resources::Load<engine::Template>(path);
}

Ref<engine::Transform> SceneObjectPool::CacheParent() {
  auto instance = Instance();
  return instance->trans();
}

bool SceneObjectPool::HasPool(const std::string& path) { return cacheDict.count(path) != 0; }

// Callers check HasPool first: for a known key emplace would change nothing, yet the key would be
// listed twice.
void SceneObjectPool::Add(const std::string& key, std::unique_ptr<PoolCache> pool) {
  cacheDict.emplace(key, std::move(pool));
  order_.push_back(key);
}

void SceneObjectPool::CreatePool(const std::string& path) {
  if (HasPool(path)) return;
  Add(path, std::make_unique<ResourcePool>(CacheParent(), path));
}

void SceneObjectPool::CreatePool(const std::string& poolKey, const GameObject& obj) {
  if (HasPool(poolKey)) return;
  Add(poolKey, std::make_unique<CustomPool>(CacheParent(), obj));
}

SceneObjectPool::GameObject SceneObjectPool::Instantiate(const std::string& resPath) {
  if (!HasPool(resPath)) CreatePool(resPath);
  return Get(resPath);
}

// Remembers the last hit, so repeated calls with one key skip the table. Misses are not
// remembered, so a pool created later is found.
SceneObjectPool::PoolCache* SceneObjectPool::Lookup(const std::string& key) {
  if (lastPool_ && key == lastKey_) return lastPool_;
  auto it = cacheDict.find(key);
  if (it == cacheDict.end()) return nullptr;
  lastKey_ = key;
  lastPool_ = it->second.get();
  return lastPool_;
}

SceneObjectPool::GameObject SceneObjectPool::Get(const std::string& poolKey) {
  PoolCache* pool = Lookup(poolKey);
  if (!pool) return {};
  return pool->Get();
}

// False means that the key has no pool and the object was left untouched.
bool SceneObjectPool::Release(const std::string& poolKey, const GameObject& obj) {
  PoolCache* pool = Lookup(poolKey);
  if (!pool) return false;
  pool->Release(obj);
  return true;
}

void SceneObjectPool::DeletePool(const std::string& path) {
  auto it = cacheDict.find(path);
  if (it == cacheDict.end()) return;
  // Out of the table first, so a destroy callback that reaches the pools sees it gone.
  std::unique_ptr<PoolCache> pool = std::move(it->second);
  cacheDict.erase(it);
  // Must precede OnDestroy, or a callback looking up this key could get the pool being torn down.
  lastPool_ = nullptr;
  order_.erase(std::find(order_.begin(), order_.end(), path));
  pool->OnDestroy();
}

void SceneObjectPool::Clear() {
  auto keys = Ovix::ListPool<std::string>::Get();
  // Works on a copy because DeletePool erases from order_. A key that a destroy callback has
  // already deleted is skipped there.
  keys->insert(keys->end(), order_.begin(), order_.end());
  for (const auto& key : *keys) DeletePool(key);
  Ovix::ListPool<std::string>::Release(keys);
}

std::vector<std::string> SceneObjectPool::Keys() { return order_; }

SceneObjectPool::PoolCache* SceneObjectPool::Find(const std::string& key) { return Lookup(key); }
