#pragma once
// A fixture for the account interface: an SDK inited against the scripted transport, the shipped
// interface content in the packaged resources, and helpers for translations and test templates.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "account_ui/manager/translator.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_panel.h"
#include "engine/assets/templates.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_driver.h"
#include "sdk/testing/user_test_support.h"
#include "sdk/core/runtime_info.h"
#include "shell/resources/resource_manager.h"

namespace com::zarn::sdk::test_support {

class GuiTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    ResourceManager::ResetState();
    LocalTranslate::ResetInstance();
    ZarnGUI::ResetStatics();
    engine::ui::EventSystem::current().Reset();
    std::filesystem::copy(OVIX_CONTENT_RESOURCES, engine().settings().resourcesPath,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    JoinServiceWorkers();
    engine::Engine::Reset();
    ZarnGUI::ResetStatics();
    LocalTranslate::ResetInstance();
    engine::ui::EventSystem::current().Reset();
    UserTest::TearDown();
    ResourceManager::ResetState();
  }

  // The SDK's translations, as if its init had brought them.
  static void SetTranslations(std::initializer_list<std::pair<std::string, std::string>> items) {
    auto map = std::make_shared<StringMap>();
    for (const auto& [k, v] : items) map->Set(k, v);
    ZarnSDK::Runtime()->set_TranslateInfo(map);
    ZarnSDK::Runtime()->set_HasTranslateInfo(true);
  }

  // A packaged template at "<path>.prefab.json".
  void WriteTemplate(const std::string& path, const nlohmann::json& doc) {
    auto file = engine().settings().resourcesPath / (path + ".prefab.json");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << doc.dump();
  }

  // A panel template: root with a backdrop image and the panel component, a "View" below.
  static nlohmann::json PanelDoc(const std::string& name, const std::string& type, nlohmann::json viewChildren = nlohmann::json::array()) {
    return {{"name", name}, {"rect", true},
            {"transform", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}},
            {"components", {{{"type", "Image"}, {"props", {{"color", {0, 0, 0, 1}}}}}, {{"type", type}}}},
            {"children", {{{"name", "View"}, {"rect", true}, {"transform", {{"sizeDelta", {800, 1000}}}},
                           {"components", {{{"type", "Image"}}}}, {"children", viewChildren}}}}};
  }

  // An inited SDK with translations and an in-game manager.
  engine::Ref<ZarnGUI> MakeGui(CallMode mode = CallMode::InGame) {
    Init();
    SetTranslations({{"TxSure", "OK"}, {"TxCancel", "Cancel"}, {"TxTips", "Tips"}});
    auto gui = mode == CallMode::Login ? ZarnGUI::CreateLogin(1000) : ZarnGUI::CreateInGame(1000);
    EXPECT_TRUE(gui.alive());
    return gui;
  }

  static engine::Ref<engine::SceneObject> Find(const std::string& path) { return engine::ui::UiDriver::Find(path); }
};

}  // namespace com::zarn::sdk::test_support
