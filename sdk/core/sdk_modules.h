#pragma once
// SDK modules: classes derived from the marker `HoldOnInitAttribute` and registered with
// ZARN_SDK_MODULE. `ZarnSDK::Initialize` builds every registered module once, in registry order
// (the order number, then the class name), passing the SDK object; the other SDK parts find
// modules by the interfaces and bases they implement.
//
//   class MaxAdHelper : public AdvertManager, public HoldOnInitAttribute {
//    public:
//     explicit MaxAdHelper(const engine::Ref<ZarnSDK>& p_sdk);
//   };
//   ZARN_SDK_MODULE(MaxAdHelper, 40);   // at namespace scope in the module's .cpp
//
// A module registers from a static initialiser, which the linker drops unless something keeps its
// object. The rule: a library's registrations all live in its one <part>_module.cpp, beside the
// anchor `extern "C" void ovix_<library>_module() {}`, and the library's CMakeLists.txt says
// `ovix_folder(... MODULE ...)`, which names that anchor as undefined on every link (see
// sdk/trace/trace_module.cpp). tools/integration checks that every module of the build is there.
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/type_name.h"
#include "engine/delegate.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class ZarnSDK;
// Kinds the SDK entry takes special note of; defined by the ad and push parts.
class AdvertManager;
class RemotePushManager;
class IRemotePushFactory;

// The mark of an SDK module; a class derived from a module class is a module too.
class HoldOnInitAttribute {
 public:
  virtual ~HoldOnInitAttribute() = default;
  // The module's text in log lines: its class name unless the module says otherwise.
  virtual std::string ToString() const;
};

class IAppliationPauseInterface {
 public:
  virtual ~IAppliationPauseInterface() = default;
  virtual void OnApplicationPause(bool p_pause) = 0;
};

class IAppliationQuitInterface {
 public:
  virtual ~IAppliationQuitInterface() = default;
  virtual void OnApplicationQuit() = 0;
};

class IDeeplinkHolder {
 public:
  using DeeplinkHandler = engine::Delegate<void(const std::string&)>;
  virtual ~IDeeplinkHolder() = default;
  // The event OnDeferredDeeplinkEvent: the link text of a deferred deep link.
  virtual void add_OnDeferredDeeplinkEvent(DeeplinkHandler p_handler) = 0;
  virtual void remove_OnDeferredDeeplinkEvent(const DeeplinkHandler& p_handler) = 0;
  // The link that started the app.
  virtual std::string GetLaunchDeeplink() = 0;
};

enum class RecordState : int32_t { Idle = 0, Ready = 1, Record = 2 };
const char* EnumName(RecordState s);

// A screen recorder; no module implements it in this build. Cameras, audio sources and
// listeners are passed as their components.
class IScreenRecorder {
 public:
  virtual ~IScreenRecorder() = default;
  virtual RecordState State() = 0;
  virtual void Ready(bool p_add_main_camera) = 0;
  virtual void Start(int p_fps, int p_min_size) = 0;
  virtual void AddCamera(const engine::Ref<engine::Component>& p_camera) = 0;
  virtual void AddMicrophone() = 0;
  virtual void AddSound(const engine::Ref<engine::Component>& p_source) = 0;
  virtual void AddSoundListener(const engine::Ref<engine::Component>& p_listener) = 0;
  virtual void Cancel() = 0;
  virtual void Finish(std::function<void(const std::string& p_path)> p_handler) = 0;
  virtual std::string LastPath() = 0;
  virtual void PlayVideo(const std::string& p_path) = 0;
};

// The account interface's side of the SDK (implemented by its manager).
class IGUIInterface {
 public:
  virtual ~IGUIInterface() = default;
  // The runtime's own dictionary (null before any translations arrived).
  virtual void SetTranslate(const std::shared_ptr<StringMap>& p_trans_list) = 0;
  virtual void SetRegionInfo(const RegionList& p_region_list) = 0;
};

using ModulePtr = std::shared_ptr<HoldOnInitAttribute>;

// A kind found on a built module: the object as that kind and its text for the log.
template <class K>
struct ModuleKind {
  std::shared_ptr<K> object;
  std::string text;
};

// One registered module class.
struct ModuleEntry {
  int order = 0;
  std::string name;
  // Builds the module; may throw.
  std::function<ModulePtr(const engine::Ref<ZarnSDK>&)> create;
  // The module as an ad service (null object when it is none).
  std::function<ModuleKind<AdvertManager>(const ModulePtr&)> ad;
  // The module as a remote-push service whose IsValid holds.
  std::function<ModuleKind<RemotePushManager>(const ModulePtr&)> push;
  // The valid product of the module's IRemotePushFactory::Create.
  std::function<ModuleKind<RemotePushManager>(const ModulePtr&)> pushFactory;
};

namespace module_detail {

template <class T>
std::string TextOf(const T& value) {
  if constexpr (requires { { value.ToString() } -> std::convertible_to<std::string>; })
    return value.ToString();
  else
    return base::TypeName(typeid(value));
}

}  // namespace module_detail

class ModuleRegistry {
 public:
  // The entry of a module class T: constructible from the SDK object, derived from the marker.
  template <class T>
  static ModuleEntry MakeEntry(std::string name, int order);
  // Adds T; returns true (for the static initialiser of ZARN_SDK_MODULE).
  template <class T>
  static bool Register(std::string name, int order) {
    Add(MakeEntry<T>(std::move(name), order));
    return true;
  }

  // A class registered twice under the same name keeps its first entry.
  static void Add(ModuleEntry entry);
  static bool Remove(const std::string& name);
  // Sorted by order, then name.
  static std::vector<ModuleEntry> Entries();
  static std::vector<std::string> Names();

  // An entry for the life of the object (tests).
  class Scoped {
   public:
    explicit Scoped(ModuleEntry entry) : name_(entry.name) { Add(std::move(entry)); }
    ~Scoped() { Remove(name_); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    std::string name_;
  };
};

template <class T>
ModuleEntry ModuleRegistry::MakeEntry(std::string name, int order) {
  static_assert(std::is_base_of_v<HoldOnInitAttribute, T>, "an SDK module derives from HoldOnInitAttribute");
  static_assert(std::is_constructible_v<T, const engine::Ref<ZarnSDK>&>, "an SDK module is built from the SDK object");
  ModuleEntry e;
  e.order = order;
  e.name = std::move(name);
  e.create = [](const engine::Ref<ZarnSDK>& sdk) -> ModulePtr { return std::make_shared<T>(sdk); };
  // The kinds are read off the concrete class; a base that T does not have may stay undefined.
  if constexpr (std::is_base_of_v<AdvertManager, T>) {
    e.ad = [](const ModulePtr& m) -> ModuleKind<AdvertManager> {
      auto t = std::dynamic_pointer_cast<T>(m);
      if (!t) return {};
      return {std::shared_ptr<AdvertManager>(t), module_detail::TextOf(*t)};
    };
  }
  if constexpr (std::is_base_of_v<RemotePushManager, T>) {
    e.push = [](const ModulePtr& m) -> ModuleKind<RemotePushManager> {
      auto t = std::dynamic_pointer_cast<T>(m);
      if (!t || !t->IsUsable()) return {};
      return {std::shared_ptr<RemotePushManager>(t), module_detail::TextOf(*t)};
    };
  }
  if constexpr (std::is_base_of_v<IRemotePushFactory, T>) {
    e.pushFactory = [](const ModulePtr& m) -> ModuleKind<RemotePushManager> {
      auto t = std::dynamic_pointer_cast<T>(m);
      if (!t) return {};
      auto product = t->Create();  // a RemotePushManager or null
      if (!product || !product->IsUsable()) return {};
      return {std::shared_ptr<RemotePushManager>(product), module_detail::TextOf(*product)};
    };
  }
  return e;
}

}  // namespace com::zarn::sdk

#define ZARN_SDK_MODULE_CAT2(a, b) a##b
#define ZARN_SDK_MODULE_CAT(a, b) ZARN_SDK_MODULE_CAT2(a, b)
// Registers the module class `Class` with its order number; at namespace scope in a .cpp.
#define ZARN_SDK_MODULE(Class, Order)                                                 \
  [[maybe_unused]] static const bool ZARN_SDK_MODULE_CAT(zarn_sdk_module_, __COUNTER__) = \
      ::com::zarn::sdk::ModuleRegistry::Register<Class>(#Class, Order)
