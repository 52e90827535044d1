/*
 * Turns files below the resources folder into assets and caches them by resource path. A load
 * checks the path, looks in the cache and otherwise reads the files whose name matches, choosing a
 * parser by suffix: JSON templates, typed data assets, PNG images, sprite atlases or raw text.
 * Reading one asset can load another, so a per-thread stack of reads in progress detects reference
 * cycles and makes the assets on the cycle fail. PNG data is decoded through libpng into 8-bit
 * RGBA under a pixel budget. A path that yields nothing is cached too, until unused assets are
 * unloaded or the root folder changes.
 */
#include "engine/assets/assets.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <new>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A resource path stays inside the resources folder.
bool SafeRelativePath(const std::string& path) {
  // Refuses empty and absolute paths, backslashes and embedded NUL characters.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos)
    return false;
  std::filesystem::path p(path);
  // Compares whole path components, so "a/../b" is refused while "a..b/c" is accepted.
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

struct Cache {
  std::filesystem::path root;
  // An empty list records that the path was read and gave nothing, which saves reading the folder
  // again.
  std::unordered_map<std::string, std::vector<std::shared_ptr<Asset>>> byPath;
};

Cache& ResourceCache() {
  static Cache cache;
  const auto& root = Engine::Get().settings().resourcesPath;
  // Entries belong to one root folder, so a changed setting empties the cache on the next access.
  if (cache.root != root) {
    cache.byPath.clear();
    cache.root = root;
  }
  return cache;
}

// A file that cannot be opened gives an empty vector rather than an error; the JSON and PNG
// readers then reject it, while the text reader makes an empty asset.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

namespace {

struct ReadFrame {
  // Keeps equal names from different owners apart.
  const void* owner;
  std::string name;
  std::string label;
  bool failed;
};

std::vector<ReadFrame>& ReadsInProgress() {
  // One stack per thread, so two threads reading the same asset do not look like a cycle.
  thread_local std::vector<ReadFrame> frames;
  return frames;
}

}  // namespace

// Looks for the same asset further down the stack. With a, b and c in progress, a new read of b
// marks b and c as failed, leaves a alone and logs "b -> c -> b". A mark that finds a cycle pushes
// no frame of its own.
AssetReadMark::AssetReadMark(const void* owner, const std::string& name, const std::string& label) {
  auto& frames = ReadsInProgress();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].owner != owner || frames[i].name != name) continue;
    cycle_ = true;
    std::string chain;
    for (size_t j = i; j < frames.size(); ++j) {
      chain += frames[j].label + " -> ";
      frames[j].failed = true;
    }
    Log::Warning("Asset reference cycle, not loaded: " + chain + label);
    return;
  }
  frames.push_back(ReadFrame{owner, name, label, false});
  // An index, because a nested read may grow the vector and move its frames.
  index_ = frames.size() - 1;
}

AssetReadMark::~AssetReadMark() {
  // Pops the last frame, so marks must end in the reverse order of their creation. A cycle mark
  // has nothing to pop.
  if (!cycle_) ReadsInProgress().pop_back();
}

bool AssetReadMark::failed() const { return !cycle_ && ReadsInProgress()[index_].failed; }

std::map<std::string, DataAssetTypes::Entry>& DataAssetTypes::Table() {
  static std::map<std::string, Entry> table;
  return table;
}

// Walks with its own stack instead of recursion, so a deeply nested document cannot exhaust the
// call stack. Only arrays and objects count as levels: [[1]] passes with a limit of 2 and fails
// with 1.
bool DepthWithin(const nlohmann::json& j, int limit) {
  std::vector<std::pair<const nlohmann::json*, int>> todo{{&j, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > limit) return false;
    for (const auto& e : *v) todo.emplace_back(&e, depth + 1);
  }
  return true;
}

std::shared_ptr<DataAsset> DataAssetTypes::Parse(const nlohmann::json& doc) {
  if (!doc.is_object() || !doc.contains("type") || !doc["type"].is_string()) throw std::runtime_error("data asset without a type");
  std::string type = doc["type"].get<std::string>();
  auto it = Table().find(type);
  if (it == Table().end()) throw std::runtime_error("unknown data asset type " + type);
  // Checked before the data is copied or handed to the type's parser.
  if (doc.contains("data") && !DepthWithin(doc["data"], kMaxDepth))
    throw std::runtime_error("data asset of type " + type + " nested deeper than " + std::to_string(kMaxDepth) + " levels");
  // Missing data becomes an empty object, so a parser can rely on receiving a value.
  nlohmann::json data = doc.contains("data") ? doc["data"] : nlohmann::json::object();
  // A type with makeAsset builds the whole asset itself; otherwise parse makes a record, which is
  // wrapped together with the JSON it came from.
  if (it->second.makeAsset) {
    auto asset = it->second.makeAsset(type, data);
    if (!asset) throw std::runtime_error("data asset of type " + type + " did not parse");
    return asset;
  }
  auto record = it->second.parse(data);
  if (!record) throw std::runtime_error("data asset of type " + type + " did not parse");
  return std::make_shared<DataAsset>(type, std::move(data), std::move(record), it->second.type);
}

namespace {

// At this limit a row takes 16384 * 4 = 65536 bytes. The total pixel count is bounded separately
// by maxPixels.
constexpr png_uint_32 kMaxPngSide = 16384;

// libpng reports errors by longjmp back into DecodeRows. Nothing on the frames it jumps over has
// a destructor: the state lives in this struct, owned by the caller.
struct PngDecode {
  const uint8_t* data;
  size_t size;
  size_t pos;
  uint64_t maxPixels;
  std::vector<uint8_t>* rgba;
  png_structp png;
  png_infop info;
  png_uint_32 width;
  png_uint_32 height;
  // An interlaced image fills every row in its first pass, so it is first decoded through one
  // scratch row: only a complete image gets its full-size buffer.
  bool interlaced;
  // Set for the second decode of an interlaced image, which then writes into a full-size buffer.
  bool validated;
};

void PngRead(png_structp png, png_bytep out, size_t n) {
  auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
  // pos never exceeds size, so the subtraction cannot wrap, whereas pos + n could. png_error does
  // not return, so the copy runs only when enough bytes are left.
  if (n > d->size - d->pos) png_error(png, "image data ends early");
  std::memcpy(out, d->data + d->pos, n);
  d->pos += n;
}

// libpng requires that an error handler does not return. The message is dropped and callers see
// only a failed decode.
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngIgnoreWarning(png_structp, png_const_charp) {}

// Makes room for `needed` bytes of rows, growing geometrically up to `full`; false when out of
// memory.
bool GrowTo(std::vector<uint8_t>& out, size_t needed, size_t full) noexcept {
  if (out.size() >= needed) return true;
  try {
    // With 400-byte rows and 10 of them, the capacities requested are 400, 800, 1600, 3200 and
    // finally 4000 instead of 6400.
    if (out.capacity() < needed) out.reserve(std::min(full, std::max(needed, 2 * out.capacity())));
    out.resize(needed);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads the header, checks the size against the budget, then decodes row by row into memory that
// grows only as rows arrive.
bool DecodeRows(PngDecode* d) {
  // Must come before the other libpng calls here, since an error in one of them resumes at this
  // point with a nonzero result. The locals set further down are not read on that path.
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_set_read_fn(d->png, d, &PngRead);
  png_set_user_limits(d->png, kMaxPngSide, kMaxPngSide);
  png_read_info(d->png, d->info);
  const png_uint_32 width = d->width = png_get_image_width(d->png, d->info);
  const png_uint_32 height = d->height = png_get_image_height(d->png, d->info);
  if (width == 0 || height == 0 || static_cast<uint64_t>(width) * height > d->maxPixels) return false;

  const int color = png_get_color_type(d->png, d->info);
  // These transforms bring every colour type to 8-bit RGBA. Expanding turns a tRNS chunk into an
  // alpha channel, so the opaque filler is added only when the image has neither that chunk nor
  // alpha of its own.
  png_set_alpha_mode(d->png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  png_set_expand(d->png);
  png_set_scale_16(d->png);
  if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(d->png);
  if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(d->png, d->info, PNG_INFO_tRNS))
    png_set_filler(d->png, 0xff, PNG_FILLER_AFTER);
  d->interlaced = png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE;
  // Gives 1 for a plain image and 7 for an interlaced one, and must be requested before the info
  // update. Each pass then goes over the full height.
  const int passes = png_set_interlace_handling(d->png);
  png_read_update_info(d->png, d->info);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // png_read_row writes this many bytes per row, so any other size would not fit the buffer
  // arithmetic below.
  if (png_get_rowbytes(d->png, d->info) != rowBytes) return false;

  // A 1000 x 1000 interlaced image needs only 4000 bytes for this trial decode, against 4,000,000
  // for the real one.
  const bool scratch = d->interlaced && !d->validated;
  const size_t full = scratch ? rowBytes : rowBytes * height;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      const size_t at = scratch ? 0 : rowBytes * y;
      if (!GrowTo(*d->rgba, at + rowBytes, full)) return false;
      // The data pointer is fetched again for each row because GrowTo may have moved the buffer.
      png_read_row(d->png, d->rgba->data() + at, nullptr);
    }
  return true;
}

// Creates and destroys the libpng state around one decode, on failure as well, so it can be called
// twice on the same struct. The caller has to rewind pos in between.
bool Decode(PngDecode& d) {
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, &PngFail, &PngIgnoreWarning);
  if (!d.png) return false;
  d.info = png_create_info_struct(d.png);
  bool ok = d.info && DecodeRows(&d);
  png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
  d.info = nullptr;
  return ok;
}

}  // namespace

std::shared_ptr<Texture2D> Texture2D::DecodePng(const std::vector<uint8_t>& png) {
  return DecodePng(png, Engine::Get().settings().maxTexturePixels);
}

std::shared_ptr<Texture2D> Texture2D::DecodePng(const std::vector<uint8_t>& png, uint64_t maxPixels) {
  // Data without the PNG signature is turned away before any libpng state is created. Failures
  // here and below return null instead of throwing.
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) return nullptr;
  std::vector<uint8_t> rgba;
  PngDecode d{png.data(), png.size(), 0, maxPixels, &rgba, nullptr, nullptr, 0, 0, false, false};
  if (!Decode(d)) return nullptr;
  if (d.interlaced) {
    // Complete: decode again into the image.
    rgba = {};
    // The trial decode consumed the input, so reading starts over.
    d.pos = 0;
    d.validated = true;
    if (!Decode(d)) return nullptr;
  }
  return std::make_shared<Texture2D>(static_cast<int>(d.width), static_cast<int>(d.height), std::move(rgba));
}

Ref<Sprite> Sprite::Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot) {
  auto s = std::make_shared<Sprite>(texture, rect, pivot);
  Engine::Get().Keep(s);
  return Ref<Sprite>(s);
}

Ref<Sprite> SpriteAtlas::GetSprite(const std::string& name) const {
  auto it = sprites_.find(name);
  if (it == sprites_.end()) return {};
  return Ref<Sprite>(it->second);
}

std::vector<std::string> SpriteAtlas::names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : sprites_) out.push_back(k);
  return out;
}

std::vector<std::shared_ptr<Asset>> Resources::ReadAssetFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::string base = std::filesystem::path(fileName).filename().string();
  // Cuts at the first dot: "hero.prefab.json" and "hero.png" are both named "hero".
  std::string stem = base.substr(0, base.find('.'));
  std::vector<std::shared_ptr<Asset>> out;
  auto named = [&](std::shared_ptr<Asset> a) {
    a->set_name(stem);
    out.push_back(std::move(a));
  };
  if (EndsWith(base, ".prefab.json")) {
    auto doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    named(Template::Parse(stem, doc));
  } else if (EndsWith(base, ".asset.json")) {
    auto doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    named(DataAssetTypes::Parse(doc));
  } else if (EndsWith(base, ".png")) {
    auto tex = Texture2D::DecodePng(bytes);
    if (!tex) throw std::runtime_error("bad PNG image " + fileName);
    Rect whole{0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
    // The texture goes first, so an untyped load of an image returns it, while a typed load can
    // still pick the sprite covering the whole image.
    named(tex);
    named(std::make_shared<Sprite>(Ref<Texture2D>(tex), whole));
  } else if (EndsWith(base, ".spriteatlas.json")) {
    auto doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    // Re-enters the resource cache while this atlas is still being read; an atlas that leads back
    // to itself is caught by the read marks.
    auto tex = Resources::Load<Texture2D>(doc.at("texture").get<std::string>());
    std::map<std::string, std::shared_ptr<Sprite>> sprites;
    for (const auto& [name, r] : doc.at("sprites").items()) {
      auto sprite = std::make_shared<Sprite>(tex, Rect{ReadFloat(r.at(0)), ReadFloat(r.at(1)), ReadFloat(r.at(2)), ReadFloat(r.at(3))});
      sprite->set_name(name);
      sprites[name] = sprite;
    }
    named(std::make_shared<SpriteAtlas>(std::move(sprites)));
  } else {
    named(std::make_shared<TextAsset>(bytes));
  }
  return out;
}

Ref<Asset> Resources::Load(const std::string& path) {
  return LoadTyped(path, [](const Asset&) { return true; });
}

// Returns the first live asset at the path that accept approves, or an empty handle. A refused
// path and a detected cycle return early without adding a cache entry.
Ref<Asset> Resources::LoadTyped(const std::string& path, const std::function<bool(const Asset&)>& accept) {
  if (!SafeRelativePath(path)) return {};
  auto& cache = ResourceCache();
  auto it = cache.byPath.find(path);
  if (it == cache.byPath.end()) {
    AssetReadMark mark(&cache, path, path);
    if (mark.cycle()) return {};
    std::vector<std::shared_ptr<Asset>> assets;
    std::filesystem::path full = cache.root / path;
    std::filesystem::path dir = full.parent_path();
    std::string stem = full.filename().string();
    std::error_code ec;
    if (!cache.root.empty() && std::filesystem::is_directory(dir, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        // "ui/hero" matches hero, hero.png and hero.prefab.json, but not hero2.png. The path may
        // also include the extension.
        if (name == stem || name.rfind(stem + ".", 0) == 0) files.push_back(entry.path());
      }
      // Directory order is unspecified, and the order of files decides which asset a load finds
      // first.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        // One unreadable file is logged and skipped; assets from the other matching files are
        // kept.
        try {
          auto read = ReadAssetFile(f.filename().string(), ReadFile(f));
          assets.insert(assets.end(), read.begin(), read.end());
        } catch (const std::exception& e) {
          Log::Error("Resources: cannot read " + path + ": " + e.what());
        }
      }
    }
    // A nested load came back to this path, so what was read has an unresolved reference. The
    // entry is cached empty and later loads return nothing without another attempt.
    if (mark.failed()) assets.clear();
    it = cache.byPath.emplace(path, std::move(assets)).first;
  }
  for (const auto& a : it->second)
    if (!a->IsDestroyed() && accept(*a)) return Ref<Asset>(a);
  return {};
}

void Resources::UnloadUnusedAssets() {
  auto& cache = ResourceCache();
  // Packaged resources stay cached while anything may hold a handle to them; only entries whose
  // assets were all destroyed are dropped (they are read again on the next load).
  for (auto it = cache.byPath.begin(); it != cache.byPath.end();) {
    // Stays false for an empty list too, so paths that gave nothing are also forgotten and tried
    // again.
    bool live = false;
    for (const auto& a : it->second) live = live || !a->IsDestroyed();
    it = live ? std::next(it) : cache.byPath.erase(it);
  }
}

}  // namespace engine
