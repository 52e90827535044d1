// The avatar panel against the real local account service over loopback: a gallery picture
// from the picker stand-in is uploaded, stored and handed back as a sprite read from file://.
#include <gtest/gtest.h>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_get_avatar_panel.h"
#include "engine/ui/ui_driver.h"
#include "engine/web/web_request_texture.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::ui::UiDriver;

// Drives the avatar panel in French against the service. Start brings the interface up with
// translations loaded, the test then plays the picker's part through plugin_, and the result is
// checked from three sides: the finish handler, the service's stored state and a separate
// download.
class AvatarPanelServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  static constexpr const char* kPanel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_get_avatar(Clone)";

  AvatarPanelServiceTest() : ClientServiceTest({.language = "fr"}) {}

  Ref<ZarnGUI> Start() {
    auto cfg = Config();
    // With the translations delayed, Start asks for them itself and can wait for them before any
    // panel is shown.
    cfg->DelayMultilingual = true;
    auto gui = StartGui(cfg);
    // The service's translations, fetched before the panel is shown.
    EXPECT_TRUE(ZarnSDK::User()->GetMultilingual());
    // The fallback text is empty, so a non-empty answer means that the translation has arrived.
    EXPECT_TRUE(StepUntil([&] { return gui->GetText("TxChooseAwatar", "") != ""; }));
    return gui;
  }
};

TEST_F(AvatarPanelServiceTest, AGalleryPictureIsUploadedAndComesBackAsAFileSprite) {
  auto gui = Start();
  ASSERT_TRUE(gui.alive());
  std::string title;
  // Stands in for the device's picker: it records the title it was given and answers at once with
  // the default picture. The camera flag must be false because the gallery button is the one
  // clicked.
  plugin_->selectAvatar->SetResponder([&](bool camera, const std::string& t, bool) -> std::optional<common::SelectAvatar::Pick> {
    EXPECT_FALSE(camera);
    title = t;
    return common::SelectAvatar::Pick::Picture(common::SelectAvatar::DefaultPicture());
  });
  auto panel = gui->ShowPanelNow(UIDefind::UI_GET_AVATAR).As<UIGetAvatarPanel>();
  ASSERT_TRUE(panel.alive());
  std::string id;
  Ref<engine::Sprite> sprite;
  // Counts the handler's calls, so that a second delivery of the same result would show up in the
  // check for exactly one.
  int calls = 0;
  panel->SetFinishHandler([&](const std::string& p_id, Ref<engine::Sprite> p_sprite) {
    ++calls;
    id = p_id;
    sprite = p_sprite;
  });
  Advance(1, 0.05f);
  EXPECT_EQ(UiDriver::TextOf(std::string(kPanel) + "/View/@@TxChooseAwatar"), "CHOISIR UN AVATAR");
  EXPECT_EQ(UiDriver::Click(std::string(kPanel) + "/View/Button_picture"), "Button_picture");
  // The picker gets the translation in its normal case, while the panel's own label shows the same
  // words in capitals.
  EXPECT_EQ(title, "Choisir un avatar");
  ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log().Contains("ZarnSDK.GUI.UIGetAvatarPanel.LoadSprite:file://" + UIGetAvatarPanel::AvatarPath())) << log().All();
  Step();
  EXPECT_FALSE(UiDriver::Find(kPanel).alive());

  // The service holds the picture under that id and serves the same pixels.
  std::string stored;
  // The stored bytes are copied out inside the callback. An unknown id leaves the string empty,
  // and the comparison with the picture below then fails.
  service_.Inspect([&](account_service::ServiceContext& ctx) {
    auto& avatars = ctx.State<account_service::AccountState>().avatars;
    if (auto it = avatars.find(id); it != avatars.end()) stored = it->second;
  });
  const auto picture = common::SelectAvatar::DefaultPicture();
  EXPECT_EQ(stored, std::string(picture.begin(), picture.end()));
  ASSERT_TRUE(sprite.alive());
  // Fetches the picture a second time straight from the service, so that the sprite's pixels are
  // compared with what is served and not with the client's own file.
  auto served = engine::WebRequestTexture::GetTexture(service_.BaseUrl() + "/avatar/" + id + ".png");
  served->SendWebRequest();
  ASSERT_TRUE(StepUntil([&] { return served->isDone(); }));
  ASSERT_TRUE(served->texture().alive()) << served->error();
  EXPECT_EQ(sprite->texture()->rgba(), served->texture()->rgba());
  EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 64, 64}));
}

}  // namespace
}  // namespace com::zarn::sdk
