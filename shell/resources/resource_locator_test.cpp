/*
 * Runs the locator against real bundle files on disk. A test first has the fixture write a shipped
 * folder with content bundles, the manifest, the locator lines and the resident flags, then starts
 * the locator, which reads those tables as it wakes, so files must be in place before Start. Reads
 * then turn a content path into its source line, that into a bundle name, and keep one cached
 * entry per bundle. The tests watch the entries through their state, reference count and log
 * lines, and through what unloading leaves behind.
 */
#include "shell/resources/resource_locator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/testing/engine_test_support.h"
#include "shell/resources/ovix_sprite_atlas.h"

namespace {

using engine::AssetBundle;
using engine::TextAsset;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Writes a bundle folder the way the packer does: one bundle per source, the manifest
// "Android", "locators.ab" and "fileinfo.txt".
class LocatorTest : public engine::test_support::EngineTest {
 protected:
  // One bundle to write. The flag becomes the last byte of the bundle's record in fileinfo.txt,
  // where 1 marks it resident.
  struct Bundle {
    std::string name;                              // e.g. "icons/hero.ab"
    std::vector<AssetBundle::Entry> assets;
    std::vector<std::string> deps;                 // all, direct or not
    uint8_t flag = 0;
  };

  std::filesystem::path Shipped() { return engine().settings().dataPath / "ab"; }
  std::filesystem::path Hotfix() { return engine().settings().persistentDataPath / "ab"; }

  // Bundle names such as "icons/hero.ab" contain folders, so the parent folders are created before
  // the file is opened.
  static void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Takes the bundles by value because it appends "locators.ab" to them, so the caller's list
  // keeps only its own bundles. The manifest and fileinfo.txt are filled in the same loop and must
  // stay in the same order: a record carries no name and belongs to the bundle at the same
  // position in the manifest.
  void WriteAll(const std::vector<std::string>& locatorLines, std::vector<Bundle> bundles, bool withFileInfo = true) {
    std::string text;
    for (const auto& l : locatorLines) text += l + "\r\n";
    bundles.push_back({"locators.ab", {{"assets/resources/locators.bytes", "text", Bytes(text)}}, {}, 0});
    nlohmann::json manifest;
    manifest["bundles"] = nlohmann::json::array();
    manifest["dependencies"] = nlohmann::json::object();
    std::vector<uint8_t> info;
    for (const auto& b : bundles) {
      WriteFile(Shipped() / b.name, AssetBundle::Encode(b.assets));
      manifest["bundles"].push_back(b.name);
      if (!b.deps.empty()) manifest["dependencies"][b.name] = b.deps;
      // A record is 21 bytes, 20 of filler and then the flag, so the flag of bundle i sits at byte
      // 21 * i + 20: 20 for the first, 41 for the second.
      info.insert(info.end(), 20, 0xAB);
      info.push_back(b.flag);
    }
    std::string m = manifest.dump();
    WriteFile(Shipped() / "Android", AssetBundle::Encode({{"assetbundlemanifest", "manifest", Bytes(m)}}));
    if (withFileInfo) WriteFile(Shipped() / "fileinfo.txt", info);
  }

  static Bundle Text(const std::string& bundle, const std::string& asset, const std::string& body, std::vector<std::string> deps = {},
                     uint8_t flag = 0) {
    return {bundle, {{asset, "text", Bytes(body)}}, std::move(deps), flag};
  }

  // Call this after the files are written; tables changed later are picked up only through
  // OnFinishUpdate, as the last test shows.
  engine::Ref<ResourceLocator> Start() {
    ResourceLocator::Init(true);
    return ResourceLocator::Instance();
  }
};

TEST_F(LocatorTest, ResolutionTable) {
  // The .png and .txt lines share the stem "Icons/Hero". The .png line comes first and keeps the
  // stem, its lower-cased form and "icons/hero.ab", which leaves the .txt line only its exact
  // form.
  WriteAll({"Icons/Hero.png", "data.bytes/table.bytes", "Icons/Hero.txt"}, {});
  auto loc = Start();
  ASSERT_TRUE(loc);
  for (const char* p : {"Icons/Hero.png", "Icons/Hero", "icons/hero", "icons/hero.ab", "ICONS/HERO"}) {
    EXPECT_EQ(loc->GetSourcePath(p), "Icons/Hero.png") << p;
    EXPECT_EQ(loc->GetBundlePath(p), "icons/hero.ab") << p;
  }
  // The extension ".bytes" is removed from the folder name as well as the file name, giving
  // "data/table".
  EXPECT_EQ(loc->GetSourcePath("data/table"), "data.bytes/table.bytes");
  EXPECT_EQ(loc->GetBundlePath("data.bytes/table.bytes"), "data/table.ab");
  EXPECT_EQ(loc->GetSourcePath("Icons/Hero.txt"), "Icons/Hero.txt") << "its own exact form";
  // A path that matches no line comes back unchanged, not empty.
  EXPECT_EQ(loc->GetSourcePath("unknown/Path"), "unknown/Path");
  EXPECT_EQ(ResourceLocator::ToCombinePath("a/b"), "a/b.ab");
  EXPECT_EQ(ResourceLocator::ToCombinePath("a/b.ab"), "a/b.ab");
}

// Every line is found by its own forms: its stem (each occurrence of its extension removed), the
// stem lower-cased, and its bundle name; the first line with a form keeps it.
TEST_F(LocatorTest, EveryLineIsFoundByItsForms) {
  struct Case {
    const char* line;
    const char* stem;
  };
  // Edge cases of the stem rule. The extension is looked for in the file name only, so "v1.2/Icon"
  // keeps its dot, yet it is removed from the whole path, so "Pack.png/Hero.png" gives
  // "Pack/Hero". For "x/Dots.." the extension is a lone dot and both dots go; for "y/.hidden" it
  // is the entire file name, which leaves "y/".
  const Case cases[] = {
      {"Icons/Hero.png", "Icons/Hero"},
      {"Readme", "Readme"},
      {"v1.2/Icon", "v1.2/Icon"},
      {"v1.2/Big.Icon.png", "v1.2/Big.Icon"},
      {"Pack.png/Hero.png", "Pack/Hero"},
      {"x/Hero.png.png", "x/Hero"},
      {"x/A.b.b", "x/A"},
      {"x/Dots..", "x/Dots"},
      {"y/.hidden", "y/"},
      {"UPPER/CASE.TXT", "UPPER/CASE"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  lines.push_back("icons/hero.txt");  // its lower-cased stem and bundle name are taken already
  WriteAll(lines, {});
  auto loc = Start();
  ASSERT_TRUE(loc);
  for (const auto& c : cases) {
    const std::string lower = Ovix::ToLowerAscii(c.stem);
    for (const std::string& form : {std::string(c.line), std::string(c.stem), lower, lower + ".ab"})
      EXPECT_EQ(loc->GetSourcePath(form), c.line) << form;
    EXPECT_EQ(loc->GetBundlePath(c.line), lower + ".ab") << c.line;
    // The static naming function, which the packer uses too, must agree with the locator's own
    // lookup, or packed files would not be found under the names asked for.
    EXPECT_EQ(ResourceLocator::ToBundleName(c.line), lower + ".ab") << c.line;
  }
  EXPECT_EQ(loc->GetSourcePath("icons/hero.txt"), "icons/hero.txt");
}

// Reads the flags by position. In the 42-byte case byte 20 is 1 and makes a.ab resident, while
// byte 41 is 2 and does not make b.ab resident. In the 30-byte case there is one whole record and
// the 9 bytes after it are ignored. An empty or absent file gives no residents.
TEST_F(LocatorTest, FileInfoTable) {
  struct Case {
    std::vector<uint8_t> fileinfo;
    bool present;
    std::set<std::string> resident;
  } cases[] = {
      {{}, true, {}},
      {std::vector<uint8_t>(21, 0), true, {}},
      {[] { std::vector<uint8_t> v(42, 0); v[20] = 1; v[41] = 2; return v; }(), true, {"a.ab"}},
      {[] { std::vector<uint8_t> v(30, 0); v[20] = 1; return v; }(), true, {"a.ab"}},  // short: only whole records
      {{}, false, {}},
  };
  for (const auto& c : cases) {
    // Each case starts with a new engine and an emptied shipped folder; otherwise the last case,
    // which writes no fileinfo.txt, would find the one left by the case before it.
    engine::Engine::Reset(engine().settings());
    std::filesystem::remove_all(Shipped());
    WriteAll({}, {Text("a.ab", "a", "a"), Text("b.ab", "b", "b")}, false);
    if (c.present) WriteFile(Shipped() / "fileinfo.txt", c.fileinfo);
    auto loc = Start();
    EXPECT_EQ(loc->residentSet(), c.resident);
  }
}

TEST_F(LocatorTest, HotfixCopyWinsAndAssetChoice) {
  // The matching asset is second in the bundle, so a read that simply took the first asset would
  // return "other" or "x" and fail the test.
  WriteAll({"Icons/Hero.png"}, {{"icons/hero.ab",
                                 {{"assets/res/other.txt", "text", Bytes("other")}, {"assets/res/icons/hero.png", "text", Bytes("shipped")}},
                                 {},
                                 0}});
  // Only this bundle has a hot-fix copy. The manifest and locator lines still come from the
  // shipped folder, so the winner is chosen file by file.
  WriteFile(Hotfix() / "icons/hero.ab", AssetBundle::Encode({{"assets/res/x.txt", "text", Bytes("x")},
                                                             {"assets/res/icons/hero.png", "text", Bytes("hotfix")}}));
  auto loc = Start();
  EXPECT_EQ(ResourceLocator::ToBundlePath("icons/hero.ab"), "file://" + (Hotfix() / "icons/hero.ab").string());
  auto a = loc->ReadAsset<TextAsset>("Icons/Hero");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text(), "hotfix") << "the asset whose name ends with the source path, from the hot-fix copy";
  EXPECT_EQ(loc->ReadAsset<TextAsset>("icons/hero"), a) << "the same object, one load";
}

TEST_F(LocatorTest, FailedBundleIsNotRetriedUntilUnloaded) {
  WriteAll({"Missing.txt"}, {});
  auto loc = Start();
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("Missing"));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "[ResourceLoader] Read failed path = file://"));
  size_t errors = log().Count(engine::LogLevel::Error);
  // The entry stays cached in its failed state, so the second read answers null from it and logs
  // no further error.
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("Missing"));
  EXPECT_EQ(log().Count(engine::LogLevel::Error), errors);
  // Once the file exists and the entry is unloaded, the next read loads it.
  WriteFile(Shipped() / "missing.ab", AssetBundle::Encode({{"assets/missing.txt", "text", Bytes("now")}}));
  // The file is on disk by now, but the failed entry still answers; only UnloadAsset makes room
  // for a new attempt.
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("Missing"));
  loc->UnloadAsset("Missing", false);
  ASSERT_TRUE(loc->ReadAsset<TextAsset>("Missing"));
}

TEST_F(LocatorTest, DependencyCountsAndUnloadAll) {
  WriteAll({"A.txt", "B.txt"}, {Text("a.ab", "assets/a.txt", "a", {"b.ab"}), Text("b.ab", "assets/b.txt", "b")});
  auto loc = Start();
  ASSERT_TRUE(loc->ReadAsset<TextAsset>("A"));
  auto b = loc->GetBundle("B.txt");
  ASSERT_TRUE(b);
  // B was never read directly. Its entry starts with a count of 1 and A's dependency on it adds
  // one, giving 2; unloading A takes that one back and leaves B cached with 1.
  EXPECT_EQ(b->refCount(), 2);
  EXPECT_TRUE(b->IsSucc());
  loc->UnloadAsset("A", false);
  EXPECT_EQ(loc->GetBundle("B"), b);
  EXPECT_EQ(b->refCount(), 1);
  // UnloadAll drops the entry even though its count is still 1.
  loc->UnloadAll(false);
  EXPECT_FALSE(loc->GetBundle("B"));

  // Both leave on UnloadAll, whichever comes first.
  ASSERT_TRUE(loc->ReadAsset<TextAsset>("A"));
  loc->UnloadAll(true);
  EXPECT_FALSE(loc->GetBundle("A"));
  EXPECT_FALSE(loc->GetBundle("B"));
}

TEST_F(LocatorTest, ResidentBundlesSurviveUnloadAll) {
  // The flag of 1 makes r.ab resident; n.ab keeps the default 0 and is dropped.
  WriteAll({"R.txt", "N.txt"}, {Text("r.ab", "assets/r.txt", "r", {}, 1), Text("n.ab", "assets/n.txt", "n")});
  auto loc = Start();
  loc->ReadAsset<TextAsset>("R");
  loc->ReadAsset<TextAsset>("N");
  loc->UnloadAll(false);
  EXPECT_TRUE(loc->GetBundle("R"));
  EXPECT_FALSE(loc->GetBundle("N"));
}

// An empty component that serves only as the host on which routines are started.
struct Runner : engine::Component {};

TEST_F(LocatorTest, RoutineReadWaitsForDependenciesAndCallsBack) {
  WriteAll({"A.txt", "B.txt"}, {Text("a.ab", "assets/a.txt", "a", {"b.ab"}), Text("b.ab", "assets/b.txt", "b")});
  auto loc = Start();
  auto runner = engine::SceneObject::Create("runner")->AddComponent<Runner>();
  engine::Ref<TextAsset> got;
  int calls = 0;
  runner->StartRoutine(loc->LoadAsset<TextAsset>("A", [&](engine::Ref<TextAsset> t) {
    got = t;
    ++calls;
  }));
  // StartRoutine runs the routine up to its first wait, so the entry exists and is loading before
  // any frame has been stepped.
  EXPECT_EQ(loc->GetBundle("A")->state, ResourceLocator::State::Loading);
  // A blocking read while the routine still waits for its dependency gives null.
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("A"));
  // Steps at most 30 frames of 0.05 s, 1.5 s in all, so a routine that never finishes fails the
  // test instead of hanging it.
  for (int i = 0; i < 30 && calls == 0; ++i) Step(0.05f);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text(), "a");
  // The log line names the source path "A.txt", not the form "A" that was asked for.
  EXPECT_TRUE(log().Contains("Load2:A.txt"));
}

// Bundles that depend on each other, or list themselves, must not wait on one another for ever, in
// the routine read or in the blocking one.
TEST_F(LocatorTest, CyclicDependenciesFinish) {
  // Manifests may list transitive dependencies (as the packer does) or only direct ones.
  struct Case {
    const char* what;
    std::vector<Bundle> bundles;
  } cases[] = {
      {"two, transitive lists", {Text("a.ab", "assets/a.txt", "a", {"b.ab", "a.ab"}), Text("b.ab", "assets/b.txt", "b", {"a.ab", "b.ab"})}},
      {"three, direct lists",
       {Text("a.ab", "assets/a.txt", "a", {"b.ab"}), Text("b.ab", "assets/b.txt", "b", {"c.ab"}), Text("c.ab", "assets/c.txt", "c", {"a.ab"})}},
      {"a chain into a cycle",
       {Text("a.ab", "assets/a.txt", "a", {"b.ab"}), Text("b.ab", "assets/b.txt", "b", {"c.ab"}), Text("c.ab", "assets/c.txt", "c", {"d.ab"}),
        Text("d.ab", "assets/d.txt", "d", {"b.ab"})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Engine::Reset(engine().settings());
    std::filesystem::remove_all(Shipped());
    WriteAll({"A.txt", "B.txt", "C.txt", "D.txt"}, c.bundles);
    auto loc = Start();
    auto runner = engine::SceneObject::Create("runner")->AddComponent<Runner>();
    int calls = 0;
    runner->StartRoutine(loc->LoadAsset<TextAsset>("A", [&](engine::Ref<TextAsset> t) {
      EXPECT_TRUE(t);
      ++calls;
    }));
    for (int i = 0; i < 50 && calls == 0; ++i) Step(0.05f);
    // Ten more frames after the first callback, so that a second call would show up in the count.
    for (int i = 0; i < 10; ++i) Step(0.05f);
    EXPECT_EQ(calls, 1);
    // Every bundle of the case has to finish, not just the one asked for; a.ab alone could succeed
    // while a member of the cycle stayed loading.
    for (const auto& b : c.bundles) EXPECT_TRUE(loc->IsSuccessLoad(b.name)) << b.name;
    // The blocking path ends too.
    loc->UnloadAll(false);
    // The cache was emptied just before, so B is loaded afresh here, and this time from inside the
    // cycle.
    EXPECT_TRUE(loc->ReadAsset<TextAsset>("B"));
  }
}

// The atlas document refers to its own path, so reading it asks for the very asset being read. The
// load has to end with null and a warning naming bundle and asset, not recurse without end.
TEST_F(LocatorTest, ABundledSpriteAtlasNamingItselfFailsToLoad) {
  nlohmann::json doc = {{"type", "Ovix.OvixSpriteAtlas"},
                        {"data", {{"sprites", {{{"asset", "Atlas/self"}}, {{"atlas", "Atlas/self"}, {"sprite", "x"}}}}}}};
  WriteAll({"Atlas/self.asset"}, {{"atlas/self.ab", {{"assets/res/atlas/self.asset", "data", Bytes(doc.dump())}}, {}, 0}});
  auto loc = Start();
  EXPECT_FALSE(ResourceManager::Load<Ovix::OvixSpriteAtlas>("Atlas/self"));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "atlas/self.ab:assets/res/atlas/self.asset -> "));
  EXPECT_FALSE(loc->ReadAsset<Ovix::OvixSpriteAtlas>("Atlas/self")) << "the failed read is kept";
}

// Names that climb out of the bundle folder or start at the root give null. The refused read still
// leaves a cached entry in the Error state, like a missing file, and ReadBytes returns no value.
TEST_F(LocatorTest, TraversalNamesAreRefused) {
  WriteAll({"../../outside.txt", "/etc/passwd"}, {Text("evil.ab", "x", "x", {"../../../x.ab"})});
  std::ofstream(engine().settings().dataPath / "outside.ab") << "not read";
  auto loc = Start();
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("../../outside.txt"));
  EXPECT_EQ(loc->GetBundle("../../outside.txt")->state, ResourceLocator::State::Error);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "[ResourceLoader] Read failed path = "));
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("/etc/passwd"));
  EXPECT_FALSE(loc->ReadBytes("../secret"));
}

// A file that exists but cannot be decoded ends in the same Error state as a missing one.
TEST_F(LocatorTest, CorruptBundleIsAFailedLoad) {
  WriteAll({"C.txt"}, {});
  WriteFile(Shipped() / "c.ab", Bytes("OVXB\x01\x00\x00\x00\xff\xff\xff\xff"));
  auto loc = Start();
  EXPECT_FALSE(loc->ReadAsset<TextAsset>("C"));
  EXPECT_EQ(loc->GetBundle("C")->state, ResourceLocator::State::Error);
}

// Nothing is written, so each table fails by itself: locator lines and manifest as errors, the
// resident flags as a warning. The locator still wakes, with no residents.
TEST_F(LocatorTest, MissingTablesAreLogged) {
  auto loc = Start();
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "[ResourceLoader] Locator load failed."));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "[ResourceLoader] Manifesh load failed."));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "[ResourceLoader] ReadBytes failed:file://"));
  EXPECT_TRUE(loc->residentSet().empty());
}

TEST_F(LocatorTest, FinishUpdateRereadsTables) {
  WriteAll({"Old.txt"}, {Text("old.ab", "assets/old.txt", "old")});
  auto loc = Start();
  ASSERT_TRUE(loc->ReadAsset<TextAsset>("Old"));
  // The second write replaces the tables but leaves old.ab on disk, so the missing entry for "Old"
  // below comes from the cleared cache, not from a missing file.
  WriteAll({"New.txt"}, {Text("new.ab", "assets/new.txt", "new")});
  loc->OnFinishUpdate();
  EXPECT_FALSE(loc->GetBundle("Old"));
  EXPECT_EQ(loc->GetSourcePath("new"), "New.txt");
  ASSERT_TRUE(loc->ReadAsset<TextAsset>("New"));
}

}  // namespace
