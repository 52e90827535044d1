#pragma once
// The boot component of the first scene. When it starts it checks the installed version
// against the one recorded on the device (clearing the download cache and the hot-fix folder
// on a change), starts the resource manager, waits for the end of the frame, loads the
// game-logic module, destroys its own object and instantiates the game logic's first template.
#include <filesystem>
#include <string>

#include "engine/routine.h"
#include "engine/scene.h"

class AppRunner : public engine::Component {
 public:
  static constexpr const char* kGameLogicPath = "rundata/hotfix";
  static constexpr const char* kFirstTemplate = "hotfix/HotFixPanle";

  // Registers the component type "AppRunner" (properties "Updatable", "BundleMode").
  static void RegisterType();
  // Key of the version record: the product name followed by "version".
  static std::string VersionKey();
  // The hot-fix folder: "ab" under the writable per-app data folder.
  static std::filesystem::path HotfixFolder();

  void Start() override;
  void SetUpdatable(bool active) { Updatable = active; }

  bool Updatable = false;
  bool BundleMode = false;

 protected:
  // Deletes a folder with everything in it; false (with the reason) when it cannot.
  virtual bool DeleteFolder(const std::filesystem::path& folder, std::string& reason);

 private:
  engine::Routine Boot();
  void CheckVersion();
};
