/*
 * Checks the bundle container and its assets from both ends: most tests encode entries in memory,
 * load them back and read typed assets, while others go through files in the fixture's temporary
 * directory. Damaged containers have to be refused when decoded, but bad content inside a sound
 * container shows up only when that asset is read. Frame-dependent behaviour, such as unloading
 * and asynchronous loads, is driven by calling Step() between the expectations. The atlas tests
 * also read the fixture's log, so they depend on the exact warning text.
 */
#include "engine/bundles/asset_bundle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"

namespace engine {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Decodes a copy that the decoder may take over, and the bytes themselves: the same entries,
// or refused alike. Entries as "name/tag/data" lines.
std::optional<std::string> Decodes(const std::vector<uint8_t>& bytes) {
  // Flattening to one string lets a single comparison cover names, tags, data and order, and keeps
  // a refusal (nullopt) distinct from a bundle with no entries (an empty string).
  auto flat = [](const std::optional<std::vector<AssetBundle::Entry>>& entries) -> std::optional<std::string> {
    if (!entries) return std::nullopt;
    std::string out;
    for (const auto& e : *entries) out += e.name + "/" + e.tag + "/" + std::string(e.data.begin(), e.data.end()) + "\n";
    return out;
  };
  auto kept = flat(AssetBundle::Decode(bytes));
  // The temporary copy selects the rvalue overload, which may take the buffer over; `bytes` itself
  // goes to the const overload and stays usable by the caller.
  EXPECT_EQ(flat(AssetBundle::Decode(std::vector<uint8_t>(bytes))), kept);
  return kept;
}

// The lists are already transitive: a.ab names c.ab as well as b.ab. c.ab has no key, which covers
// the lookup of a bundle without dependencies.
constexpr const char* kManifest =
    R"({"bundles": ["a.ab", "b.ab", "c.ab"], "dependencies": {"a.ab": ["b.ab", "c.ab"], "b.ab": ["c.ab"]}})";

class AssetBundleTest : public test_support::EngineTest {
 protected:
  // The entry order matters: the name test expects it back, and the corruption test patches bytes
  // at offsets belonging to the first entry. Two names share the ending "icons/hero.txt", so only
  // the full name tells them apart.
  std::vector<uint8_t> Sample() {
    return AssetBundle::Encode({
        {"assets/res/icons/hero.txt", "text", Bytes("hero")},
        {"assets/res/other/icons/hero.txt", "text", Bytes("other")},
        {"assets/res/manifest", "manifest", Bytes(kManifest)},
    });
  }
};

TEST_F(AssetBundleTest, RoundTripOrderedNamesTypedReadsAndSameObject) {
  auto b = AssetBundle::LoadFromMemory(Sample());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetAllAssetNames(),
            (std::vector<std::string>{"assets/res/icons/hero.txt", "assets/res/other/icons/hero.txt", "assets/res/manifest"}));
  auto t = b->LoadAsset<TextAsset>("assets/res/icons/hero.txt");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text(), "hero");
  // Compares handles, not text: a second read must give the object created by the first.
  EXPECT_EQ(b->LoadAsset<TextAsset>("assets/res/icons/hero.txt"), t);
  EXPECT_FALSE(b->LoadAsset<AssetBundleManifest>("assets/res/icons/hero.txt")) << "type mismatch reads nothing";
  EXPECT_FALSE(b->LoadAsset<TextAsset>("missing"));
  auto m = b->LoadAsset<AssetBundleManifest>("assets/res/manifest");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetAllAssetBundles().size(), 3u);
  EXPECT_EQ(m->GetAllDependencies("a.ab"), (std::vector<std::string>{"b.ab", "c.ab"}));
  EXPECT_TRUE(m->GetAllDependencies("c.ab").empty());
}

TEST_F(AssetBundleTest, EveryTruncationAndCorruptionFailsWithoutCrashing) {
  auto good = Sample();
  ASSERT_TRUE(Decodes(good));
  EXPECT_EQ(*Decodes(good), "assets/res/icons/hero.txt/text/hero\nassets/res/other/icons/hero.txt/text/other\n"
                            "assets/res/manifest/manifest/" + std::string(kManifest) + "\n");
  // Every proper prefix is tried, from the empty buffer to one byte short, so a cut lands inside
  // each length, string and data block.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(Decodes(cut)) << "truncated at " << n;
  }
  auto huge = good;
  // Bytes 0-3 are the magic and 4-7 the version, so the little-endian count starts at 8. Setting
  // its two low bytes turns 3 into 65535.
  huge[8] = 0xFF;  // asset count far beyond the bytes
  huge[9] = 0xFF;
  EXPECT_FALSE(Decodes(huge));
  auto longName = good;
  // The first name length follows the count at offset 12. It goes from 25 to 16777215, far past
  // the end of the buffer.
  longName[12] = 0xFF;  // first name length
  longName[13] = 0xFF;
  longName[14] = 0xFF;
  EXPECT_FALSE(Decodes(longName));
  auto trailing = good;
  // A single byte after the last asset is enough for refusal: the entries must use up the buffer
  // exactly.
  trailing.push_back(0);
  EXPECT_FALSE(Decodes(trailing));
  // Encode writes the repeated name without complaint; it is Decode that refuses it.
  auto dup = AssetBundle::Encode({{"x", "text", {}}, {"x", "text", {}}});
  EXPECT_FALSE(Decodes(dup));
  EXPECT_FALSE(AssetBundle::LoadFromMemory(Bytes("OVXB garbage")));
  auto badJson = AssetBundle::LoadFromMemory(AssetBundle::Encode({{"m", "manifest", Bytes("{")}}));
  // The container is sound, so the bundle loads; the broken JSON matters only when the manifest is
  // read.
  ASSERT_TRUE(badJson);
  EXPECT_FALSE(badJson->LoadAsset<AssetBundleManifest>("m"));
}

TEST_F(AssetBundleTest, UnloadWithAndWithoutDestroyingLoadedObjects) {
  auto keep = AssetBundle::LoadFromMemory(Sample());
  auto kept = keep->LoadAsset<TextAsset>("assets/res/icons/hero.txt");
  keep->Unload(false);
  // The bundle's own handle is checked only after a frame has passed.
  Step();
  EXPECT_FALSE(keep.alive());
  EXPECT_TRUE(kept.alive());
  EXPECT_EQ(kept->text(), "hero");

  auto drop = AssetBundle::LoadFromMemory(Sample());
  auto dropped = drop->LoadAsset<TextAsset>("assets/res/icons/hero.txt");
  drop->Unload(true);
  // Checked before any Step(): with true, the loaded assets are gone as soon as Unload returns,
  // and the frame after must not bring them back.
  EXPECT_FALSE(dropped.alive());
  Step();
  EXPECT_FALSE(dropped.alive());
}

TEST_F(AssetBundleTest, AsyncLoadCompletesOnALaterFrameOrWhenForced) {
  auto path = temp_->path() / "x.ab";
  auto bytes = Sample();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto req = AssetBundleCreateRequest::LoadFromFileAsync("file://" + path.string());
  EXPECT_FALSE(req->isDone());
  Step();
  EXPECT_TRUE(req->isDone());
  EXPECT_TRUE(req->assetBundle());

  auto forced = AssetBundleCreateRequest::LoadFromFileAsync("file://" + path.string());
  // No Step() comes before this, so the load can only have been finished by the call itself.
  EXPECT_TRUE(forced->assetBundle()) << "asking for the result completes it";
  EXPECT_TRUE(forced->isDone());

  auto missing = AssetBundleCreateRequest::LoadFromFileAsync("file://" + (temp_->path() / "none.ab").string());
  Step();
  // A load that fails still counts as done; only the null bundle tells it from a success.
  EXPECT_TRUE(missing->isDone());
  EXPECT_FALSE(missing->assetBundle());
}

// 1x1 red pixel.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
                              0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                              0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
                              0x44, 0xAE, 0x42, 0x60, 0x82};

TEST_F(AssetBundleTest, TextureEntryServesItsSpriteToo) {
  auto b = AssetBundle::LoadFromMemory(AssetBundle::Encode({{"icons/hero.png", "texture", std::vector<uint8_t>(kPng, kPng + sizeof(kPng))}}));
  ASSERT_TRUE(b);
  // The same name serves two types, and the sprite is asked for first, so its texture has to exist
  // before anyone reads the texture by name.
  auto sprite = b->LoadAsset<Sprite>("icons/hero.png");
  auto tex = b->LoadAsset<Texture2D>("icons/hero.png");
  ASSERT_TRUE(sprite && tex);
  EXPECT_EQ(sprite->texture(), tex);
  EXPECT_EQ(sprite->rect().width, 1);
}

AssetBundle::Entry Atlas(const std::string& name, const std::string& texture) {
  // The texture name is spliced in unescaped, so it must not contain quotes or backslashes.
  return {name, "atlas", Bytes(R"({"texture": ")" + texture + R"(", "sprites": {"star": [0, 0, 1, 1]}})")};
}

TEST_F(AssetBundleTest, AtlasesThatReferBackIntoThemselvesFailToLoad) {
  struct Case {
    const char* what;
    std::vector<AssetBundle::Entry> entries;
    std::vector<std::string> failed;  // atlases in the loop, read first to last
    const char* chain;
  } cases[] = {
      {"its own texture", {Atlas("a", "a")}, {"a"}, "a -> a"},
      {"two naming each other", {Atlas("a", "b"), Atlas("b", "a")}, {"a", "b"}, "a -> b -> a"},
      {"a chain into a loop", {Atlas("top", "a"), Atlas("a", "b"), Atlas("b", "c"), Atlas("c", "a")}, {"a", "b", "c"}, "a -> b -> c -> a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so the warning counts below belong to this case alone.
    log().Clear();
    auto b = AssetBundle::LoadFromMemory(AssetBundle::Encode(c.entries));
    ASSERT_TRUE(b);
    auto first = b->LoadAsset<SpriteAtlas>(c.entries.front().name);
    // The reported chain begins where the loop does: reading "top" goes top, a, b, c, a, but the
    // warning leaves "top" out.
    EXPECT_TRUE(log().Contains(LogLevel::Warning, std::string("Asset reference cycle, not loaded: ") + c.chain)) << c.chain;
    EXPECT_EQ(log().Count(LogLevel::Warning), 1u);
    for (const auto& name : c.failed) EXPECT_FALSE(b->LoadAsset<SpriteAtlas>(name)) << name;
    if (c.failed.front() != c.entries.front().name) {
      ASSERT_TRUE(first) << "an atlas outside the loop loads, without its texture";
      EXPECT_FALSE(first->GetSprite("star")->texture());
    } else {
      EXPECT_FALSE(first);
    }
    EXPECT_EQ(log().Count(LogLevel::Warning), 1u) << "failed reads stay failed without a new warning";
  }
  // A sprite rectangle outside float range is a bad atlas, not a conversion.
  auto wide = AssetBundle::LoadFromMemory(AssetBundle::Encode({{"w", "atlas", Bytes(R"({"texture": "none", "sprites": {"s": [1e300, 0, 1, 1]}})")}}));
  // 1e300 is a finite double but beyond the float maximum of about 3.4e38.
  EXPECT_FALSE(wide->LoadAsset<SpriteAtlas>("w"));
  EXPECT_TRUE(log().Contains(LogLevel::Warning, "AssetBundle: cannot read w: number out of float range"));
  // An atlas on a real texture of its bundle still loads.
  auto good = AssetBundle::LoadFromMemory(
      AssetBundle::Encode({Atlas("ui", "ui.png"), {"ui.png", "texture", std::vector<uint8_t>(kPng, kPng + sizeof(kPng))}}));
  // The atlas is stored before its texture, so the reference has to resolve whatever the entry
  // order.
  auto atlas = good->LoadAsset<SpriteAtlas>("ui");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->GetSprite("star")->texture(), good->LoadAsset<Texture2D>("ui.png"));
}

TEST_F(AssetBundleTest, UrlReaderReadsFilesOnly) {
  auto path = temp_->path() / "f.bin";
  std::ofstream(path) << "abc";
  EXPECT_EQ(ReadUrlBlocking("file://" + path.string()), Bytes("abc"));
  EXPECT_EQ(ReadUrlBlocking(path.string()), Bytes("abc"));
  EXPECT_FALSE(ReadUrlBlocking("http://127.0.0.1/f.bin"));
  // The temporary directory exists but is not a file, so it is refused like a missing path.
  EXPECT_FALSE(ReadUrlBlocking("file://" + temp_->path().string()));
  EXPECT_FALSE(ReadUrlBlocking("file:///nonexistent/x"));
}

}  // namespace
}  // namespace engine
