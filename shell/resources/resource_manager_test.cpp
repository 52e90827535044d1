/*
 * Tests loading by path, the calls that reach the locator, the scene object pools and the atlas
 * cache, using real files written below the engine's resources path. A fake locator plays the
 * bundle side and records what it was asked; without it the same calls run on packaged files
 * alone. The manager and the pools keep static state, so the fixture clears both around every
 * test. The atlas tests add a small atlas on top and move the engine's clock in whole seconds to
 * reach the sweeps. Expected errors are compared as complete, ordered lists, so an extra log line
 * fails a test too.
 */
#include "shell/resources/resource_manager.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"
#include "foundation/pools/scene_object_pool.h"

namespace {

using engine::LogLevel;
using engine::Ref;

// An empty component whose only job is to give the async test something to start routines on.
struct Host : engine::Component {};

// A bundle side that serves what a test put in it and records what it was asked.
class FakeLocator : public IResourceSource {
 public:
  // Keyed by the exact path, with no case folding. The map shares ownership, so an asset put here
  // outlives the references handed out.
  std::map<std::string, std::shared_ptr<engine::Asset>> assets;
  // One line per request in call order, such as "read cfg/notes" or "unload ui/Main instances";
  // tests compare the whole list.
  std::vector<std::string> calls;

  Ref<engine::Asset> ReadAsset(const std::string& path, const AssetFilter& accept) override {
    calls.push_back("read " + path);
    auto it = assets.find(path);
    // An asset of the wrong type counts as missing, as the source's contract asks. The request is
    // already recorded by then, so misses show up in `calls` too.
    if (it == assets.end() || !accept(*it->second)) return {};
    return Ref<engine::Asset>(it->second);
  }
  engine::Routine LoadAsset(std::string path, AssetFilter accept, OnLoad onload) override {
    calls.push_back("load " + path);
    // Waiting one frame lets a test see the state before the result arrives. The read then goes
    // through ReadAsset, so one async load records a "load" line and, a frame later, a "read"
    // line.
    co_await engine::NextFrame{};
    onload(ReadAsset(path, accept));
  }
  void UnloadAsset(const std::string& path, bool unloadInstances) override {
    calls.push_back("unload " + path + (unloadInstances ? " instances" : ""));
  }
  void UnloadAll(bool unloadInstances) override { calls.push_back(std::string("unload all") + (unloadInstances ? " instances" : "")); }
};

class ResourceManagerTest : public engine::test_support::EngineTest {
 protected:
  // The engine must be up before the manager and the pools are touched. ResetState keeps the
  // plug-ins, so the locator has to be removed separately by registering empty hooks.
  void SetUp() override {
    EngineTest::SetUp();
    ResourceManager::ResetState();
    ResourceManager::RegisterLocator({});
    SceneObjectPool::Clear();
  }
  // Runs in the reverse sense: pools and manager let go of their objects while the engine still
  // exists. Dropping the hooks also matters because the init hook holds a pointer to this fixture.
  void TearDown() override {
    ResourceManager::RegisterLocator({});
    SceneObjectPool::Clear();
    ResourceManager::ResetState();
    EngineTest::TearDown();
  }

  // The instance hook holds its own share of the fake, so it stays alive until other hooks are
  // registered, even if the test ignores the returned pointer.
  std::shared_ptr<FakeLocator> UseFakeLocator() {
    auto fake = std::make_shared<FakeLocator>();
    ResourceManager::RegisterLocator({[this](bool mode) { initModes.push_back(mode); }, [fake] { return fake; }});
    return fake;
  }

  void Write(const std::string& rel, const std::string& bytes) {
    auto p = engine().settings().resourcesPath / rel;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be loaded right away.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void WritePng(const std::string& rel) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    // 2 x 2 pixels with 4 bytes for RGBA make 16 bytes.
    std::vector<uint8_t> pixels(16, 200);
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and just reports the size needed; the second call
    // fills a buffer of that size.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string out(size, '\0');
    ASSERT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    Write(rel, out);
  }
  // Atlas/<name>.asset.json listing sprite resources (an empty string is an empty entry).
  void WriteAtlas(const std::string& name, const std::vector<std::string>& sprites) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : sprites) list.push_back(s.empty() ? nlohmann::json() : nlohmann::json{{"asset", s}});
    nlohmann::json doc = {{"type", "Ovix.OvixSpriteAtlas"}, {"data", {{"tag", "ui"}, {"sprites", list}}}};
    Write("Atlas/" + name + ".asset.json", doc.dump());
  }
  // Steps whole seconds of real time until the clock reads `t`.
  void RunTo(double t) {
    while (engine().unscaledTime() < t) Step(1.0f);
  }
  // Gathers error texts since the last `log().Clear()`, oldest first; warnings and info lines are
  // left out.
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& e : log().Entries())
      if (e.level == LogLevel::Error) out.push_back(e.text);
    return out;
  }

  // The mode passed to the fake's init hook, one element per Init call.
  std::vector<bool> initModes;
};

// ---- loading ----

TEST_F(ResourceManagerTest, LoadServesPackagedResourcesAndLogsMisses) {
  Write("cfg/notes.txt", "hello");
  auto text = ResourceManager::Load<engine::TextAsset>("cfg/notes");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello");
  EXPECT_TRUE(Errors().empty());

  EXPECT_FALSE(ResourceManager::Load<engine::TextAsset>("cfg/NOTES")) << "the path is used unchanged";
  EXPECT_FALSE(ResourceManager::Load<engine::Template>("cfg/notes")) << "wrong type";
  // A path that is absent and a path that holds another type give the same message, with the path
  // spelled as the caller wrote it.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"load fail:cfg/NOTES", "load fail:cfg/notes"}));

  log().Clear();
  ResourceManager::Load_ErrorLog = false;
  EXPECT_FALSE(ResourceManager::Load<engine::TextAsset>("nowhere/at/all"));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ResourceManagerTest, TryLoadSetsTheResultOrNull) {
  Write("cfg/notes.txt", "hello");
  Ref<engine::TextAsset> t;
  EXPECT_TRUE(ResourceManager::TryLoad("cfg/notes", t));
  EXPECT_TRUE(t);
  // `t` still holds the asset from the first call here, so this also shows that a failed load
  // overwrites the old reference with null.
  EXPECT_FALSE(ResourceManager::TryLoad("cfg/none", t));
  EXPECT_TRUE(t.IsNull());
}

TEST_F(ResourceManagerTest, BundleCopyWinsAndAMissingOrDeadOneFallsBack) {
  Write("cfg/notes.txt", "packaged");
  auto fake = UseFakeLocator();
  auto bundled = std::make_shared<engine::TextAsset>(std::vector<uint8_t>{'b'});
  fake->assets["cfg/notes"] = bundled;
  EXPECT_EQ(ResourceManager::Load<engine::TextAsset>("cfg/notes")->text(), "b");

  engine().Keep(bundled);
  // The fake still serves the destroyed object, so the manager gets a non-null reference that is
  // no longer alive and must go on to the packaged file.
  engine::DestroyImmediate(Ref<engine::Object>(bundled));
  EXPECT_EQ(ResourceManager::Load<engine::TextAsset>("cfg/notes")->text(), "packaged") << "a destroyed bundle copy is skipped";
  EXPECT_FALSE(ResourceManager::Load<engine::Template>("cfg/notes"));
  // Three loads, three reads: the bundle side is asked again each time, even after its copy was
  // destroyed or refused for its type.
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"read cfg/notes", "read cfg/notes", "read cfg/notes"}));
}

TEST_F(ResourceManagerTest, InitRecordsTheFlagAndStartsTheLocatorInBundleMode) {
  UseFakeLocator();
  // The second argument is false, yet the locator is started with true, because Init ignores that
  // parameter.
  ResourceManager::Init(true, false);
  EXPECT_TRUE(ResourceManager::IsUpdatable());
  EXPECT_EQ(initModes, std::vector<bool>{true});
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ResourceManager.Init:update = True, bundle = True"));
  ResourceManager::Init(false, true);
  EXPECT_FALSE(ResourceManager::IsUpdatable());
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ResourceManager.Init:update = False, bundle = True"));
}

TEST_F(ResourceManagerTest, LoadAsyncRunsTheLocatorsReadOrReportsThatThereIsNone) {
  auto host = engine::SceneObject::Create("host")->AddComponent<Host>();
  std::vector<std::string> got;
  auto onload = [&](Ref<engine::TextAsset> t) { got.push_back(t ? t->text() : "null"); };

  host->StartRoutine(ResourceManager::LoadAsync<engine::TextAsset>("cfg/notes", onload));
  // No Step has run yet, so without a locator the callback is called during StartRoutine itself.
  EXPECT_EQ(got, std::vector<std::string>{"null"});
  EXPECT_TRUE(log().Contains(LogLevel::Error, "no resource locator to load cfg/notes"));

  auto fake = UseFakeLocator();
  fake->assets["cfg/notes"] = std::make_shared<engine::TextAsset>(std::vector<uint8_t>{'x'});
  host->StartRoutine(ResourceManager::LoadAsync<engine::TextAsset>("cfg/notes", onload));
  EXPECT_EQ(got.size(), 1u) << "the locator's read finishes on a later frame";
  Step();
  EXPECT_EQ(got, (std::vector<std::string>{"null", "x"}));
  host->StartRoutine(ResourceManager::LoadAsync<engine::TextAsset>("cfg/notes", nullptr));
  Step();
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(ResourceManagerTest, ReleaseAndUnloadUnusedReachTheLocatorAndThePools) {
  Write("units/Crate.prefab.json", R"({"name": "Crate"})");
  auto resting = SceneObjectPool::Instantiate("units/Crate");
  SceneObjectPool::Release("units/Crate", resting);
  ResourceManager::Release("ui/Main", true);
  ResourceManager::UnloadUnused();
  // Emptying the pools removes the pool at once, but the resting object is checked after a Step,
  // when its destruction has taken effect.
  EXPECT_FALSE(SceneObjectPool::HasPool("units/Crate")) << "no locator: only the pools";
  Step();
  EXPECT_FALSE(resting.alive());

  auto fake = UseFakeLocator();
  SceneObjectPool::Instantiate("units/Crate");
  ResourceManager::Release("ui/Main", true);
  ResourceManager::UnloadUnused();
  EXPECT_FALSE(SceneObjectPool::HasPool("units/Crate"));
  // The single read comes from the pool, which had been emptied and so needed its template again.
  // The fake has no such asset and the packaged file is used. UnloadUnused passes false for
  // instances, hence the bare "unload all".
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"read units/Crate", "unload ui/Main instances", "unload all"}));
}

TEST_F(ResourceManagerTest, ScenePoolsLoadTemplatesBundleFirst) {
  Write("units/Crate.prefab.json", R"({"name": "Packaged"})");
  auto fake = UseFakeLocator();
  fake->assets["units/Crate"] = engine::Template::Parse("units/Crate", nlohmann::json::parse(R"({"name": "FromBundle"})"));
  EXPECT_EQ(SceneObjectPool::Instantiate("units/Crate")->name(), "FromBundle(Clone)(Clone)");
  // A missing template throws instead of returning null, and the failed attempt must not leave an
  // empty pool behind.
  EXPECT_THROW(SceneObjectPool::Instantiate("units/Nowhere"), engine::NullReferenceError);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "load fail:units/Nowhere"));
  EXPECT_FALSE(SceneObjectPool::HasPool("units/Nowhere"));
}

// ---- atlases ----

class AtlasTest : public ResourceManagerTest {
 protected:
  // The list has a gap at index 1 and two sprites, Star and STAR, that differ by case alone. STAR
  // has its own folder, so the two files stay apart even on a file system that ignores case.
  void SetUp() override {
    ResourceManagerTest::SetUp();
    WritePng("Atlas/common_sprites/Icon.png");
    WritePng("Atlas/common_sprites/Star.png");
    WritePng("Atlas/other_sprites/STAR.png");
    WriteAtlas("common", {"Atlas/common_sprites/Icon", "", "Atlas/common_sprites/Star", "Atlas/other_sprites/STAR"});
  }
};

TEST_F(AtlasTest, LookupIgnoresCaseAndSharesOneCacheEntry) {
  auto a = ResourceManager::GetSprite("Common", "Icon");
  auto b = ResourceManager::GetSprite("COMMON", "icon");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->name(), "Icon");
  // The atlas name is lower-cased for the cache key while the folder part keeps its capital, so
  // both spellings land on "Atlas/common".
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), std::vector<std::string>{"Atlas/common"});
  EXPECT_FALSE(ResourceManager::GetSprite("common", "absent"));
}

TEST_F(AtlasTest, IndexKeepsTheFirstOfTwoNamesAndLogsEmptyEntriesAndDuplicates) {
  auto star = ResourceManager::GetSprite("common", "star");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->name(), "Star") << "the first in list order wins";
  // Errors follow list order: the gap at index 1, then STAR at index 3, which collides with Star
  // at index 2 and is reported in its own spelling.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"OvixSpriteAtlas sprite null:common|1", "OvixSpriteAtlas nameToIndex ContainsKey:common-STAR"}));
  log().Clear();
  ResourceManager::GetSprite("common", "Icon");
  EXPECT_TRUE(Errors().empty()) << "the index is built once";
}

TEST_F(AtlasTest, AnAtlasOfEmptyEntriesRebuildsItsIndexOnEveryCall) {
  // An empty entry and a path with no file behind it both end up as null sprites. Nothing enters
  // the index, so two lookups log each position twice.
  WriteAtlas("hollow", {"", "Atlas/none/Gone"});
  ResourceManager::GetSprite("hollow", "x");
  ResourceManager::GetSprite("hollow", "x");
  auto errors = Errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "OvixSpriteAtlas sprite null:hollow|0"), 2);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "OvixSpriteAtlas sprite null:hollow|1"), 2);
}

TEST_F(AtlasTest, AnAtlasWhoseSpritesLeadBackIntoItFailsToLoad) {
  // Writes an atlas with one entry, given either as a direct asset reference or as a sprite picked
  // from another atlas; both forms can close a loop.
  auto write = [&](const std::string& name, nlohmann::json entry) {
    nlohmann::json doc = {{"type", "Ovix.OvixSpriteAtlas"}, {"data", {{"sprites", nlohmann::json::array({entry})}}}};
    Write("Atlas/" + name + ".asset.json", doc.dump());
  };
  write("self", {{"asset", "Atlas/self"}});
  write("packed", {{"atlas", "Atlas/packed"}, {"sprite", "Star"}});
  write("ping", {{"asset", "Atlas/pong"}});
  write("pong", {{"asset", "Atlas/ping"}});
  struct Case {
    const char* path;
    // Starts at the requested path and ends at the first path met again, so ping gives ping, pong,
    // ping.
    const char* chain;
  } cases[] = {{"Atlas/self", "Atlas/self -> Atlas/self"},
               {"Atlas/packed", "Atlas/packed -> Atlas/packed"},
               {"Atlas/ping", "Atlas/ping -> Atlas/pong -> Atlas/ping"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    log().Clear();
    EXPECT_FALSE(ResourceManager::Load<Ovix::OvixSpriteAtlas>(c.path));
    EXPECT_TRUE(log().Contains(LogLevel::Warning, std::string("Asset reference cycle, not loaded: ") + c.chain));
  }
  EXPECT_FALSE(ResourceManager::GetSprite("pong", "x"));
  EXPECT_TRUE(ResourceManager::GetSprite("common", "Icon")) << "other atlases are untouched";
}

struct MissingAtlasCase {
  std::string sprite;
  // The full error list in order; a case fails on a missing line as well as on an additional one.
  std::vector<std::string> errors;
};

// Inherits the files of AtlasTest, none of which is the "Lost" atlas that the lookups ask for.
class MissingAtlasTest : public AtlasTest, public ::testing::WithParamInterface<MissingAtlasCase> {};

TEST_P(MissingAtlasTest, LogsTheAtlasTheFailureAndTheSprite) {
  EXPECT_FALSE(ResourceManager::GetSprite("Lost", GetParam().sprite));
  EXPECT_EQ(Errors(), GetParam().errors);
}

// GoogleTest finds this by argument type and prints the sprite name in place of the raw bytes of
// the struct.
void PrintTo(const MissingAtlasCase& c, std::ostream* os) { *os << c.sprite; }

// Both names log the same first four steps, but the closing "is not found!" line appears for Icon
// and not for element1201. The sprite name also becomes the test's name, so it must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sprites, MissingAtlasTest,
    ::testing::Values(
        MissingAtlasCase{"Icon",
                         {"load fail:Atlas/lost", "ResourceManager.GetSprite GetAtlas[Atlas/lost] is not found!",
                          "Object reference not set to an instance of an object",
                          "ResourceManager.GetSprite GetAtlas[Atlas/lost] try sprite:Icon is not found!",
                          "ResourceManager.GetSprite GetAtlas[Atlas/lost] sprite:Icon is not found!"}},
        MissingAtlasCase{"element1201",
                         {"load fail:Atlas/lost", "ResourceManager.GetSprite GetAtlas[Atlas/lost] is not found!",
                          "Object reference not set to an instance of an object",
                          "ResourceManager.GetSprite GetAtlas[Atlas/lost] try sprite:element1201 is not found!"}}),
    [](const auto& info) { return info.param.sprite; });

TEST_F(AtlasTest, ADestroyedAtlasIsLoadedAgainThroughItsEntry) {
  auto first = ResourceManager::Load<Ovix::OvixSpriteAtlas>("Atlas/common");
  ASSERT_TRUE(ResourceManager::GetSprite("common", "Icon"));
  engine::DestroyImmediate(Ref<engine::Object>(first));
  ResourceManager::UnloadUnused();  // the engine forgets the destroyed resource
  ASSERT_TRUE(ResourceManager::GetSprite("common", "Icon"));
  auto second = ResourceManager::Load<Ovix::OvixSpriteAtlas>("Atlas/common");
  // A different object under the same single key shows that the dead atlas was replaced inside its
  // entry, not added beside it.
  EXPECT_NE(first, second);
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), std::vector<std::string>{"Atlas/common"});
}

TEST_F(AtlasTest, SweepDropsTheFirstIdleEntryInTableOrderOncePer33Seconds) {
  WriteAtlas("second", {"Atlas/common_sprites/Icon"});
  WriteAtlas("third", {"Atlas/common_sprites/Icon"});
  ResourceManager::InitAtlas();
  ResourceManager::GetSprite("common", "Icon");   // slot 0, used at 0
  ResourceManager::GetSprite("second", "Icon");   // slot 1, used at 0
  ResourceManager::GetSprite("missing", "Icon");  // slot 2, no atlas
  RunTo(29);
  ResourceManager::GetSprite("common", "Icon");  // used at 29
  using Keys = std::vector<std::string>;
  // The sweeps up to 297 s find nothing: there common has been idle for 268 s and second for 297
  // s, both below the 300 s limit.
  RunTo(329);
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), (Keys{"Atlas/common", "Atlas/second", "Atlas/missing"}));
  RunTo(330);  // sweep 10: common idle 301 s, second idle 330 s; common is met first
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), (Keys{"Atlas/second", "Atlas/missing"}));
  RunTo(362);
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), (Keys{"Atlas/second", "Atlas/missing"}));
  // Sweep 11, at 11 x 33 = 363 s, takes the entry that sweep 10 had to leave, since one sweep
  // removes at most one.
  RunTo(363);
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), (Keys{"Atlas/missing"}));
  RunTo(1000);
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), (Keys{"Atlas/missing"})) << "an entry without an atlas is never swept";

  // New entries take the most recently freed slot first.
  ResourceManager::GetSprite("third", "Icon");
  // Slot 0 was freed at 330 s and slot 1 at 363 s, so third took slot 1 and common now takes slot
  // 0. Iteration follows the slots, which puts common first although it was added last.
  ResourceManager::GetSprite("common", "Icon");
  EXPECT_EQ(ResourceManager::AtlasCacheKeys(), (Keys{"Atlas/common", "Atlas/third", "Atlas/missing"}));
}

TEST_F(AtlasTest, AnEntryIdleExactly300SecondsIsKeptAndTheSweepIgnoresTheTimeScale) {
  ResourceManager::InitAtlas();
  RunTo(30);
  ResourceManager::GetSprite("common", "Icon");
  // Stops scaled time completely; idle times and the sweep's wait must still advance on real time.
  engine::Time::SetTimeScale(0.0f);
  RunTo(330);  // sweep 10: idle exactly 300 s
  EXPECT_EQ(ResourceManager::AtlasCacheKeys().size(), 1u);
  // The next sweep finds the entry idle for 363 - 30 = 333 s and drops it.
  RunTo(363);
  EXPECT_TRUE(ResourceManager::AtlasCacheKeys().empty());
}

}  // namespace
