// GameTools::LoadRuntimeDll: the game-logic module from its stored asset.
#include <latch>
#include <span>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"
#include "shell/boot/hotfix_image.h"
#include "shell/boot/runtime_modules.h"
#include "shell/resources/resource_manager.h"

namespace {

// Below this size one thread restores the image alone.
constexpr size_t kSplitFrom = size_t{1} << 20;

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
  const auto pinned = asset.Get();  // held while the threads below read it
  if (!pinned) return std::nullopt;  // the resource manager has logged it
  const std::span<const uint8_t> stored = pinned->bytes();

  std::string reason;
  auto key = BuildPublicKey(reason);
  // A module image is restored by two threads, half each; the helper then writes the image
  // into its memory file while this thread checks the signature. The image reaches the loader
  // only once the check has passed.
  std::vector<uint8_t> bytes(stored.size());
  RuntimeModules::Staged staged;
  std::latch restored(2);
  std::jthread helper;  // joined before anything above goes
  if (!p_sys && key && stored.size() >= kSplitFrom) {
    const size_t half = stored.size() / 2;
    helper = std::jthread([&] {
      HotfixImage::RestoreRange(stored, bytes, half, stored.size());
      restored.arrive_and_wait();
      if (const auto declared = HotfixImage::SignedImageSize(bytes))
        staged = RuntimeModules::Stage(std::span<const uint8_t>(bytes.data(), *declared));
    });
    HotfixImage::RestoreRange(stored, bytes, 0, half);
    restored.arrive_and_wait();
  } else {
    HotfixImage::RestoreRange(stored, bytes, 0, stored.size());
    const auto declared = HotfixImage::SignedImageSize(bytes);
    if (!p_sys && key && declared) {
      const std::span<const uint8_t> image(bytes.data(), *declared);
      helper = std::jthread([&staged, image] { staged = RuntimeModules::Stage(image); });
    }
  }
  std::optional<size_t> imageSize;
  if (key) imageSize = HotfixImage::Verify(bytes, *key, &reason);
  if (helper.joinable()) helper.join();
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
