/*
 * Lends out copies of a template by cache name and takes them back for reuse. Each cache moves its
 * objects between a queue of resting ones and a list of those in use, and makes a new copy only
 * when nothing rests. Names must be registered with CreateCache before DequeueObject, which throws
 * on an unknown one; EnQueue only logs it, and Collect and ClearCache ignore it.
 */
#include "foundation/pools/local_engine_objct_pool.h"

#include <algorithm>

#include "engine/log.h"

using engine::Ref;

// The object that has rested longest goes out first. An empty name leaves the object with the name
// it had.
LocalEngineObjctPool::GameObject LocalEngineObjctPool::Cache::Dequeue(const std::string& name) {
  GameObject obj;
  if (!cache.empty()) {
    obj = cache.front();
    cache.pop_front();
  } else {
    obj = engine::Instantiate(copyItem);
  }
  collection.push_back(obj);
  if (!name.empty()) obj->set_name(name);
  obj->SetActive(true);
  return obj;
}

void LocalEngineObjctPool::Cache::EnQueue(const GameObject& item) {
  item->SetActive(false);
  item->transform()->SetParent(rootParent, true);
  cache.push_back(item);
  // An item that is not in the in-use list is still parked; the check keeps erase from being
  // called with end().
  if (auto it = std::find(collection.begin(), collection.end(), item); it != collection.end()) collection.erase(it);
}

void LocalEngineObjctPool::Cache::Collect() {
  // EnQueue takes each one out of `collection`; walk a copy from the back.
  std::vector<GameObject> inUse = collection;
  // With a, b, c in use and nothing resting, the queue becomes c, b, a, so c is the next one out.
  for (auto it = inUse.rbegin(); it != inUse.rend(); ++it) EnQueue(*it);
  collection.clear();
}

// Collecting first means objects still in use are destroyed too. The template stays, so a later
// Dequeue makes fresh copies.
void LocalEngineObjctPool::Cache::Destroy() {
  Collect();
  while (!cache.empty()) {
    GameObject o = cache.front();
    cache.pop_front();
    engine::DestroyImmediate(o);
  }
}

Ref<LocalEngineObjctPool> LocalEngineObjctPool::Create(const GameObject& parent, bool IsPoolActive) {
  auto go = engine::SceneObject::Create("LocalPool");
  go->transform()->SetParent(parent->transform(), false);
  auto pool = go->AddComponent<LocalEngineObjctPool>();
  go->SetActive(IsPoolActive);
  return pool;
}

void LocalEngineObjctPool::CreateCache(const std::string& cacheName, const Ref<engine::Transform>& parent, const GameObject& copyItem) {
  // Without this check emplace would silently keep the old cache and drop the new template.
  if (Contains(cacheName)) throw std::invalid_argument("An item with the same key has already been added. Key: " + cacheName);
  m_Cache.emplace(cacheName, Cache(parent, copyItem));
}

void LocalEngineObjctPool::CreateCache(const std::string& cacheName, const GameObject& copyItem) {
  CreateCache(cacheName, trans(), copyItem);
}

LocalEngineObjctPool::GameObject LocalEngineObjctPool::DequeueObject(const std::string& cacheName, const std::string& name) {
  auto it = m_Cache.find(cacheName);
  if (it == m_Cache.end()) throw std::out_of_range("The given key '" + cacheName + "' was not present in the dictionary.");
  return it->second.Dequeue(name);
}

void LocalEngineObjctPool::EnQueue(const std::string& cacheName, const GameObject& item) {
  auto it = m_Cache.find(cacheName);
  if (it == m_Cache.end()) {
    engine::Log::Info("enqueue " + cacheName + " dont have");
    return;
  }
  it->second.EnQueue(item);
}

void LocalEngineObjctPool::Collect(const std::string& cacheName) {
  if (auto it = m_Cache.find(cacheName); it != m_Cache.end()) it->second.Collect();
}

void LocalEngineObjctPool::ClearCache(const std::string& cacheName) {
  if (auto it = m_Cache.find(cacheName); it != m_Cache.end()) it->second.Destroy();
}

// Unlike ClearCache, this also forgets the names, so each cache must be created again before use.
void LocalEngineObjctPool::ClearAllCache() {
  for (auto& [name, cache] : m_Cache) cache.Destroy();
  m_Cache.clear();
}
