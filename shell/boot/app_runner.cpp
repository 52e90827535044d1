/*
 * Runs the boot as one coroutine that Start launches. The version check and the resource manager's
 * start come before the wait, the module load and the hand-over to the first template after it. A
 * failed module load ends the routine early and leaves the boot object in the scene.
 */
#include "shell/boot/app_runner.h"

#include <system_error>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "foundation/game_tools.h"
#include "shell/resources/resource_manager.h"

void AppRunner::RegisterType() {
  engine::ComponentTypes::Register<AppRunner>("AppRunner").Prop("Updatable", &AppRunner::Updatable).Prop("BundleMode", &AppRunner::BundleMode);
}

std::string AppRunner::VersionKey() { return engine::Application::productName() + "version"; }

std::filesystem::path AppRunner::HotfixFolder() { return std::filesystem::path(engine::Application::persistentDataPath()) / "ab"; }

void AppRunner::Start() { StartRoutine(Boot()); }

bool AppRunner::DeleteFolder(const std::filesystem::path& folder, std::string& reason) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  return true;
}

void AppRunner::CheckVersion() {
  const std::string key = VersionKey();
  const std::string& installed = engine::Application::version();
  // A missing record falls back to the default, and the test is for equality, so a downgrade
  // clears as an upgrade does.
  if (engine::PlayerPrefs::GetString(key, "") == installed) return;

  engine::Application::ClearCache();
  const auto folder = HotfixFolder();
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    std::string reason;
    if (!DeleteFolder(folder, reason)) {
      // Keep the old record so that the next start tries again.
      engine::Log::Error("AppRunner: cannot delete the hot-fix folder " + folder.string() + ": " + reason);
      return;
    }
  }
  // Written last, so that a recorded version means the old hot-fix folder is gone.
  engine::PlayerPrefs::SetString(key, installed);
}

engine::Routine AppRunner::Boot() {
  CheckVersion();
  ResourceManager::Init(Updatable, BundleMode);
  co_await engine::EndOfFrame{};

  if (!GameTools::LoadRuntimeDll(kGameLogicPath, false)) {
    engine::Log::Error(std::string("AppRunner: boot stopped, the game logic did not load from ") + kGameLogicPath);
    co_return;
  }
  engine::Destroy(gameObject());
  // A template that does not load is skipped, but the boot object has been given up by then.
  if (auto first = ResourceManager::Load<engine::Template>(kFirstTemplate)) engine::Instantiate(first);
}
