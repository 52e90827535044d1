#pragma once
// The resource locator: finds content in asset bundles through the locator file, the bundle
// manifest and the resident flags, with copies in the hot-fix folder winning over the shipped
// ones. One component on the persistent object "ResourceManager".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundles/asset_bundle.h"
#include "engine/scene.h"
#include "shell/resources/path_table.h"
#include "shell/resources/resource_manager.h"

class ResourceLocator : public engine::Component, public IResourceSource {
 public:
  struct CFG {
    static constexpr const char* TAG = "[ResourceLoader]";
    static constexpr const char* CAHR_SLASH = "/";
    static constexpr const char* LOCATOR_SLASH = "\r\n";
    static constexpr const char* HOTFIX_FOLDER = "ab";
    static constexpr const char* BUNDLE_EXTENSION = ".ab";
    static constexpr const char* FILEINFO_FILE = "fileinfo.txt";
    static constexpr const char* LOCATOR_FILE = "locators.bytes";
    static constexpr const char* VERSION_FILE = "version.txt";
    static constexpr const char* RESOURCE_LOW_PATH = "assets/resources_moved";
    static constexpr int TIME_OUT = 5;
  };

  enum class State { None = 0, Loading = 1, Error = 2, Done = 3 };

  using Accept = IResourceSource::AssetFilter;

  // One cached bundle.
  class BundleInfo : public std::enable_shared_from_this<BundleInfo> {
   public:
    static constexpr int __WHILE_WAIT = 1;
    BundleInfo(std::string p_path, engine::Ref<engine::AssetBundleManifest> p_manifest, bool resident);

    void SetRef() { ++ref_count_; }
    bool IsResident() const { return is_resident_; }
    bool IsSucc() const { return state == State::Done; }
    bool IsFinish() const { return state == State::Error || state == State::Done; }
    void Unload(bool p_unloaded);
    void Clear(bool p_unloaded);
    // The read of the entry (blocking on: complete the load now); null when not a match.
    engine::Ref<engine::Asset> ReadAsset(bool p_block, const Accept& accept);
    void ReadBundle(bool p_block);
    void CheckLoadFinish(bool p_block);
    engine::Routine LoadAsset();
    std::string GetPath(const std::string& p_name) const;
    void PrintAll() const;
    int refCount() const { return ref_count_; }
    bool cleared() const { return cleared_; }

    std::string path;
    State state = State::None;

   private:
    friend class ResourceLocator;
    int ref_count_ = 1;
    engine::Ref<engine::AssetBundle> ab_;
    engine::Ref<engine::AssetBundleManifest> manifest_;
    std::vector<std::shared_ptr<BundleInfo>> depends_;  // distinct, in manifest order
    bool has_depends_ = false;
    engine::Ref<engine::Asset> cache_obj_;
    std::shared_ptr<engine::AssetBundleCreateRequest> ab_request_;
    bool is_resident_ = false;
    bool cleared_ = false;
  };

  // Set when the component wakes; never reset.
  static engine::Ref<ResourceLocator> Instance();
  static bool IsBundleMode();
  // Creates the persistent object "ResourceManager" with the locator; it reads its tables as it wakes.
  static void Init(bool p_bundle_mode);

  static std::string ToCombinePath(const std::string& p_path);
  static std::string ToStreamPath(const std::string& p_path);
  static std::string GetHotfixPath();
  static std::string ToHotfixPath(const std::string& p_path);
  static std::string ToPersistentPath(const std::string& p_path);
  static std::string ToOptimizePath(const std::string& p_path);
  static std::string ToBundlePath(const std::string& p_path);
  static bool InEditor() { return false; }
  // The bundle of a source path: every occurrence of its extension removed, lower-cased, ".ab"
  // ("data.bytes/table.bytes" -> "data/table.ab"). The bundle packer names bundles by it too.
  static std::string ToBundleName(const std::string& p_source);

  engine::Ref<engine::AssetBundleManifest> GetManifest() const { return manifest_; }

  template <class T>
  engine::Ref<T> ReadAsset(const std::string& p_path) {
    return InternalReadAsset(p_path, true, IsA<T>()).template As<T>();
  }
  // Reads over frames; the callback receives the asset (null when none).
  template <class T>
  engine::Routine LoadAsset(std::string p_path, std::function<void(engine::Ref<T>)> p_callback) {
    std::function<void(engine::Ref<engine::Asset>)> cb;
    if (p_callback) cb = [p_callback](engine::Ref<engine::Asset> a) { p_callback(a.template As<T>()); };
    return LoadAssetAny(std::move(p_path), IsA<T>(), std::move(cb));
  }
  engine::Routine LoadAssetAny(std::string p_path, Accept accept, std::function<void(engine::Ref<engine::Asset>)> p_callback);
  engine::Routine Preload(std::string p_path);
  engine::Routine KeepPreload();
  std::optional<std::vector<uint8_t>> ReadBytes(const std::string& p_path);

  std::shared_ptr<BundleInfo> GetBundle(const std::string& p_path) const;
  bool IsSuccessLoad(const std::string& p_path) const;
  bool IsFinishLoad(const std::string& p_path) const;

  void UnloadAsset(const std::string& p_path, bool p_unloaded) override;
  void UnloadAll(bool p_unloaded) override;
  void OnFinishUpdate();

  // The resource manager's view of the locator.
  engine::Ref<engine::Asset> ReadAsset(const std::string& path, const AssetFilter& accept) override {
    return InternalReadAsset(path, true, accept);
  }
  engine::Routine LoadAsset(std::string path, AssetFilter accept, OnLoad onload) override {
    return LoadAssetAny(std::move(path), std::move(accept), std::move(onload));
  }

  std::string GetSourcePath(const std::string& p) const;
  std::string GetBundlePath(const std::string& p) const;
  bool IsResident(const std::string& p) const;
  const std::set<std::string>& residentSet() const { return keep_info_; }

  void Awake() override;
  void OnDestroy() override;
  ~ResourceLocator() override { ClearCache(); }

 private:
  template <class T>
  static Accept IsA() {
    return [](const engine::Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; };
  }
  engine::Ref<engine::Asset> InternalReadAsset(const std::string& p_path, bool p_block, const Accept& accept);
  std::shared_ptr<BundleInfo> MakeEntry(const std::string& key, const std::string& p_path);
  void ReadLocators();
  void ReadManifest();
  void ClearCache();

  // Any accepted form of a content path -> its source path.
  PathTable path_transfor_;
  std::optional<std::string_view> FindSource(std::string_view key) const { return path_transfor_.Find(key); }
  engine::Ref<engine::AssetBundleManifest> manifest_;
  std::set<std::string> keep_info_;
  std::unordered_map<std::string, std::shared_ptr<BundleInfo>> catch_bundles_;
};
