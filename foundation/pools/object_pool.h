#pragma once
// Stack pools of reusable objects and the per-type pools of empty collections.
//
//   ObjectPool<T>        plain objects made with T's parameterless constructor, held by
//                        std::shared_ptr
//   EngineObjectPool<T>  engine objects made by a caller-given factory, held by engine handles
//   ListPool<T>, HashSetPool<T>, DictionaryPool<K,V>
//                        one process-wide pool of empty collections per type; a released
//                        collection is cleared (its capacity kept) and handed out again
//
// The last object released is handed out first. Releasing the object on top of the stack a
// second time is reported and ignored; only the top is compared. Main thread only.
#include <functional>
#include <memory>
#include <stack>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/log.h"
#include "engine/object.h"

namespace Ovix {

namespace detail {
inline constexpr const char* kReleasedTwice = "Internal error. Trying to destroy object that is already released to pool.";

// The stack, callbacks and counters shared by both pools; `H` is the handle type handed out.
template <class H>
class StackPool {
 public:
  using Action = std::function<void(const H&)>;

  int countAll() const { return countAll_; }
  int countActive() const { return countAll_ - countInactive(); }
  int countInactive() const { return static_cast<int>(m_Stack.size()); }

  void Release(const H& element) {
    ReleaseWith(element, [this](const H& e) {
      if (m_ActionOnRelease) m_ActionOnRelease(e);
    });
  }

 protected:
  StackPool(Action actionOnGet, Action actionOnRelease)
      : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

  template <class Make>
  H GetOr(Make make) {
    return GetWith(make, [this](const H& e) {
      if (m_ActionOnGet) m_ActionOnGet(e);
    });
  }

  // The steps of Get and Release, with the callbacks called directly (a pool that binds its
  // callbacks to its own members passes them here and skips the std::function calls).
  template <class Make, class OnGet>
  H GetWith(Make& make, OnGet onGet) {
    H element;
    if (!m_Stack.empty()) {
      element = std::move(m_Stack.top());
      m_Stack.pop();
    } else {
      element = make();
      ++countAll_;
    }
    onGet(element);
    return element;
  }
  template <class OnRelease>
  void ReleaseWith(const H& element, OnRelease onRelease) {
    if (!m_Stack.empty() && SameObject(m_Stack.top(), element)) {
      engine::Log::Error(kReleasedTwice);
      return;
    }
    onRelease(element);
    m_Stack.push(element);
  }

  static bool SameObject(const H& a, const H& b) {
    if constexpr (requires { a.raw(); }) {
      return a.raw() == b.raw();
    } else {
      return a.get() == b.get();
    }
  }

  std::stack<H, std::vector<H>> m_Stack;
  Action m_ActionOnGet;
  Action m_ActionOnRelease;

 private:
  int countAll_ = 0;
};
}  // namespace detail

template <class T>
class ObjectPool : public detail::StackPool<std::shared_ptr<T>> {
  using Base = detail::StackPool<std::shared_ptr<T>>;

 public:
  using Action = typename Base::Action;
  explicit ObjectPool(Action actionOnGet = nullptr, Action actionOnRelease = nullptr)
      : Base(std::move(actionOnGet), std::move(actionOnRelease)) {}

  std::shared_ptr<T> Get() {
    return this->GetOr([] { return std::make_shared<T>(); });
  }
};

template <class T>
class EngineObjectPool : public detail::StackPool<engine::Ref<T>> {
  using Base = detail::StackPool<engine::Ref<T>>;

 public:
  using Action = typename Base::Action;
  using Create = std::function<engine::Ref<T>()>;
  EngineObjectPool(Create actionCreate, Action actionOnGet = nullptr, Action actionOnRelease = nullptr)
      : Base(std::move(actionOnGet), std::move(actionOnRelease)), m_actionCreate(std::move(actionCreate)) {}

  engine::Ref<T> Get() {
    return this->GetOr([this] { return m_actionCreate(); });
  }

 protected:
  Create m_actionCreate;
};

template <class T>
class ListPool {
 public:
  using List = std::vector<T>;
  static std::shared_ptr<List> Get() { return Pool().Get(); }
  static void Release(const std::shared_ptr<List>& toRelease) { Pool().Release(toRelease); }

 private:
  static ObjectPool<List>& Pool() {
    static ObjectPool<List> m_ListPool(nullptr, [](const std::shared_ptr<List>& l) { l->clear(); });
    return m_ListPool;
  }
};

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class HashSetPool {
 public:
  using Set = std::unordered_set<T, Hash, Eq>;
  static std::shared_ptr<Set> Get() { return Pool().Get(); }
  static void Release(const std::shared_ptr<Set>& toRelease) { Pool().Release(toRelease); }

 private:
  static ObjectPool<Set>& Pool() {
    static ObjectPool<Set> m_DictPool(nullptr, [](const std::shared_ptr<Set>& s) { s->clear(); });
    return m_DictPool;
  }
};

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class DictionaryPool {
 public:
  using Dictionary = std::unordered_map<K, V, Hash, Eq>;
  static std::shared_ptr<Dictionary> Get() { return Pool().Get(); }
  static void Release(const std::shared_ptr<Dictionary>& toRelease) { Pool().Release(toRelease); }

 private:
  static ObjectPool<Dictionary>& Pool() {
    static ObjectPool<Dictionary> m_DictPool(nullptr, [](const std::shared_ptr<Dictionary>& d) { d->clear(); });
    return m_DictPool;
  }
};

}  // namespace Ovix
