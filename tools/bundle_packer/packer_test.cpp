/*
 * Runs the packer on small content folders and reads the results back through the engine's own
 * bundle loader, so writer and reader are checked against each other. The first test covers the
 * naming rules alone; the others write sources below a temporary folder, parse a pack list and
 * call Pack. They then check the bundles and index files it leaves, or the PackError it throws.
 */
#include "tools/bundle_packer/packer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include "engine/bundles/asset_bundle.h"
#include "engine/testing/engine_test_support.h"

namespace packer {
namespace {

class PackerTest : public engine::test_support::EngineTest {
 protected:
  std::filesystem::path res() { return temp_->path() / "res"; }
  std::filesystem::path out() { return temp_->path() / "out"; }
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // Pack reads it.
  void Write(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories((res() / rel).parent_path());
    std::ofstream(res() / rel, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as empty, so callers need a size check to notice it.
  std::vector<uint8_t> Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

// The table pins down the less obvious rules: ".json" goes only from container files, bundle names
// are lower-cased, and "data.bytes/table.bytes" becomes "data/table.ab", losing the suffix in the
// folder name too.
TEST(PackerNames, LocatorAndBundleNames) {
  struct Case {
    std::string source, locator, bundle, tag;
  } cases[] = {
      {"Icons/Hero.png", "Icons/Hero.png", "icons/hero.ab", "texture"},
      {"hotfix/HotFixPanle.prefab.json", "hotfix/HotFixPanle.prefab", "hotfix/hotfixpanle.ab", "template"},
      {"data.bytes/table.bytes", "data.bytes/table.bytes", "data/table.ab", "text"},
      {"ZarnSDK-Config.asset.json", "ZarnSDK-Config.asset", "zarnsdk-config.ab", "data"},
      {"Atlas/Common.spriteatlas.json", "Atlas/Common.spriteatlas", "atlas/common.ab", "atlas"},
      {"noext", "noext", "noext.ab", "text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocatorPath(c.source), c.locator) << c.source;
    EXPECT_EQ(BundleName(c.locator), c.bundle) << c.source;
    EXPECT_EQ(TagOf(c.source), c.tag) << c.source;
  }
}

TEST_F(PackerTest, WritesBundlesManifestLocatorsAndFileInfo) {
  Write("rundata/hotfix.bytes", "module");
  Write("ui/Main.prefab.json", R"({"name": "Main"})");
  Write("ui/Common.bytes", "shared");
  auto list = PackList::Parse(R"({"all": true, "bundles": [
    {"source": "ui/Main.prefab.json", "resident": true, "dependencies": ["ui/Common.bytes"]}]})");
  auto result = Pack(res(), list, out());
  // The listed source comes first although it sorts last, then the files found by "all" in sorted
  // order, then the locator bundle.
  EXPECT_EQ(result.bundles, (std::vector<std::string>{"ui/main.ab", "rundata/hotfix.ab", "ui/common.ab", "locators.ab"}));

  auto main = engine::AssetBundle::LoadFromFile((out() / "ab/ui/main.ab").string());
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetAllAssetNames(), (std::vector<std::string>{"assets/resources/ui/main.prefab"}));
  auto module = engine::AssetBundle::LoadFromFile((out() / "ab/rundata/hotfix.ab").string());
  ASSERT_TRUE(module);
  EXPECT_EQ(module->LoadAsset<engine::TextAsset>("assets/resources/rundata/hotfix.bytes")->text(), "module");

  auto manifestBundle = engine::AssetBundle::LoadFromFile((out() / "ab/Android").string());
  ASSERT_TRUE(manifestBundle);
  auto manifest = manifestBundle->LoadAsset<engine::AssetBundleManifest>(manifestBundle->GetAllAssetNames().at(0));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->GetAllAssetBundles(), result.bundles);
  EXPECT_EQ(manifest->GetAllDependencies("ui/main.ab"), (std::vector<std::string>{"ui/common.ab"}));

  auto locators = engine::AssetBundle::LoadFromFile((out() / "ab/locators.ab").string());
  ASSERT_TRUE(locators);
  auto lines = locators->LoadAsset<engine::TextAsset>(locators->GetAllAssetNames().at(0))->text();
  // Locators keep their case and the source order, and the last line ends in CRLF as well. The
  // locator bundle has no line for itself.
  EXPECT_EQ(lines, "ui/Main.prefab\r\nrundata/hotfix.bytes\r\nui/Common.bytes\r\n");

  auto info = Read(out() / "ab/fileinfo.txt");
  // Four bundles make 84 bytes. The check must stop the test on a mismatch, as the loop reads at
  // fixed offsets.
  ASSERT_EQ(info.size(), 21u * result.bundles.size());
  for (size_t i = 0; i < result.bundles.size(); ++i) {
    auto bytes = Read(out() / "ab" / result.bundles[i]);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    // Record i starts at 21 * i: for i = 1 the hash fills bytes 21 to 40 and the flag is byte 41.
    // Only the first bundle was listed as resident.
    EXPECT_TRUE(std::equal(digest, digest + 20, info.begin() + static_cast<std::ptrdiff_t>(21 * i))) << result.bundles[i];
    EXPECT_EQ(info[21 * i + 20], i == 0 ? 1 : 0);
  }
}

TEST_F(PackerTest, DependenciesAreTransitiveAndCyclesRefused) {
  Write("a.bytes", "a");
  Write("b.bytes", "b");
  Write("c.bytes", "c");
  auto chain = PackList::Parse(R"({"bundles": [
    {"source": "a.bytes", "dependencies": ["b.bytes"]}, {"source": "b.bytes", "dependencies": ["c.bytes"]}, {"source": "c.bytes"}]})");
  Pack(res(), chain, out());
  auto mb = engine::AssetBundle::LoadFromFile((out() / "ab/Android").string());
  auto manifest = mb->LoadAsset<engine::AssetBundleManifest>("assetbundlemanifest");
  // a.bytes names only b.bytes; c.ab arrives through b's own dependency.
  EXPECT_EQ(manifest->GetAllDependencies("a.ab"), (std::vector<std::string>{"b.ab", "c.ab"}));

  auto cycle = PackList::Parse(R"({"bundles": [
    {"source": "a.bytes", "dependencies": ["b.bytes"]}, {"source": "b.bytes", "dependencies": ["c.bytes"]},
    {"source": "c.bytes", "dependencies": ["a.bytes"]}]})");
  try {
    // Uses a fresh output folder, because the first Pack already left a manifest in the other one
    // and the check below would find it.
    Pack(res(), cycle, temp_->path() / "out2");
    FAIL() << "a cycle must be refused";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find("cycle"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(temp_->path() / "out2" / "ab" / "Android"));
}

TEST_F(PackerTest, RefusesUnsafeUnknownAndCollidingSources) {
  // The two names differ in case and extension but share the bundle x.ab, which the last list
  // below runs into.
  Write("x.bytes", "x");
  Write("X.txt", "x");
  // One reason for refusal per list: a path that climbs out, an absolute path, a dependency that
  // is no source, and two sources with one bundle name.
  for (const char* bad : {R"({"bundles": [{"source": "../x.bytes"}]})", R"({"bundles": [{"source": "/etc/passwd"}]})",
                          R"({"bundles": [{"source": "x.bytes", "dependencies": ["missing"]}]})",
                          R"({"bundles": [{"source": "x.bytes"}, {"source": "X.txt"}]})"}) {
    EXPECT_THROW(Pack(res(), PackList::Parse(bad), out()), PackError) << bad;
  }
}

}  // namespace
}  // namespace packer
