/*
 * Reads and writes the binary bundle format and turns its entries into assets on request.
 * ReadUrlBlocking fetches the bytes, DecodeFrom checks the layout of the whole bundle, and
 * LoadAssetObject parses a single entry the first time it is asked for. The results stay in
 * loaded_, which later requests use instead of the entry's bytes. Asynchronous requests take the
 * same blocking path, but run at the end of a frame or as soon as their bundle is asked for.
 */
#include "engine/bundles/asset_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/assets/templates.h"
#include "engine/bundles/manifest_json.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

constexpr char kMagic[4] = {'O', 'V', 'X', 'B'};
constexpr uint32_t kMaxNameLength = 4096;

// Cursor over a buffer it does not own. Every read checks left() before it moves, so pos_ stays
// within the buffer and left() cannot wrap; the starting offset must also lie within it.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& b, size_t from) : b_(b), pos_(from) {}
  bool U32(uint32_t& v) {
    if (left() < 4) return false;
    v = 0;
    // Little-endian, built from the highest byte down: 02 01 00 00 gives 1, then (1 << 8) | 2 =
    // 258.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b_[pos_ + static_cast<size_t>(i)];
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (left() < 8) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b_[pos_ + static_cast<size_t>(i)];
    pos_ += 8;
    return true;
  }
  bool Bytes(uint64_t n, std::vector<uint8_t>& out) {
    // Compared as 64-bit before anything is added to pos_, so a huge length cannot wrap round and
    // pass.
    if (n > left()) return false;
    out.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool Text(uint32_t max, std::string& out) {
    uint32_t n = 0;
    if (!U32(n) || n > max || n > left()) return false;
    out.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    // Text holding a zero byte is refused, although the cursor has already moved past it; callers
    // give up on the first failure.
    return out.find('\0') == std::string::npos;
  }
  size_t left() const { return b_.size() - pos_; }
  size_t pos() const { return pos_; }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Cuts the directories and everything from the first dot: "ui/star.big.png" gives "star". Without
// a slash, npos + 1 is 0 and the whole name is used.
std::string StemOf(const std::string& name) {
  std::string base = name.substr(name.find_last_of('/') + 1);
  return base.substr(0, base.find('.'));
}

}  // namespace

// Returns the list as stored, without following it further. An unknown bundle looks the same as
// one with no dependencies.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
  auto it = deps_.find(bundle);
  return it == deps_.end() ? std::vector<std::string>{} : it->second;
}

// Writes the magic, version and count (12 bytes), then for each entry the name and tag with 32-bit
// lengths and the data with a 64-bit one. One entry "a" tagged "text" with 3 data bytes takes 12 +
// 5 + 8 + 11 = 36 bytes. DecodeFrom must be changed along with it.
std::vector<uint8_t> AssetBundle::Encode(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  PutU32(out, kVersion);
  PutU32(out, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    PutU32(out, static_cast<uint32_t>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutU32(out, static_cast<uint32_t>(e.tag.size()));
    out.insert(out.end(), e.tag.begin(), e.tag.end());
    PutU64(out, e.data.size());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

std::optional<std::vector<AssetBundle::Entry>> AssetBundle::Decode(const std::vector<uint8_t>& bytes, std::string* error) {
  return DecodeFrom(bytes, nullptr, error);
}

std::optional<std::vector<AssetBundle::Entry>> AssetBundle::Decode(std::vector<uint8_t>&& bytes, std::string* error) {
  return DecodeFrom(bytes, &bytes, error);
}

// owned is null, or the same buffer as bytes when its storage may be reused. In that case the
// buffer may be cut or emptied even if decoding fails, so the caller must not use it afterwards.
std::optional<std::vector<AssetBundle::Entry>> AssetBundle::DecodeFrom(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* owned,
                                                                       std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::vector<Entry>> {
    if (error) *error = why;
    return std::nullopt;
  };
  // Twelve bytes cover the magic, version and count, which is why the two U32 results below go
  // unchecked.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("not a bundle");
  Reader r(bytes, 4);
  uint32_t version = 0, count = 0;
  r.U32(version);
  r.U32(count);
  if (version != kVersion) return fail("unsupported bundle version");
  // Every asset takes at least 16 bytes of lengths.
  if (count > r.left() / 16) return fail("asset count larger than the bundle");
  std::vector<Entry> entries;
  // The count check bounds this allocation: a 1000-byte bundle has 988 bytes after the header, so
  // at most 61 entries.
  entries.reserve(count);
  std::set<std::string> names;
  bool taken = false;
  for (uint32_t i = 0; i < count; ++i) {
    Entry e;
    uint64_t size = 0;
    // Fields are read in file order and the first failure stops the chain. Since size is checked
    // here, the Bytes call below cannot fail.
    if (!r.Text(kMaxNameLength, e.name) || !r.Text(64, e.tag) || !r.U64(size) || size > r.left())
      return fail("truncated or corrupt asset entry");
    if (owned && i + 1 == count && size == r.left()) {
      // The last asset runs to the end: its bytes stay in the buffer they were read into (the
      // reader is not used after this).
      owned->erase(owned->begin(), owned->begin() + static_cast<std::ptrdiff_t>(r.pos()));
      e.data = std::move(*owned);
      taken = true;
    } else {
      r.Bytes(size, e.data);
    }
    if (!names.insert(e.name).second) return fail("duplicate asset name");
    entries.push_back(std::move(e));
  }
  // Once the buffer has been moved out, left() would subtract from an empty vector's size, so
  // taken must be tested first.
  if (!taken && r.left() != 0) return fail("trailing bytes after the last asset");
  return entries;
}

AssetBundle::AssetBundle(std::vector<Entry> entries) : entries_(std::move(entries)) {}

// Copies the bytes so that the caller's vector stays intact; the temporary selects the overload
// below.
Ref<AssetBundle> AssetBundle::LoadFromMemory(const std::vector<uint8_t>& bytes) { return LoadFromMemory(std::vector<uint8_t>(bytes)); }

Ref<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t>&& bytes) {
  std::string why;
  auto entries = Decode(std::move(bytes), &why);
  if (!entries) {
    Log::Warning("AssetBundle: " + why);
    return {};
  }
  auto bundle = std::make_shared<AssetBundle>(std::move(*entries));
  // Gives the engine a share, so the bundle lives on after this function's own pointer is gone.
  Engine::Get().Keep(bundle);
  return Ref<AssetBundle>(bundle);
}

Ref<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
  auto bytes = ReadUrlBlocking(path);
  // An unreadable file gives an empty reference without a warning; contents that do not decode are
  // logged by LoadFromMemory.
  if (!bytes) return {};
  auto b = LoadFromMemory(std::move(*bytes));
  if (b) b->set_name(path);
  return b;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

// One entry can yield several assets, and accept picks the first that suits. A failed read is
// stored as an empty list, so it is neither repeated nor logged again.
Ref<Asset> AssetBundle::LoadAssetObject(const std::string& name, const std::function<bool(const Asset&)>& accept) {
  if (IsDestroyed()) return {};
  auto cached = loaded_.find(name);
  if (cached == loaded_.end()) {
    Entry* entry = nullptr;
    for (auto& e : entries_)
      if (e.name == name) entry = &e;
    if (!entry) return {};
    AssetReadMark mark(this, name, this->name().empty() ? name : this->name() + ":" + name);
    // loaded_ gets the name only after the read, so an atlas whose texture leads back to itself
    // would otherwise recurse without end. Nothing is stored here, which leaves the result to the
    // outer read.
    if (mark.cycle()) return {};
    std::vector<std::shared_ptr<Asset>> assets;
    try {
      std::string stem = StemOf(entry->name);
      if (entry->tag == "text") {
        // An entry is read once: from now on its asset is found in loaded_.
        assets.push_back(std::make_shared<TextAsset>(std::move(entry->data)));
      } else if (entry->tag == "data") {
        assets.push_back(DataAssetTypes::Parse(nlohmann::json::parse(entry->data.begin(), entry->data.end())));
      } else if (entry->tag == "template") {
        assets.push_back(Template::Parse(stem, nlohmann::json::parse(entry->data.begin(), entry->data.end())));
      } else if (entry->tag == "texture") {
        auto tex = Texture2D::DecodePng(entry->data);
        if (!tex) throw std::runtime_error("bad PNG image");
        Rect whole{0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
        // The texture goes before its full-size sprite, so a request without accept gets the
        // texture.
        assets.push_back(tex);
        assets.push_back(std::make_shared<Sprite>(Ref<Texture2D>(tex), whole));
      } else if (entry->tag == "atlas") {
        auto doc = nlohmann::json::parse(entry->data.begin(), entry->data.end());
        auto tex = LoadAsset<Texture2D>(doc.at("texture").get<std::string>());
        std::map<std::string, std::shared_ptr<Sprite>> sprites;
        for (const auto& [sname, r] : doc.at("sprites").items()) {
          // at() throws on a list that is too short, so one bad rectangle discards the whole
          // atlas.
          auto s = std::make_shared<Sprite>(tex, Rect{ReadFloat(r.at(0)), ReadFloat(r.at(1)), ReadFloat(r.at(2)), ReadFloat(r.at(3))});
          s->set_name(sname);
          sprites[sname] = s;
        }
        assets.push_back(std::make_shared<SpriteAtlas>(std::move(sprites)));
      } else if (entry->tag == "manifest") {
        assets.push_back(ParseManifestJson(entry->data));
      } else {
        throw std::runtime_error("unknown asset tag " + entry->tag);
      }
    } catch (const std::exception& e) {
      Log::Warning("AssetBundle: cannot read " + name + ": " + e.what());
      assets.clear();
    }
    if (mark.failed()) assets.clear();
    for (auto& a : assets)
      if (a->name().empty()) a->set_name(StemOf(name));
    // Reading an atlas can load other entries into loaded_ meanwhile, so the iterator is taken
    // afresh from the insertion.
    cached = loaded_.emplace(name, std::move(assets)).first;
  }
  for (const auto& a : cached->second)
    if (!accept || accept(*a)) return Ref<Asset>(a);
  return {};
}

// With true the loaded assets are destroyed along with the bundle; with false they pass to the
// engine and stay usable. Entries that were not loaded are dropped either way.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (IsDestroyed()) return;
  for (auto& [name, assets] : loaded_)
    for (auto& a : assets) {
      if (unloadAllLoadedObjects) {
        Engine::Get().Keep(a);
        Engine::Get().DestroyImmediate(a.get());
      } else {
        Engine::Get().Keep(a);  // lives on, owned by the engine, until destroyed
      }
    }
  loaded_.clear();
  entries_.clear();
  // Must stay last: the bundle may be gone after this call, so no member can be used.
  Engine::Get().DestroyImmediate(this);
}

// Pending asynchronous loads, completed once per frame.
class BundleLoads {
 public:
  static void Add(const std::shared_ptr<AssetBundleCreateRequest>& r) {
    auto& s = Get();
    // The hook dies with the engine that holds it (and its token with it); a load after an
    // engine reset registers it with the new one.
    if (s.hook_token.expired()) {
      s.pending.clear();
      auto token = std::make_shared<int>(0);
      s.hook_token = token;
      // The hook's captured token is what keeps hook_token alive once Add returns, so it expires
      // when the engine drops its hooks.
      Engine::Get().AddFrameHook(FramePhase::EndOfFrame, [token] { Poll(); });
    }
    s.pending.push_back(r);
  }

 private:
  struct State {
    std::weak_ptr<int> hook_token;
    // Weak, so a request its caller has let go of before the end of the frame is not loaded.
    std::vector<std::weak_ptr<AssetBundleCreateRequest>> pending;
  };
  static State& Get() {
    static State s;
    return s;
  }
  static void Poll() {
    // Taken out first, so a request added while the batch runs goes into the new list and waits
    // for the next frame.
    auto batch = std::move(Get().pending);
    Get().pending.clear();
    for (auto& w : batch)
      if (auto r = w.lock()) r->Complete();
  }
};

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::LoadFromFileAsync(const std::string& url) {
  auto r = std::make_shared<AssetBundleCreateRequest>(url);
  BundleLoads::Add(r);
  return r;
}

void AssetBundleCreateRequest::Complete() {
  if (done_) return;
  // Set before loading, so Poll and assetBundle() together load once, and a failed load is not
  // tried again.
  done_ = true;
  bundle_ = AssetBundle::LoadFromFile(url_);
}

Ref<AssetBundle> AssetBundleCreateRequest::assetBundle() {
  // Asking early does the load at once, blocking the caller; Poll later finds it done.
  Complete();
  return bundle_;
}

std::optional<std::vector<uint8_t>> ReadUrlBlocking(const std::string& url) {
  std::string path = url;
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  else if (path.find("://") != std::string::npos) return std::nullopt;
  // open() would stop at a zero byte and use a shorter path than the one given.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // One read into a buffer of the file's size (more only if the file grew meanwhile).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The spare byte lets the last read find the end without growing: a 100-byte file fills 100 of
  // 101, and the next read returns 0.
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
  size_t done = 0;
  for (;;) {
    // A read with no room left would return 0 and look like the end of the file. The size starts
    // at 1 or more, so doubling does enlarge it.
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

}  // namespace engine
