/*
 * Loads content by path through a replaceable bundle source, and keeps a table of sprite atlases
 * with the time each was last asked for. The source is fetched through hooks at every call;
 * without one, bundle reads give null, releases do nothing and asynchronous loads log an error but
 * still call back. Init connects the pool and template loaders and starts the source. InitAtlas
 * separately starts the repeating sweep that drops idle atlases from the table that GetAtlas
 * fills.
 */
#include "shell/resources/resource_manager.h"

#include "base/bool_text.h"
#include "shell/resources/resource_locator.h"

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/tween/tween.h"
#include "foundation/pools/scene_object_pool.h"

namespace {

constexpr float kSweepInterval = 33.0f;   // seconds of real time between sweeps
constexpr float kAtlasIdleLimit = 300.0f;  // an atlas idle longer than this may go

float Now() { return engine::Time::realtimeSinceStartup(); }

}  // namespace

// ---- atlas table ----

ResourceManager::ResourceData* ResourceManager::AtlasTable::Find(const std::string& key) {
  // The pointer leads into the slot itself, so it must not be used after the entry is removed or
  // the table cleared.
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &slots_[it->second]->second;
}

// Fills the most recently freed slot, or appends one: with slots 0 to 2 and slot 1 freed, the next
// two entries go to 1 and 3. The key must not be in the table yet, since a second Add would leave
// the old slot occupied but out of the index; GetAtlas calls Find first.
ResourceManager::ResourceData& ResourceManager::AtlasTable::Add(const std::string& key, ResourceData data) {
  size_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    slots_[slot].emplace(key, std::move(data));
  } else {
    slot = slots_.size();
    slots_.emplace_back(std::in_place, key, std::move(data));
  }
  index_[key] = slot;
  return slots_[slot]->second;
}

// Goes by slot order, which is not age order once slots are reused, and removes one entry at most.
bool ResourceManager::AtlasTable::RemoveFirst(const std::function<bool(const ResourceData&)>& match) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i] || !match(slots_[i]->second)) continue;
    // The key lives in the slot, so the index entry has to go before the slot is reset.
    index_.erase(slots_[i]->first);
    slots_[i].reset();
    free_.push_back(i);
    return true;
  }
  return false;
}

std::vector<std::string> ResourceManager::AtlasTable::Keys() const {
  std::vector<std::string> out;
  for (const auto& s : slots_)
    if (s) out.push_back(s->first);
  return out;
}

void ResourceManager::AtlasTable::Clear() {
  slots_.clear();
  free_.clear();
  index_.clear();
}

// ---- set-up and plug-ins ----

// The bundle locator serves unless a test registers another source (or none).
ResourceManager::LocatorHooks& ResourceManager::LocatorPlugin() {
  static LocatorHooks hooks{[](bool mode) { ResourceLocator::Init(mode); },
                            []() -> std::shared_ptr<IResourceSource> {
                              auto locator = ResourceLocator::Instance();
                              return locator ? locator.Get() : nullptr;
                            }};
  return hooks;
}

// The bundle-mode argument is ignored; the log line and the hook both get true. The loaders can be
// installed before the locator exists because they look it up only when called.
void ResourceManager::Init(bool p_updatable, bool /*p_bundle_mode*/) {
  InstallPoolLoader();
  updatable_ = p_updatable;
  engine::Log::Info(std::string("ResourceManager.Init:update = ") + base::BoolText(updatable_) + ", bundle = " + base::BoolText(true));
  if (LocatorPlugin().init) LocatorPlugin().init(true);
}

// Replaces both hooks at once and takes effect at the next lookup, as the source is not cached
// here.
void ResourceManager::RegisterLocator(LocatorHooks hooks) { LocatorPlugin() = std::move(hooks); }

void ResourceManager::InstallPoolLoader() {
  SceneObjectPool::SetTemplateLoader([](const std::string& path) { return Load<engine::Template>(path); });
  // Bundles come first, then the engine's built-in resources; a failure is logged only when both
  // give nothing.
  engine::TemplateAssets::SetLoader([](const std::string& path, const engine::TemplateAssets::Accept& accept) {
    auto asset = ReadFromBundles(path, accept);
    if (!asset.alive()) {
      asset = engine::Resources::LoadTyped(path, accept);
    }
    if (!asset.alive()) LoadFailed(path);
    return asset;
  });
}

std::shared_ptr<IResourceSource> ResourceManager::Locator() {
  auto& hooks = LocatorPlugin();
  return hooks.instance ? hooks.instance() : nullptr;
}

// The registered hooks and the installed loaders are left as they are.
void ResourceManager::ResetState() {
  updatable_ = false;
  Load_ErrorLog = true;
  HotResDownloadOver = false;
  mAtlasList.Clear();
  p2pmap.clear();
}

std::vector<std::string> ResourceManager::AtlasCacheKeys() { return mAtlasList.Keys(); }

// ---- loading ----

engine::Ref<engine::Asset> ResourceManager::ReadFromBundles(const std::string& path, const IResourceSource::AssetFilter& accept) {
  if (auto locator = Locator()) return locator->ReadAsset(path, accept);
  return {};
}

void ResourceManager::LoadFailed(const std::string& path) {
  if (Load_ErrorLog) engine::Log::Error("load fail:" + path);
}

namespace {

// Takes its arguments by value because a coroutine can outlive the caller's references. The
// callback receives null, so a waiting caller still gets an answer.
engine::Routine ReportMissingLocator(std::string path, IResourceSource::OnLoad onload) {
  engine::Log::Error("ResourceManager.LoadAsync: no resource locator to load " + path);
  if (onload) onload(nullptr);
  co_return;
}

}  // namespace

engine::Routine ResourceManager::LoadAsyncAny(const std::string& path, IResourceSource::AssetFilter accept, IResourceSource::OnLoad onload) {
  if (auto locator = Locator()) return locator->LoadAsset(path, std::move(accept), std::move(onload));
  return ReportMissingLocator(path, std::move(onload));
}

void ResourceManager::Release(const std::string& p_path, bool p_unload_instance) {
  if (auto locator = Locator()) locator->UnloadAsset(p_path, p_unload_instance);
}

// The engine's sweep comes last, so that assets let go by the locator and the pool can count as
// unused.
void ResourceManager::UnloadUnused() {
  if (auto locator = Locator()) locator->UnloadAll(false);
  ClearPool();
  engine::Resources::UnloadUnusedAssets();
}

void ResourceManager::ClearPool() { SceneObjectPool::Clear(); }

// Lower-cases only and adds no extension. The returned reference points into the cache, which
// ResetState clears.
const std::string& ResourceManager::Path2ABPath(const std::string& path) {
  auto it = p2pmap.find(path);
  if (it == p2pmap.end()) it = p2pmap.emplace(path, Ovix::ToLowerAscii(path)).first;
  return it->second;
}

// ---- atlases ----

engine::Ref<Ovix::OvixSpriteAtlas> ResourceManager::GetAtlas(const std::string& name) {
  if (auto* entry = mAtlasList.Find(name)) {
    // An atlas that is gone is loaded again into the same entry. The time is renewed even when
    // that load fails.
    if (!entry->atlas.alive()) entry->atlas = Load<Ovix::OvixSpriteAtlas>(name);
    entry->time = Now();
    return entry->atlas;
  }
  // Added even when nothing was found, so that the next lookup tries again through the entry.
  auto atlas = Load<Ovix::OvixSpriteAtlas>(name);
  return mAtlasList.Add(name, ResourceData{atlas, Now()}).atlas;
}

engine::Ref<engine::Sprite> ResourceManager::GetSprite(const std::string& atlasName, const std::string& spriteName) {
  // "UI" becomes "Atlas/ui", which is also the key in the atlas table.
  const std::string path = "Atlas/" + Ovix::ToLowerAscii(atlasName);
  auto atlas = GetAtlas(path);
  if (!atlas.alive()) engine::Log::Error("ResourceManager.GetSprite GetAtlas[" + path + "] is not found!");
  try {
    return atlas->GetSprite(spriteName);
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    engine::Log::Error("ResourceManager.GetSprite GetAtlas[" + path + "] try sprite:" + spriteName + " is not found!");
    // This one sprite name gets the two lines above but not the third.
    if (spriteName != "element1201")
      engine::Log::Error("ResourceManager.GetSprite GetAtlas[" + path + "] sprite:" + spriteName + " is not found!");
    return {};
  }
}

// Each call starts a sequence of its own, so call it once.
void ResourceManager::InitAtlas() {
  engine::tween::NewSequence()->AppendInterval(kSweepInterval).AppendCallback(&ResourceManager::SweepAtlases).SetLoops(-1).SetUpdate(true);
}

void ResourceManager::SweepAtlases() {
  const float now = Now();
  // One atlas at most goes per sweep. Last used at 0 s with sweeps every 33 s, it survives the
  // sweep at 297 s and goes at 330 s; a second one equally idle waits until 363 s. Entries whose
  // atlas is not alive stay, ready for GetAtlas to fill again.
  mAtlasList.RemoveFirst([now](const ResourceData& d) { return d.atlas.alive() && now - d.time > kAtlasIdleLimit; });
}
