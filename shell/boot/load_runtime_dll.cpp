// GameTools::LoadRuntimeDll: the game-logic module from its stored asset.
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"
#include "shell/boot/hotfix_image.h"
#include "shell/boot/runtime_modules.h"
#include "shell/resources/resource_manager.h"

namespace {

std::optional<HotfixImage::PublicKey> BuildPublicKey(std::string& reason) {
  const auto& settings = engine::Engine::Get().settings().buildSettings;
  auto it = settings.find(HotfixImage::kPublicKeySetting);
  if (it == settings.end() || it->second.empty()) {
    reason = std::string("no public key in the build settings (") + HotfixImage::kPublicKeySetting + ")";
    return std::nullopt;
  }
  auto key = HotfixImage::ParsePublicKey(it->second);
  if (!key) reason = std::string("the build setting ") + HotfixImage::kPublicKeySetting + " is not a 64-digit hex key";
  return key;
}

}  // namespace

std::optional<std::vector<uint8_t>> GameTools::LoadRuntimeDll(const std::string& p_file_path, bool p_sys) {
  auto asset = ResourceManager::Load<engine::TextAsset>(p_file_path);
  if (!asset.alive()) return std::nullopt;  // the resource manager has logged it
  std::vector<uint8_t> bytes = HotfixImage::RestoredCopy(asset->bytes());

  std::string reason;
  auto key = BuildPublicKey(reason);
  // The image goes into its memory file while the signature is checked; it reaches the loader
  // only once the check has passed.
  const auto declared = HotfixImage::SignedImageSize(bytes);
  RuntimeModules::Staged staged;
  std::thread stager;
  if (!p_sys && key && declared) {
    const std::span<const uint8_t> image(bytes.data(), *declared);
    stager = std::thread([&staged, image] { staged = RuntimeModules::Stage(image); });
  }
  std::optional<size_t> imageSize;
  if (key) imageSize = HotfixImage::Verify(bytes, *key, &reason);
  if (stager.joinable()) stager.join();
  if (!imageSize) {
    engine::Log::Error("Assembly load refused:" + p_file_path + ": " + reason);
    return std::nullopt;  // the staged memory file is closed unused
  }
  if (!p_sys) {
    const auto signature = HotfixImage::SignatureOf(bytes, *imageSize);
    auto loaded = RuntimeModules::Load(std::move(staged), signature);
    if (!loaded.ok) {
      engine::Log::Error("Assembly load failed:" + p_file_path + ": " + loaded.error);
      return std::nullopt;
    }
    engine::Log::Info("Assembly load done:" + loaded.name);
  }
  bytes.resize(*imageSize);
  return bytes;
}
