/*
 * Resolves content paths to source paths and bundle files, loads asset bundles with their
 * dependencies, and caches one entry per source path. Awake publishes the instance, then fills
 * path_transfor_ from the locator text and, in bundle mode, manifest_ and keep_info_ from their
 * files. Reads find or make a BundleInfo in catch_bundles_: ReadAsset loads through ReadBundle and
 * CheckLoadFinish within the call, while LoadAsset does the work as a coroutine. Entries hold
 * references to their dependencies, and Clear gives them back through Unload, which can lead on to
 * UnloadAsset. OnFinishUpdate drops this state and reads the files again.
 */
#include "shell/resources/resource_locator.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"
#include "shell/resources/ovix_sprite_atlas.h"
#include "shell/resources/platform_helper.h"

namespace {

engine::Ref<ResourceLocator>& InstanceRef() {
  static engine::Ref<ResourceLocator> instance;
  return instance;
}

bool& BundleModeFlag() {
  static bool mode = false;
  return mode;
}

std::string Tag(const std::string& text) { return std::string(ResourceLocator::CFG::TAG) + " " + text; }

// In std::filesystem an absolute right-hand side replaces the left: joining /data with /x gives
// /x, so a leading slash would leave the folder.
std::string Join(const std::string& a, const std::string& b) { return GameTools::ToSlashPath((std::filesystem::path(a) / b).string()); }

// The extension of a path: from the last dot of its last segment, dot included.
std::string ExtensionOf(const std::string& p) {
  size_t slash = p.find_last_of('/');
  size_t dot = p.find_last_of('.');
  // A dot before the last slash belongs to a folder: a.b/c has no extension, while a.b/c.d.e has
  // .e.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return p.substr(dot);
}

std::string RemoveAll(std::string s, const std::string& what) {
  // An empty string is found at position 0 every time, so the loop below would not end.
  if (what.empty()) return s;
  for (size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
  return s;
}

// Names from downloaded tables go into path joins: keep them inside the bundle folders.
bool SafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos ||
      name.find("://") != std::string::npos)
    return false;
  // Whole segments are compared, so a/../b is refused while a..b is accepted.
  for (const auto& part : std::filesystem::path(name))
    if (part == "..") return false;
  return true;
}

}  // namespace

// ---- paths ----

std::string ResourceLocator::ToCombinePath(const std::string& p_path) {
  const std::string ext = CFG::BUNDLE_EXTENSION;
  // A name that ends in the extension already is returned as it is, so the results of
  // GetBundlePath can pass through here without doubling it.
  if (p_path.size() >= ext.size() && p_path.compare(p_path.size() - ext.size(), ext.size(), ext) == 0) return p_path;
  return GameTools::ConnectStr(p_path, ext);
}

std::string ResourceLocator::ToStreamPath(const std::string& p_path) {
  return Join(Join(engine::Application::streamingAssetsPath(), CFG::HOTFIX_FOLDER), p_path);
}

std::string ResourceLocator::GetHotfixPath() { return Join(engine::Application::persistentDataPath(), CFG::HOTFIX_FOLDER); }

std::string ResourceLocator::ToHotfixPath(const std::string& p_path) { return Join(GetHotfixPath(), p_path); }

std::string ResourceLocator::ToPersistentPath(const std::string& p_path) {
  return Join(engine::Application::persistentDataPath(), p_path);
}

std::string ResourceLocator::ToOptimizePath(const std::string& p_path) {
  if (p_path.empty()) return "";
  std::string hot = ToHotfixPath(p_path);
  std::error_code ec;
  // A copy in the hotfix folder wins over the one in streaming assets. With the error_code
  // overload a failed check counts as missing instead of throwing.
  if (std::filesystem::exists(hot, ec)) return hot;
  return ToStreamPath(p_path);
}

std::string ResourceLocator::ToBundlePath(const std::string& p_path) {
  std::string s = ToOptimizePath(ToCombinePath(p_path));
  return s.find("://") != std::string::npos ? s : "file://" + s;
}

// ---- set-up ----

engine::Ref<ResourceLocator> ResourceLocator::Instance() { return InstanceRef(); }
bool ResourceLocator::IsBundleMode() { return BundleModeFlag(); }

void ResourceLocator::Init(bool p_bundle_mode) {
  // Set before the component is added, because Awake reaches ReadManifest, which reads this flag.
  BundleModeFlag() = p_bundle_mode;
  auto obj = engine::SceneObject::Create("ResourceManager");
  obj->AddComponent<ResourceLocator>();
}

void ResourceLocator::Awake() {
  // Published before anything is loaded: ReadBundle gets the locator through Instance() and puts
  // the entry in the Error state when there is none.
  InstanceRef() = engine::RefTo(this);
  if (auto* o = owner()) engine::Engine::Get().DontDestroyOnLoad(*o);
  catch_bundles_.clear();
  keep_info_.clear();
  path_transfor_.Clear();
  ReadLocators();
  ReadManifest();
}

void ResourceLocator::OnDestroy() { ClearCache(); }

void ResourceLocator::ClearCache() {
  // Clearing an entry releases its dependencies, which may erase themselves from catch_bundles_
  // through UnloadAsset. Looping over a copy keeps the iterators valid and the entries alive.
  auto snapshot = catch_bundles_;
  for (auto& [key, entry] : snapshot) entry->Clear(false);
  catch_bundles_.clear();
}

// Fills path_transfor_ with one source per non-empty line. The table keeps the first mapping of a
// key, so an earlier line wins over a later one. When the text cannot be loaded nothing is added,
// and GetSourcePath then hands unmapped paths back unchanged.
void ResourceLocator::ReadLocators() {
  auto text = ReadAsset<engine::TextAsset>(CFG::LOCATOR_FILE);
  if (!text) {
    engine::Log::Error(Tag("Locator load failed."));
    return;
  }
  const auto& bytes = text->bytes();
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Keys: four per line; bytes: the line and its bundle name (the stem is the start of the line,
  // the lower-cased stem the start of the bundle name).
  size_t lines = 1;
  if (!all.empty())
    for (const char *at = all.data(), *end = at + all.size(); (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))));
         ++at)
      ++lines;
  path_transfor_.Reserve(4 * lines, 2 * all.size() + 16);
  // Each line adds four keys: the source path, without its extension, that lower-cased, and
  // its bundle name. The keys are built in reused buffers.
  std::string base, bundle;
  const std::string_view bundleExt = CFG::BUNDLE_EXTENSION;
  static_assert(std::string_view(CFG::LOCATOR_SLASH) == "\r\n");
  const char* const chars = all.data();
  size_t start = 0;
  // Text that ends in a line break leaves start equal to all.size(); that last pass sees an empty
  // line, adds nothing and stops.
  while (start <= all.size()) {
    // The next "\r\n" (memchr finds its first byte fast).
    size_t end = std::string_view::npos;
    for (size_t from = start; from < all.size();) {
      const void* cr = std::memchr(chars + from, '\r', all.size() - from);
      if (!cr) break;
      const auto at = static_cast<size_t>(static_cast<const char*>(cr) - chars);
      if (at + 1 < all.size() && chars[at + 1] == '\n') {
        end = at;
        break;
      }
      // A lone carriage return is part of the line, so the search goes on after it.
      from = at + 1;
    }
    std::string_view line = all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty()) {
      // Spans are offsets into the arena, not pointers, so this one stays valid when the later
      // Store calls make the arena grow.
      const PathTable::Span source = path_transfor_.Store(line);
      // The extension: from the last dot of the last segment. The stem: every occurrence of the
      // extension removed; mostly it occurs once, at the end, and the stem starts the line.
      size_t dot = line.size();
      for (size_t i = line.size(); i-- > 0;) {
        if (line[i] == '/') break;
        if (line[i] == '.') {
          dot = i;
          break;
        }
      }
      std::string_view stem = line;
      bool ownBytes = false;
      if (dot < line.size()) {
        const std::string_view ext = line.substr(dot);
        // The stem can share the line's bytes only if the extension occurs nowhere earlier.
        // ui/Panel.prefab gives the prefix ui/Panel, but a.txt/b.txt must become a/b, which needs
        // bytes of its own.
        if (!std::memchr(line.data(), '.', dot) || line.substr(0, dot).find(ext) == std::string_view::npos) {
          stem = line.substr(0, dot);
        } else {
          base.assign(line);
          // Each search starts again from the front, so an occurrence formed by joining the two
          // sides of an erased one is removed too. The extension holds at least its dot, so the
          // loop ends.
          for (size_t at; (at = base.find(ext)) != std::string::npos;) base.erase(at, ext.size());
          stem = base;
          ownBytes = true;
        }
      }
      const PathTable::Span stemBytes = ownBytes ? path_transfor_.Store(stem) : PathTable::Span{source.offset, static_cast<uint32_t>(stem.size())};
      bundle.assign(stem);
      for (char& ch : bundle)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      bundle.append(bundleExt);  // as ToBundleName makes it
      // The lower-cased stem starts this name, so the third alias below reuses these bytes at the
      // stem's length. For ui/Panel.prefab the keys are the line itself, ui/Panel, ui/panel plus
      // the bundle extension, and ui/panel.
      const PathTable::Span name = path_transfor_.Store(bundle);
      // Within a line the order does not matter (all map to this line).
      const PathTable::Span aliases[] = {stemBytes, name, PathTable::Span{name.offset, static_cast<uint32_t>(stem.size())}};
      path_transfor_.AddStored(source, aliases);
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  path_transfor_.Flush();
  // Comes after the last use of the text's bytes; the table holds its own copies in its arena.
  UnloadAsset(CFG::LOCATOR_FILE, true);
}

void ResourceLocator::ReadManifest() {
  if (!IsBundleMode()) return;
  // Dropped first, so that a failed load leaves no manifest rather than the previous one.
  manifest_ = {};
  if (auto bytes = ReadBytes(PlatformHelper::GetName())) {
    if (auto bundle = engine::AssetBundle::LoadFromMemory(std::move(*bytes))) {
      auto names = bundle->GetAllAssetNames();
      if (!names.empty()) manifest_ = bundle->LoadAsset<engine::AssetBundleManifest>(names.front());
      bundle->Unload(false);
    }
  }
  if (!manifest_) engine::Log::Error(Tag("Manifesh load failed."));

  keep_info_.clear();
  auto info = ReadBytes(CFG::FILEINFO_FILE);
  // The flags carry no names: they are matched to the manifest's bundle list by position, so they
  // mean nothing without it.
  if (!info || !manifest_) return;
  const auto& all = manifest_->GetAllAssetBundles();
  for (size_t i = 0; i < all.size(); ++i) {
    // Each bundle has a 21-byte record whose last byte is the flag: bundle 0 reads byte 20, bundle
    // 1 byte 41. Bundles past the end of a short file are simply not marked resident.
    size_t at = 21 * i + 20;
    if (at < info->size() && (*info)[at] == 1) keep_info_.insert(all[i]);
  }
}

std::optional<std::vector<uint8_t>> ResourceLocator::ReadBytes(const std::string& p_path) {
  std::string url = ToOptimizePath(p_path);
  if (url.find("://") == std::string::npos) url = "file://" + url;
  std::optional<std::vector<uint8_t>> bytes;
  // A refused name is not read at all, but it takes the same path as a failed read: a warning and
  // an empty result.
  if (SafeName(p_path)) bytes = engine::ReadUrlBlocking(url);
  if (!bytes) engine::Log::Warning(Tag("ReadBytes failed:") + url);
  return bytes;
}

// ---- resolution ----

std::string ResourceLocator::GetSourcePath(const std::string& p) const {
  // The exact form is tried before the lower-case one. With the line ui/Panel.prefab in the table,
  // UI/Panel misses at first, then matches as ui/panel. An unmapped path stands for itself, so
  // there is a cache key for it too.
  if (auto s = FindSource(p)) return std::string(*s);
  if (auto s = FindSource(Ovix::ToLowerAscii(p))) return std::string(*s);
  return p;
}

std::string ResourceLocator::GetBundlePath(const std::string& p) const {
  auto found = FindSource(p);
  return ToBundleName(found ? std::string(*found) : p);
}

std::string ResourceLocator::ToBundleName(const std::string& p_source) {
  // ReadLocators builds the same name in place, and the two must stay equal: dependency names from
  // the manifest find their source through that key. ui/Panel.prefab gives ui/panel plus the
  // bundle extension.
  return GameTools::ConnectStr(Ovix::ToLowerAscii(RemoveAll(p_source, ExtensionOf(p_source))), CFG::BUNDLE_EXTENSION);
}

// keep_info_ holds bundle names as the manifest lists them, so the path is converted before the
// lookup.
bool ResourceLocator::IsResident(const std::string& p) const { return keep_info_.count(GetBundlePath(p)) > 0; }

std::shared_ptr<ResourceLocator::BundleInfo> ResourceLocator::GetBundle(const std::string& p_path) const {
  // The cache is keyed by source path, so the different accepted forms of one path share an entry.
  auto it = catch_bundles_.find(GetSourcePath(p_path));
  return it == catch_bundles_.end() ? nullptr : it->second;
}

bool ResourceLocator::IsSuccessLoad(const std::string& p_path) const {
  auto e = GetBundle(p_path);
  return e && e->IsSucc();
}

bool ResourceLocator::IsFinishLoad(const std::string& p_path) const {
  auto e = GetBundle(p_path);
  return e && e->IsFinish();
}

std::shared_ptr<ResourceLocator::BundleInfo> ResourceLocator::MakeEntry(const std::string& key, const std::string& p_path) {
  // The entry takes the manifest as it is now; one made before ReadManifest has run gets none and
  // so loads no dependencies. Callers look in the cache first, since the assignment below would
  // replace an existing entry.
  auto entry = std::make_shared<BundleInfo>(p_path, manifest_, IsResident(p_path));
  catch_bundles_[key] = entry;
  return entry;
}

// ---- reads ----

engine::Ref<engine::Asset> ResourceLocator::InternalReadAsset(const std::string& p_path, bool p_block, const Accept& accept) {
  std::string key = GetSourcePath(p_path);
  auto it = catch_bundles_.find(key);
  auto entry = it != catch_bundles_.end() ? it->second : MakeEntry(key, p_path);
  // With p_block false this loads the bundle and its dependencies but returns null, which is how
  // ReadBundle uses it.
  return entry->ReadAsset(p_block, accept);
}

engine::Routine ResourceLocator::LoadAssetAny(std::string p_path, Accept accept, std::function<void(engine::Ref<engine::Asset>)> p_callback) {
  // The locator may be destroyed while the routine is suspended, so this reference is tested
  // before the asset is read.
  auto self = engine::RefTo(this);
  std::string key = GetSourcePath(p_path);
  std::shared_ptr<BundleInfo> entry;
  if (auto it = catch_bundles_.find(key); it != catch_bundles_.end()) {
    entry = it->second;
    // Gives up one frame, so that the callback does not run inside the call that started the
    // routine.
    co_await engine::EndOfFrame{};
  } else {
    entry = MakeEntry(key, p_path);
    co_await entry->LoadAsset();
  }
  if (!p_callback) co_return;
  engine::Ref<engine::Asset> asset;
  // An entry cleared during the wait is not loaded again; the callback still runs, with null.
  if (self && !entry->cleared()) asset = entry->ReadAsset(true, accept);
  engine::Log::Info("Load2:" + key + ", " + (asset ? asset->name() : std::string("null")));
  p_callback(asset);
}

engine::Routine ResourceLocator::Preload(std::string p_path) {
  std::string key = GetSourcePath(p_path);
  if (catch_bundles_.count(key)) co_return;
  auto entry = MakeEntry(key, p_path);
  co_await entry->LoadAsset();
}

engine::Routine ResourceLocator::KeepPreload() {
  if (!IsBundleMode()) co_return;
  auto self = engine::RefTo(this);
  // Copied because OnFinishUpdate can refill keep_info_ while a preload is suspended.
  std::vector<std::string> names(keep_info_.begin(), keep_info_.end());
  for (const auto& name : names) {
    if (!self) co_return;
    co_await Preload(name);
  }
}

// ---- unloading ----

void ResourceLocator::UnloadAsset(const std::string& p_path, bool p_unloaded) {
  auto it = catch_bundles_.find(GetSourcePath(p_path));
  if (it == catch_bundles_.end()) return;
  auto entry = it->second;
  // Erased before Clear, which can come back here for the dependencies and change the map. The
  // local pointer keeps the entry alive meanwhile.
  catch_bundles_.erase(it);
  entry->Clear(p_unloaded);
}

void ResourceLocator::UnloadAll(bool p_unloaded) {
  auto snapshot = catch_bundles_;
  // Clear empties an entry's path, so the map keys are noted for the removal below.
  std::vector<std::string> noted;
  for (auto& [key, entry] : snapshot) {
    if (entry->IsResident()) continue;
    entry->Clear(p_unloaded);
    noted.push_back(key);
  }
  for (const auto& key : noted) catch_bundles_.erase(key);
}

void ResourceLocator::OnFinishUpdate() {
  // The table must be emptied before the new locator is read: the first mapping of a key wins, so
  // old ones would hide the new.
  path_transfor_.Clear();
  manifest_ = {};
  ClearCache();
  ReadLocators();
  ReadManifest();
}

// ---- BundleInfo ----

ResourceLocator::BundleInfo::BundleInfo(std::string p_path, engine::Ref<engine::AssetBundleManifest> p_manifest, bool resident)
    : path(std::move(p_path)), manifest_(std::move(p_manifest)), is_resident_(resident) {}

std::string ResourceLocator::BundleInfo::GetPath(const std::string& p_name) const { return Join(path, p_name); }

// Gives back one reference. At zero the bundle is unloaded, but only if the cache still holds this
// very entry; a newer entry under the same path is left alone.
void ResourceLocator::BundleInfo::Unload(bool p_unloaded) {
  --ref_count_;
  if (ref_count_ > 0 || cleared_) return;
  auto locator = Instance();
  if (!locator) return;
  auto cached = locator->GetBundle(path);
  if (cached.get() == this) locator->UnloadAsset(path, p_unloaded);
}

void ResourceLocator::BundleInfo::Clear(bool p_unloaded) {
  if (cleared_) return;
  // Set before the dependencies are released, because in a cycle their release leads back here and
  // must stop. Suspended LoadAsset routines also watch this flag to give up.
  cleared_ = true;
  auto keep = shared_from_this();
  if (ab_) ab_->Unload(p_unloaded);
  ab_ = {};
  auto depends = std::move(depends_);
  depends_.clear();
  for (auto& d : depends) d->Unload(p_unloaded);
  has_depends_ = false;
  path.clear();
  state = State::None;
  manifest_ = {};
  cache_obj_ = {};
  ab_request_.reset();
}

void ResourceLocator::BundleInfo::ReadBundle(bool /*p_block*/) {
  if (state != State::None || cleared_) return;
  // Marked before the dependencies are visited: when A needs B and B needs A, the inner read finds
  // A already loading and returns instead of recursing without end.
  state = State::Loading;
  auto locator = Instance();
  if (!locator) {
    state = State::Error;
    return;
  }
  std::string name = locator->GetBundlePath(path);
  if (!SafeName(name)) {
    state = State::Error;
    engine::Log::Error(Tag("Read failed path = ") + name);
    return;
  }
  ab_request_ = engine::AssetBundleCreateRequest::LoadFromFileAsync(ToBundlePath(name));
  if (!manifest_) return;
  auto deps = manifest_->GetAllDependencies(ToCombinePath(name));
  if (deps.empty()) return;
  has_depends_ = true;
  auto self = shared_from_this();
  for (const auto& dep : deps) {
    // The manifest lists bundle names while path may be any accepted form, so both are resolved
    // before they are compared.
    if (locator->GetSourcePath(dep) == locator->GetSourcePath(path)) continue;  // never itself
    auto d = locator->GetBundle(dep);
    if (!d) {
      // MakeEntry puts the dependency into the cache during this call, so the second lookup can
      // find it.
      locator->InternalReadAsset(dep, false, nullptr);
      d = locator->GetBundle(dep);
    }
    // A dependency listed twice is referenced once, to match the single Unload it gets in Clear.
    if (!d || std::find(depends_.begin(), depends_.end(), d) != depends_.end()) continue;
    depends_.push_back(d);
    d->SetRef();
  }
}

void ResourceLocator::BundleInfo::CheckLoadFinish(bool /*p_block*/) {
  // Takes the result of a request started by ReadBundle or by LoadAsset. Resetting the request
  // afterwards tells a suspended LoadAsset that the result has been taken.
  if (IsFinish() || !ab_request_) return;
  ab_ = ab_request_->assetBundle();
  state = ab_ ? State::Done : State::Error;
  ab_request_.reset();
  if (state == State::Error) {
    auto locator = Instance();
    std::string where = locator ? ToBundlePath(locator->GetBundlePath(path)) : path;
    engine::Log::Error(Tag("Read failed path = ") + where);
  }
}

engine::Ref<engine::Asset> ResourceLocator::BundleInfo::ReadAsset(bool p_block, const Accept& accept) {
  auto keep = shared_from_this();
  engine::Ref<engine::Asset> asset;
  if (cache_obj_) {
    asset = cache_obj_;
  } else {
    ReadBundle(p_block);
    CheckLoadFinish(p_block);
    // Without p_block the caller wanted only the bundle, so no asset is taken from it.
    if (state != State::Done || !p_block || !ab_) return {};
    auto names = ab_->GetAllAssetNames();
    if (names.empty()) return {};
    std::string chosen;
    // A single asset is taken whatever its name. Among several, the first whose name ends in the
    // lower-cased source path is chosen: for ui/Panel.prefab that could be assets/ui/panel.prefab.
    // Without a match the result is null.
    if (names.size() == 1) {
      chosen = names.front();
    } else if (auto locator = Instance()) {
      std::string want = Ovix::ToLowerAscii(locator->GetSourcePath(path));
      for (const auto& n : names)
        if (n.size() >= want.size() && n.compare(n.size() - want.size(), want.size(), want) == 0) {
          chosen = n;
          break;
        }
    }
    if (chosen.empty()) return {};
    asset = ab_->LoadAssetObject(chosen, accept);
    cache_obj_ = asset;
  }
  // A cached object may have been loaded for a caller with another accept, so it is tested against
  // this one.
  if (!asset || (accept && !accept(*asset.Get()))) return {};
  return asset;
}

// Loads the bundle over several frames, its dependencies first, and holds a pointer to itself so
// that it outlives each wait. If a load has already begun it returns at once, without waiting for
// that load to finish.
engine::Routine ResourceLocator::BundleInfo::LoadAsset() {
  auto self = shared_from_this();
  if (state != State::None) co_return;
  auto locator = Instance();
  if (!locator) co_return;
  std::string name = locator->GetBundlePath(path);
  if (!SafeName(name)) {
    state = State::Error;
    engine::Log::Error(Tag("Read failed path = ") + name);
    co_return;
  }
  std::string url = ToBundlePath(name);
  if (manifest_) {
    auto deps = manifest_->GetAllDependencies(ToCombinePath(name));
    if (!deps.empty()) has_depends_ = true;
    for (const auto& dep : deps) {
      if (locator->GetSourcePath(dep) == locator->GetSourcePath(path)) continue;
      auto d = locator->GetBundle(dep);
      if (!d) {
        // The next lookup succeeds only if the routine has by then run as far as MakeEntry;
        // otherwise the dependency is passed over.
        locator->StartRoutine(locator->LoadAssetAny(dep, nullptr, nullptr));
        d = locator->GetBundle(dep);
      }
      if (!d || std::find(depends_.begin(), depends_.end(), d) != depends_.end()) continue;
      d->SetRef();
      depends_.push_back(d);
    }
  }
  state = State::Loading;
  // Wait for the dependencies, but never for one that itself waits for this bundle, directly or
  // through others: every cycle ends.
  auto reachesSelf = [&](const std::shared_ptr<BundleInfo>& from) {
    // Walks the dependency graph from the given bundle; the seen set ends loops that do not
    // include this one. When A needs B and B needs A, each finds itself behind the other, neither
    // waits, and both load.
    std::set<const BundleInfo*> seen{from.get()};
    std::vector<const BundleInfo*> todo{from.get()};
    while (!todo.empty()) {
      const BundleInfo* at = todo.back();
      todo.pop_back();
      for (const auto& next : at->depends_) {
        if (next == self) return true;
        if (seen.insert(next.get()).second) todo.push_back(next.get());
      }
    }
    return false;
  };
  auto pending = [&] {
    for (const auto& d : depends_) {
      if (d->IsFinish()) continue;
      if (reachesSelf(d)) continue;
      return true;
    }
    return false;
  };
  while (!cleared_ && pending()) co_await engine::WaitSeconds{0.1f};
  // Clear has already run and does nothing a second time, so a bundle requested from here on would
  // not be unloaded by it.
  if (cleared_) co_return;
  auto request = engine::AssetBundleCreateRequest::LoadFromFileAsync(url);
  ab_request_ = request;
  engine::WaitUntil loaded{[request] { return request->isDone(); }};
  co_await loaded;
  if (cleared_) co_return;
  // A blocking read may have taken the result during the wait; it has then set ab_ and state and
  // reset the member, which no longer equals the local request.
  if (ab_request_ == request) {
    ab_ = request->assetBundle();
    state = ab_ ? State::Done : State::Error;
    ab_request_.reset();
  }
}

void ResourceLocator::BundleInfo::PrintAll() const {
  if (state != State::Done || !ab_) return;
  std::string text = std::string(CFG::TAG) + " Bundle:" + path;
  for (const auto& n : ab_->GetAllAssetNames()) text += "\n" + n;
  engine::Log::Info(text);
}
