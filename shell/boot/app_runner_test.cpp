/*
 * Runs the boot component frame by frame on a test engine and checks the version record, the order
 * of the load, the refusal of bad modules and what is left of the boot object. The tests write a
 * sealed module and a template into the resources folder, StartBoot attaches the runner, and Step
 * runs a frame whose effects are read from the log and the scene. A loaded module outlives its
 * test, so the fixture shares one signing key, and the test that counts memory files first asks
 * whether the module is loaded already.
 */
#include "shell/boot/app_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/prefs/player_prefs.h"
#include "engine/testing/engine_test_support.h"
#include "foundation/game_tools.h"
#include "shell/testing/boot_test_support.h"
#include "shell/boot/hotfix_image.h"
#include "shell/boot/runtime_modules.h"
#include "shell/resources/resource_manager.h"

namespace {

using engine::LogLevel;
using engine::PlayerPrefs;

// Logs its first late update, to show where in the frame the module load happens.
struct LateMarker : engine::Component {
  bool done = false;
  void LateUpdate() override {
    if (!done) engine::Log::Info("late update");
    done = true;
  }
};

// A boot component whose hot-fix folder cannot be deleted.
class StuckFolderRunner : public AppRunner {
 protected:
  // Leaves the folder untouched and gives a fixed reason, so the expected error line does not
  // depend on the platform's wording.
  bool DeleteFolder(const std::filesystem::path&, std::string& reason) override {
    reason = "Device or resource busy";
    return false;
  }
};

class BootTest : public engine::test_support::EngineTest {
 protected:
  // key is a fixture member and so is set before the settings are filled; the boot then checks
  // modules against the public half of the key that seals them.
  void Configure(engine::AppSettings& s) override {
    s.buildSettings[HotfixImage::kPublicKeySetting] = HotfixImage::ToHex(key.PublicKey());
  }
  void SetUp() override {
    EngineTest::SetUp();
    ResourceManager::ResetState();
    ResourceManager::RegisterLocator({});
    AppRunner::RegisterType();
  }
  // Undoes the set-up with the base engine last.
  void TearDown() override {
    PlayerPrefs::Close();
    ResourceManager::ResetState();
    EngineTest::TearDown();
  }

  std::filesystem::path Resources() { return engine().settings().resourcesPath; }
  void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Takes the sealed and scrambled form that Seal returns. The boot names the same asset without
  // its extension.
  void WriteAsset(const std::vector<uint8_t>& stored) { WriteFile(Resources() / "rundata/hotfix.bytes", stored); }
  // BootProbe is a component type that the probe module registers, so this template can do its
  // work only once the module is loaded.
  void WriteFirstTemplate() {
    std::string doc = R"({"name": "HotFixPanle", "components": [{"type": "BootProbe", "props": {"message": "probe says hi"}}]})";
    WriteFile(Resources() / "hotfix/HotFixPanle.prefab.json", std::vector<uint8_t>(doc.begin(), doc.end()));
  }
  engine::Ref<engine::SceneObject> StartBoot(bool stuckFolder = false) {
    auto obj = engine::SceneObject::Create("Boot");
    if (stuckFolder)
      obj->AddComponent<StuckFolderRunner>();
    else
      obj->AddComponent<AppRunner>();
    return obj;
  }
  // An instance carries its template's name with "(Clone)" added, which tells it apart from the
  // template itself.
  bool FirstTemplateMade() { return engine::SceneObject::Find("HotFixPanle(Clone)").alive(); }
  std::vector<std::string> Lines(LogLevel level) {
    std::vector<std::string> out;
    for (const auto& e : log().Entries())
      if (e.level == level) out.push_back(e.text);
    return out;
  }

  // One key for the whole program: a loaded module is known by its signature, and the tests
  // load the same modules again.
  static const SigningKey& ProgramKey() {
    static const SigningKey k = SigningKey::Generate();
    return k;
  }
  SigningKey key = ProgramKey();
};

// ---- the version record ----

struct VersionCase {
  std::string name;
  // The version on the device before the boot, or nullopt for no record; clears says whether the
  // boot must then empty the cache and the folder.
  std::optional<std::string> recorded;
  bool clears;
};

// gtest finds this by argument-dependent lookup and prints the case's name in messages instead of
// its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class BootVersionTest : public BootTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(BootVersionTest, ClearsTheCacheAndTheHotfixFolderOnlyWhenTheVersionChanged) {
  const auto& c = GetParam();
  const auto cached = engine().settings().cachePath / "download.bin";
  const auto hotfix = AppRunner::HotfixFolder() / "ui" / "main.ab";
  WriteFile(cached, {1});
  WriteFile(hotfix, {2});
  // The key is spelled out here and compared with VersionKey below. If the key changed, installed
  // games would find no record and clear their data once more, so a change must show up as a
  // failure.
  if (c.recorded) PlayerPrefs::SetString("TestProductversion", *c.recorded);
  PlayerPrefs::Save();

  StartBoot();
  Step();
  EXPECT_EQ(AppRunner::VersionKey(), "TestProductversion");
  EXPECT_EQ(std::filesystem::exists(cached), !c.clears);
  EXPECT_EQ(std::filesystem::exists(AppRunner::HotfixFolder()), !c.clears);
  // Holds in all cases: an equal record is left alone and a different one is overwritten.
  EXPECT_EQ(PlayerPrefs::GetString("TestProductversion", "none"), "1.0.0");
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ResourceManager.Init:update = False, bundle = True"));
}

// The installed version is 1.0.0 and the match must be exact. An older record, a newer one and one
// that differs by a trailing space all clear, and so does a missing one.
INSTANTIATE_TEST_SUITE_P(Records, BootVersionTest,
                         ::testing::Values(VersionCase{"NoRecord", std::nullopt, true}, VersionCase{"SameVersion", "1.0.0", false},
                                           VersionCase{"Downgrade", "2.0.0", true}, VersionCase{"Upgrade", "0.9.9", true},
                                           VersionCase{"CaseOnly", "1.0.0 ", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(BootTest, AHotfixFolderThatCannotBeDeletedIsReportedAndTheVersionIsNotRecorded) {
  WriteFile(AppRunner::HotfixFolder() / "x.ab", {1});
  WriteFile(engine().settings().cachePath / "download.bin", {1});
  PlayerPrefs::SetString("TestProductversion", "0.1");
  StartBoot(true);
  Step();
  // The first error is the one to look at, because this test writes no module and the boot goes on
  // to report that as well.
  EXPECT_EQ(Lines(LogLevel::Error).front(),
            "AppRunner: cannot delete the hot-fix folder " + AppRunner::HotfixFolder().string() + ": Device or resource busy");
  EXPECT_EQ(PlayerPrefs::GetString("TestProductversion"), "0.1") << "the next start tries again";
  // The cache is cleared before the folder is tried, so it is gone even though the folder stays.
  EXPECT_FALSE(std::filesystem::exists(engine().settings().cachePath / "download.bin"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "ResourceManager.Init:")) << "the boot goes on";
}

// ---- the game-logic module ----

TEST_F(BootTest, LoadsTheSignedModuleFromMemoryAtTheEndOfTheFrameAndOpensTheFirstTemplate) {
  const size_t before = boot_test::OpenMemoryFiles();
  // An earlier test may have loaded this module, and then no new memory file appears. Both values
  // are taken before the boot so that the expected growth is 0 or 1.
  const bool wasLoaded = RuntimeModules::IsLoaded(boot_test::kProbeSoname);
  WriteAsset(key.Seal(boot_test::ProbeImage()));
  WriteFirstTemplate();
  // Its line has to fall between the resource manager's start and the module load, which places
  // the load after the late updates of the same frame.
  engine::SceneObject::Create("marker")->AddComponent<LateMarker>();
  auto boot = StartBoot();

  Step();
  auto info = Lines(LogLevel::Info);
  ASSERT_EQ(info.size(), 3u) << log().All();
  EXPECT_EQ(info[0], "ResourceManager.Init:update = False, bundle = True");
  EXPECT_EQ(info[1], "late update") << "the module loads after the frame's late updates";
  EXPECT_EQ(info[2], "Assembly load done:libovix_boot_probe.so");
  EXPECT_TRUE(Lines(LogLevel::Error).empty()) << log().All();
  EXPECT_FALSE(boot.alive()) << "the boot object destroys itself";
  EXPECT_TRUE(FirstTemplateMade());
  EXPECT_EQ(boot_test::OpenMemoryFiles(), before + (wasLoaded ? 0 : 1)) << "one memory file per loaded module";

  // The template was instantiated at the end of the first frame, so its component gets to run in
  // this second one.
  Step();
  EXPECT_TRUE(log().Contains(LogLevel::Info, "probe says hi")) << "the module's component runs";
}

TEST_F(BootTest, MissingFirstTemplateEndsTheBootAfterTheModuleLoaded) {
  WriteAsset(key.Seal(boot_test::ProbeImage()));
  auto boot = StartBoot();
  Step();
  EXPECT_TRUE(log().Contains(LogLevel::Info, "Assembly load done:libovix_boot_probe.so"));
  EXPECT_EQ(Lines(LogLevel::Error), std::vector<std::string>{"load fail:hotfix/HotFixPanle"});
  // The boot object is destroyed before the template is looked up, so it goes even when there is
  // nothing to replace it.
  EXPECT_FALSE(boot.alive());
  EXPECT_FALSE(FirstTemplateMade());
}

TEST_F(BootTest, TwoDifferentSignedModulesBothRunTheirInitialisers) {
  WriteAsset(key.Seal(boot_test::ProbeImage()));
  WriteFile(Resources() / "rundata/second.bytes", key.Seal(boot_test::SecondProbeImage()));
  // Calls the loader directly, without a boot. The two images have different sonames and register
  // different component types, so finding BootProbeSecond shows that the second call was not
  // answered with the first module.
  ASSERT_TRUE(GameTools::LoadRuntimeDll("rundata/hotfix", false));
  ASSERT_TRUE(GameTools::LoadRuntimeDll("rundata/second", false)) << log().All();
  EXPECT_TRUE(log().Contains(LogLevel::Info, "Assembly load done:libovix_boot_probe.so"));
  EXPECT_TRUE(log().Contains(LogLevel::Info, "Assembly load done:libovix_boot_probe_second.so"));
  EXPECT_TRUE(RuntimeModules::IsLoaded(boot_test::kSecondProbeSoname));
  EXPECT_TRUE(engine::ComponentTypes::Find("BootProbe"));
  EXPECT_TRUE(engine::ComponentTypes::Find("BootProbeSecond")) << "the second module was really mapped";
  EXPECT_TRUE(Lines(LogLevel::Error).empty()) << log().All();
}

// setup runs after the template is written and before the boot starts; error is the first error
// line it must lead to.
struct RefusedCase {
  std::string name;
  std::function<void(BootTest&)> setup;
  std::string error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Makes the protected members public, because the case lambdas are not members of the fixture and
// reach them through a cast from BootTest.
class BootRefusedTest : public BootTest, public ::testing::WithParamInterface<RefusedCase> {
 public:
  using BootTest::key;
  using BootTest::WriteAsset;
};

TEST_P(BootRefusedTest, AMissingOrRefusedModuleEndsTheBootAndLeavesTheBootObject) {
  const auto& c = GetParam();
  // A usable template is present in every case, so its absence from the scene afterwards comes
  // from the refusal.
  WriteFirstTemplate();
  c.setup(*this);
  auto boot = StartBoot();
  Step();
  // A second frame shows that nothing resumes once the routine has ended.
  Step();
  auto errors = Lines(LogLevel::Error);
  ASSERT_FALSE(errors.empty());
  // The loader gives its reason first, and the runner adds its own line last.
  EXPECT_EQ(errors.front(), c.error);
  EXPECT_EQ(errors.back(), "AppRunner: boot stopped, the game logic did not load from rundata/hotfix");
  EXPECT_FALSE(log().Contains("Assembly load done:"));
  EXPECT_TRUE(boot.alive());
  EXPECT_TRUE(boot->GetComponent<AppRunner>().alive());
  EXPECT_FALSE(FirstTemplateMade());
}

// Changes a single bit of one byte, for example 0x90 to 0x80. at must be less than the size of b.
std::vector<uint8_t> Flipped(std::vector<uint8_t> b, size_t at) {
  b[at] ^= 0x10;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, BootRefusedTest,
    ::testing::Values(
        RefusedCase{"MissingAsset", [](BootTest&) {}, "load fail:rundata/hotfix"},
        RefusedCase{"BadSignature",
                    [](BootTest& t) {
                      // The cast holds because these cases are run by BootRefusedTest alone.
                      auto& self = static_cast<BootRefusedTest&>(t);
                      // A bit flipped in the stored file is the same bit flipped after restoring,
                      // since ~(x ^ 0x10) equals ~x ^ 0x10. The trailer mark stays whole, so the
                      // refusal names the signature and not a missing one.
                      self.WriteAsset(Flipped(self.key.Seal(boot_test::ProbeImage()), 1000));
                    },
                    "Assembly load refused:rundata/hotfix: the signature does not match the image"},
        RefusedCase{"OtherKey",
                    [](BootTest& t) { static_cast<BootRefusedTest&>(t).WriteAsset(SigningKey::Generate().Seal(boot_test::ProbeImage())); },
                    "Assembly load refused:rundata/hotfix: the signature does not match the image"},
        RefusedCase{"Unsigned",
                    [](BootTest& t) {
                      auto bytes = boot_test::ProbeImage();
                      // Scrambled like a real file but with no signature or mark added, so it
                      // restores well and fails at the search for the trailer.
                      HotfixImage::Scramble(bytes);
                      static_cast<BootRefusedTest&>(t).WriteAsset(bytes);
                    },
                    "Assembly load refused:rundata/hotfix: the image carries no signature"},
        RefusedCase{"NoPublicKey",
                    [](BootTest& t) {
                      auto& self = static_cast<BootRefusedTest&>(t);
                      self.WriteAsset(self.key.Seal(boot_test::ProbeImage()));
                      // Configure has already filled the settings, so they are emptied here. The
                      // seal itself is good and the missing key is the one thing wrong.
                      engine::Engine::Get().mutable_settings().buildSettings.clear();
                    },
                    "Assembly load refused:rundata/hotfix: no public key in the build settings (HotfixPublicKey)"},
        RefusedCase{"NotAModule",
                    [](BootTest& t) {
                      auto& self = static_cast<BootRefusedTest&>(t);
                      // The signature over these bytes is valid, so the load gets past that check
                      // and stops at the module itself. That is why the line says failed and not
                      // refused.
                      self.WriteAsset(self.key.Seal(std::vector<uint8_t>(4096, 0x90)));
                    },
                    "Assembly load failed:rundata/hotfix: not a shared library with a soname for this machine"}),
    [](const auto& info) { return info.param.name; });

TEST_F(BootTest, SystemLoadReturnsTheRestoredImageAndLoadsNothing) {
  // A soname that the other tests do not load, so the IsLoaded check below cannot be upset by a
  // module left from one of them.
  auto image = boot_test::RenamedProbe("libovix_boot_prZbe.so");
  WriteAsset(key.Seal(image));
  auto bytes = GameTools::LoadRuntimeDll("rundata/hotfix", true);
  ASSERT_TRUE(bytes);
  // The bytes come back restored and without the signature and mark, so they equal the image that
  // was sealed.
  EXPECT_EQ(*bytes, image);
  EXPECT_FALSE(RuntimeModules::IsLoaded("libovix_boot_prZbe.so"));
  EXPECT_TRUE(log().Entries().empty()) << log().All();

  WriteFile(Resources() / "rundata/tampered.bytes", Flipped(key.Seal(image), 500));
  EXPECT_FALSE(GameTools::LoadRuntimeDll("rundata/tampered", true)) << "a refused image is not handed out either";
}

}  // namespace
