// The avatar panel against the real local account service over loopback: a gallery picture
// from the picker stand-in is uploaded, stored and handed back as a sprite read from file://.
#include <gtest/gtest.h>

#include <filesystem>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_get_avatar_panel.h"
#include "engine/testing/engine_test_support.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_driver.h"
#include "engine/web/web_request_texture.h"
#include "platform/android/java_registry.h"
#include "platform/plugin/zarn_plugin.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/web_transport.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "shell/resources/resource_manager.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::ui::UiDriver;

class AvatarPanelServiceTest : public engine::test_support::EngineTest {
 protected:
  static constexpr const char* kPanel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_get_avatar(Clone)";

  void SetUp() override {
    EngineTest::SetUp();
    ZarnSDK::ResetStatics();
    ZarnGUI::ResetStatics();
    ResourceManager::ResetState();
    engine::ui::EventSystem::current().Reset();
    WebTransport::Set(nullptr);
    engine::android::JavaRegistry::Get().Reset();
    plugin_ = ZarnPlugin::Install();
    plugin_->clientHelper->SetLanguage("fr");
    std::filesystem::copy(OVIX_CONTENT_RESOURCES, engine().settings().resourcesPath,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    service_.Start();
  }
  void TearDown() override {
    service_.Stop();
    engine::Engine::Reset();
    ZarnGUI::ResetStatics();
    ZarnSDK::ResetStatics();
    engine::ui::EventSystem::current().Reset();
    plugin_.reset();
    engine::android::JavaRegistry::Get().Reset();
    ResourceManager::ResetState();
    EngineTest::TearDown();
  }

  Ref<ZarnGUI> Start() {
    auto cfg = std::make_shared<ZarnConfig>();
    cfg->AppId = "demo";
    cfg->Timeout = 10;
    cfg->DelayMultilingual = true;
    auto obj = engine::SceneObject::Create("sdk");
    obj->SetActive(false);
    auto sdk = obj->AddComponent<ZarnSDK>();
    sdk->_config = cfg;
    sdk->_location_url = service_.BaseUrl() + account_service::kLocationPath;
    obj->SetActive(true);
    ZarnSDK::Initialize(service_.UmsUrl());
    EXPECT_TRUE(StepUntil([] { return ZarnSDK::IsInited(); }));
    EXPECT_TRUE(ZarnSDK::IsSuccessInited());
    auto gui = ZarnGUI::CreateInGame(1000);
    EXPECT_TRUE(gui.alive());
    // The service's translations, fetched before the panel is shown.
    EXPECT_TRUE(ZarnSDK::User()->GetMultilingual());
    EXPECT_TRUE(StepUntil([&] { return gui->GetText("TxChooseAwatar", "") != ""; }));
    return gui;
  }

  std::shared_ptr<ZarnPlugin> plugin_;
  account_service::AccountService service_;
};

TEST_F(AvatarPanelServiceTest, AGalleryPictureIsUploadedAndComesBackAsAFileSprite) {
  auto gui = Start();
  ASSERT_TRUE(gui.alive());
  std::string title;
  plugin_->selectAvatar->SetResponder([&](bool camera, const std::string& t, bool) -> std::optional<common::SelectAvatar::Pick> {
    EXPECT_FALSE(camera);
    title = t;
    return common::SelectAvatar::Pick::Picture(common::SelectAvatar::DefaultPicture());
  });
  auto panel = gui->ShowPanelNow(UIDefind::UI_GET_AVATAR).As<UIGetAvatarPanel>();
  ASSERT_TRUE(panel.alive());
  std::string id;
  Ref<engine::Sprite> sprite;
  int calls = 0;
  panel->SetFinishHandler([&](const std::string& p_id, Ref<engine::Sprite> p_sprite) {
    ++calls;
    id = p_id;
    sprite = p_sprite;
  });
  Advance(1, 0.05f);
  EXPECT_EQ(UiDriver::TextOf(std::string(kPanel) + "/View/@@TxChooseAwatar"), "CHOISIR UN AVATAR");
  EXPECT_EQ(UiDriver::Click(std::string(kPanel) + "/View/Button_picture"), "Button_picture");
  EXPECT_EQ(title, "Choisir un avatar");
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log().Contains("ZarnSDK.GUI.UIGetAvatarPanel.LoadSprite:file://" + UIGetAvatarPanel::AvatarPath())) << log().All();
  Step();
  EXPECT_FALSE(UiDriver::Find(kPanel).alive());

  // The service holds the picture under that id and serves the same pixels.
  std::string stored;
  service_.Inspect([&](account_service::ServiceContext& ctx) {
    auto& avatars = ctx.State<account_service::AccountState>().avatars;
    if (auto it = avatars.find(id); it != avatars.end()) stored = it->second;
  });
  const auto picture = common::SelectAvatar::DefaultPicture();
  EXPECT_EQ(stored, std::string(picture.begin(), picture.end()));
  ASSERT_TRUE(sprite.alive());
  auto served = engine::WebRequestTexture::GetTexture(service_.BaseUrl() + "/avatar/" + id + ".png");
  served->SendWebRequest();
  ASSERT_TRUE(StepUntil([&] { return served->isDone(); }));
  ASSERT_TRUE(served->texture().alive()) << served->error();
  EXPECT_EQ(sprite->texture()->rgba(), served->texture()->rgba());
  EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 64, 64}));
}

}  // namespace
}  // namespace com::zarn::sdk
