#pragma once
// Named caches of copies of a template, kept by a component under a feature's own object, and
// a pool of components taken from such copies.
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "foundation/singleton.h"
#include "base/type_name.h"

class LocalEngineObjctPool : public Ovix::OvixMono {
 public:
  using GameObject = engine::Ref<engine::SceneObject>;

  class Cache {
   public:
    Cache(engine::Ref<engine::Transform> rootParent, GameObject copyItem)
        : copyItem(std::move(copyItem)), rootParent(std::move(rootParent)) {}
    GameObject Dequeue(const std::string& name);
    void EnQueue(const GameObject& item);
    // Gives back every object in use, last to first.
    void Collect();
    // Collect, then destroys every resting object at once.
    void Destroy();

    GameObject copyItem;
    std::vector<GameObject> collection;
    std::deque<GameObject> cache;
    engine::Ref<engine::Transform> rootParent;
  };

  // A "LocalPool" object under `parent` (local placement kept) with the component on it.
  static engine::Ref<LocalEngineObjctPool> Create(const GameObject& parent, bool IsPoolActive);

  void CreateCache(const std::string& cacheName, const engine::Ref<engine::Transform>& parent, const GameObject& copyItem);
  void CreateCache(const std::string& cacheName, const GameObject& copyItem);
  template <class T>
  void CreateCache(const GameObject& parent, const GameObject& copyItem) {
    CreateCache(base::SimpleTypeName<T>(), parent->transform(), copyItem);
  }
  template <class T>
  void CreateCache(const GameObject& copyItem) {
    CreateCache(base::SimpleTypeName<T>(), gameObject()->transform(), copyItem);
  }

  template <class T>
  engine::Ref<T> DeQueue(const std::string& cacheName) {
    return DeQueueWithName<T>(cacheName, std::string());
  }
  template <class T>
  engine::Ref<T> DeQueue() {
    return DeQueue<T>(base::SimpleTypeName<T>());
  }
  template <class T>
  engine::Ref<T> DeQueueWithName(const std::string& cacheName, const std::string& name) {
    return DequeueObject(cacheName, name)->template GetComponent<T>();
  }
  template <class T>
  engine::Ref<T> DeQueueWithName(const std::string& name) {
    return DeQueueWithName<T>(base::SimpleTypeName<T>(), name);
  }

  void EnQueue(const std::string& cacheName, const GameObject& item);
  template <class T>
  void EnQueue(const GameObject& item) {
    EnQueue(base::SimpleTypeName<T>(), item);
  }
  void Collect(const std::string& cacheName);
  template <class T>
  void Collect() {
    Collect(base::SimpleTypeName<T>());
  }
  void ClearCache(const std::string& cacheName);
  template <class T>
  void ClearCache() {
    ClearCache(base::SimpleTypeName<T>());
  }
  void ClearAllCache();
  bool Contains(const std::string& key) const { return m_Cache.count(key) != 0; }

 private:
  // The object of a cache; an absent name fails as a missing key.
  GameObject DequeueObject(const std::string& cacheName, const std::string& name);

  std::map<std::string, Cache> m_Cache;
};

// Components of type T taken from copies that a LocalEngineObjctPool makes, parked in lists.
template <class T>
class MutiCachePool {
 public:
  MutiCachePool() = default;

  void Init(const engine::Ref<engine::SceneObject>& obj, const engine::Ref<engine::SceneObject>& copyitem) {
    mPool = LocalEngineObjctPool::Create(obj, false);
    mPool->template CreateCache<T>(copyitem);
  }

  engine::Ref<T> get() {
    if (mCached.empty()) {
      tempitem = mPool->template DeQueue<T>();
    } else {
      tempitem = mCached.front();
      tempitem->gameObject()->SetActive(true);
      mCached.erase(mCached.begin());
    }
    mUsed.push_back(tempitem);
    return tempitem;
  }

  void cache(const engine::Ref<T>& one) {
    mCached.push_back(one);
    one->gameObject()->SetActive(false);
  }

  // Parks every item in use far outside the view, still active.
  void clear() {
    for (const auto& item : mUsed) {
      int x = engine::Random::Range(-5000, -10000);
      int y = engine::Random::Range(-50000, 50000);
      item->transform()->SetLocalPosition(engine::Vector3(static_cast<float>(x), static_cast<float>(y), 0));
      mCached.push_back(item);
    }
    mUsed.clear();
  }

  // Deactivates the parked items from position `count` on.
  void hold(int count) {
    for (size_t i = count < 0 ? 0 : static_cast<size_t>(count); i < mCached.size(); ++i) mCached[i]->gameObject()->SetActive(false);
  }

  const std::vector<engine::Ref<T>>& used() const { return mUsed; }
  const std::vector<engine::Ref<T>>& cached() const { return mCached; }
  engine::Ref<LocalEngineObjctPool> pool() const { return mPool; }

 private:
  engine::Ref<LocalEngineObjctPool> mPool;
  engine::Ref<T> tempitem;
  std::vector<engine::Ref<T>> mUsed;
  std::vector<engine::Ref<T>> mCached;
};
