#pragma once
// The four ways for a class to exist once per process, and the component base they share.
//
//   CInstance<T>            plain object made on first access
//   Singleton<T>            component found in the scene or made on a persistent object,
//                           locked per type; null for good once any T has been destroyed
//   Ovix::Singleton<T>      plain object; OnInstanceCreate runs on every access
//   Ovix::SingletonMono<T>  component on a persistent object named after T; OnInstanceCreate
//                           runs once per instance made
//
// Static state lives in the class templates, so each T has its own.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "base/type_name.h"

// Thrown when a plain singleton is read again while it is being made (from its own
// constructor, or from the hook of an Ovix::Singleton).
class SingletonRecursionError : public std::logic_error {
 public:
  explicit SingletonRecursionError(const std::string& type)
      : std::logic_error("singleton " + type + " was read while it is being created") {}
};

namespace Ovix::detail {

// Marks a plain singleton as being made on this thread for the life of the mark; reading it again
// on the same thread meanwhile throws. Other threads still wait for the first creation. `Kind`
// keeps the two singleton forms of one type apart.
template <class T, int Kind>
class CreatingMark {
 public:
  CreatingMark() {
    Check();
    creating_ = true;
  }
  ~CreatingMark() { creating_ = false; }
  CreatingMark(const CreatingMark&) = delete;
  CreatingMark& operator=(const CreatingMark&) = delete;

  static void Check() {
    if (creating_) throw SingletonRecursionError(base::FullTypeName<T>());
  }

 private:
  static inline thread_local bool creating_ = false;
};

}  // namespace Ovix::detail

template <class T>
class CInstance {
 public:
  CInstance() = default;

  static T& Instance() {
    Mark::Check();
    static T& instance = Create();
    return instance;
  }

 private:
  using Mark = Ovix::detail::CreatingMark<T, 0>;
  // Runs once (again after a constructor that threw).
  static T& Create() {
    Mark mark;
    static T _instance;
    return _instance;
  }
};

template <class T>
class Singleton : public engine::Component {
 public:
  // The scene's T, or a new one on a persistent "(singleton) <type>" object; null once any T
  // has been destroyed.
  static engine::Ref<T> Instance() {
    if (applicationIsQuitting.load(std::memory_order_acquire)) return {};
    // Re-entrant: a T whose wake reads Instance gets the one being made (found by the search).
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_instance.alive()) return _instance;
    auto& eng = engine::Engine::Get();
    _instance = eng.FindObjectOfType<T>();
    if (eng.FindObjectsOfType<T>().size() > 1) return _instance;
    if (_instance.alive()) return _instance;

    auto singleton = engine::SceneObject::Create();
    _instance = singleton->template AddComponent<T>();
    strTemp.clear();
    strTemp += "(singleton) ";
    strTemp += base::FullTypeName<T>();
    singleton->set_name(strTemp);
    eng.DontDestroyOnLoad(*singleton);
    return _instance;
  }

  // Any T destroyed ends the singleton for the rest of the run.
  void OnDestroy() override {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _instance = nullptr;
    applicationIsQuitting.store(true, std::memory_order_release);
  }

 private:
  static inline engine::Ref<T> _instance;
  static inline std::recursive_mutex _lock;
  static inline std::string strTemp;
  static inline std::atomic<bool> applicationIsQuitting{false};
};

namespace Ovix {

class Singletonable {
 public:
  virtual ~Singletonable() = default;
  virtual void OnInstanceCreate() {}
};

template <class T>
class Singleton : public Singletonable {
 public:
  // Calls OnInstanceCreate on every access, the first included. Reading Instance from T's
  // constructor or from the hook throws SingletonRecursionError.
  static T& Instance() {
    detail::CreatingMark<T, 1> mark;
    static T _instance;
    _instance.OnInstanceCreate();
    return _instance;
  }
};

// Component base with a cached own transform.
class OvixMono : public engine::Component {
 public:
  engine::Ref<engine::Transform> trans();

 protected:
  engine::Ref<engine::Transform> m_transform;
};

class SingletonableMono : public OvixMono {
 public:
  virtual void OnInstanceCreate() {}
};

template <class T>
class SingletonMono : public SingletonableMono {
 public:
  // No scene search and no lock: a T placed by hand is not found.
  static engine::Ref<T> Instance() {
    if (_instance.alive()) return _instance;
    if (making_) {
      // Read from the wake of the T being made: hand out that one instead of making another.
      if (auto go = makingObject_.Get()) return go->template GetComponent<T>();
      return {};
    }
    auto go = engine::SceneObject::Create(base::SimpleTypeName<T>());
    making_ = true;
    makingObject_ = go;
    struct Done {
      ~Done() {
        making_ = false;
        makingObject_ = nullptr;
      }
    } done;
    auto instance = go->template AddComponent<T>();
    _instance = instance;
    instance->OnInstanceCreate();
    if (auto obj = go.Get()) engine::Engine::Get().DontDestroyOnLoad(*obj);
    return instance;
  }

 private:
  static inline engine::Ref<T> _instance;
  static inline bool making_ = false;
  static inline engine::Ref<engine::SceneObject> makingObject_;
};

}  // namespace Ovix
