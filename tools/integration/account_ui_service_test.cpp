// The account interface against the real local account service over loopback: failed results
// as translated alerts, the busy cover during a stalled request, and the translation fetch.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_panel.h"
#include "engine/assets/templates.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using account_service::Reply;
using account_service::ScriptedAnswer;
using engine::ui::UiDriver;

// Test panel with one button that counts its taps, so a test can tell whether a click reached the
// panel or was taken by something above it. If the button is missing, the panel still wakes and
// the count stays 0.
class ServicePanel : public UIPanel {
 public:
  int taps = 0;
  void Awake() override {
    UIPanel::Awake();
    if (auto b = transform()->Find("View/Button_go"); b.alive())
      b->gameObject()->GetComponent<engine::ui::Button>()->onClick().AddListener([this] { ++taps; });
  }
};

// Fixture that adds a small panel prefab to the resources and starts the SDK with an in-game
// interface in French. The tests then script the service's answers and look at the alerts, the
// busy cover and the panel that results.
class AccountUiServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  static constexpr const char* kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
  static constexpr const char* kPanel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_service(Clone)";

  AccountUiServiceTest() : ClientServiceTest({.language = "fr"}) {}

  void SetUp() override {
    ClientServiceTest::SetUp();
    // The prefab names its component by this string, so the type has to be registered before the
    // panel is first shown.
    engine::ComponentTypes::Register<ServicePanel>("ServicePanel");
    nlohmann::json button = {{"name", "Button_go"}, {"rect", true}, {"transform", {{"sizeDelta", {300, 100}}}},
                             {"components", {{{"type", "Image"}}, {{"type", "Button"}}}}};
    // The node carries no text of its own; the translation test expects "Se connecter" on it. With
    // raycastTarget off the label takes no clicks.
    nlohmann::json label = {{"name", "@TxLogin"}, {"rect", true}, {"transform", {{"anchoredPosition", {0, 300}}}},
                            {"components", {{{"type", "Text"}, {"props", {{"raycastTarget", false}}}}}}};
    // The root stretches over its whole parent, and the 800 by 800 View in it holds the button and
    // the label. The name, the file name and the argument of ShowPanel have to agree.
    nlohmann::json doc = {{"name", "ui_service"}, {"rect", true},
                          {"transform", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}},
                          {"components", {{{"type", "Image"}}, {{"type", "ServicePanel"}}}},
                          {"children", {{{"name", "View"}, {"rect", true}, {"transform", {{"sizeDelta", {800, 800}}}},
                                         {"components", {{{"type", "Image"}}}}, {"children", {button, label}}}}}};
    std::ofstream(engine().settings().resourcesPath / "Prefabs/ui_service.prefab.json") << doc.dump();
  }
  void TearDown() override {
    // The type is unregistered only after the base has torn down, and it must not stay behind for
    // other tests, since the registry is not part of the fixture.
    ClientServiceTest::TearDown();
    engine::ComponentTypes::Unregister("ServicePanel");
  }

  // An inited SDK against the service and an in-game interface.
  engine::Ref<ZarnGUI> Start(bool delayMultilingual) {
    auto cfg = Config();
    cfg->DelayMultilingual = delayMultilingual;
    return StartGui(cfg);
  }

  // A failed login's alert text, once shown.
  std::string LoginAlert() {
    // True here only means that the request was started; the failure arrives later as an alert.
    // The marker text returned on a timeout makes the caller's comparison fail with a readable
    // reason.
    EXPECT_TRUE(ZarnSDK::User()->LoginEmail("player@example.com", "Secret123"));
    if (!StepUntil([] { return UiDriver::Find(kAlert).alive(); })) return "<no alert>";
    return UiDriver::TextOf(std::string(kAlert) + "/View/Text_info");
  }
};

TEST_F(AccountUiServiceTest, AWrongPasswordShowsTheServiceErrorInFrench) {
  Start(false);
  service_.Script("/ums/api/login", ScriptedAnswer::With(Reply::Result(false, 403, "password error")));
  EXPECT_EQ(LoginAlert(), "Vous n'avez pas le droit de faire cela.");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI.ShowAlert:Vous n'avez pas le droit de faire cela."));
  EXPECT_EQ(UiDriver::TextOf(std::string(kAlert) + "/View/Button_sure/@TxSure"), "OK");
  Advance(0.5f, 0.05f);
  EXPECT_EQ(UiDriver::Click(std::string(kAlert) + "/View/Button_sure"), "Button_sure");
  // The closed alert is looked up one frame later, not directly after the click.
  Step();
  EXPECT_FALSE(UiDriver::Find(kAlert).alive());
}

TEST_F(AccountUiServiceTest, ServerErrorsAndDroppedConnectionsBecomeAlertsWithTheirCodes) {
  Start(false);
  service_.Script("/ums/api/login", ScriptedAnswer::Status(503, "busy").Times(1));
  // The literal is split after \xA9 because the next letter, "e", is a hexadecimal digit and would
  // otherwise be read as part of the escape. The status code is appended to the translated text.
  EXPECT_EQ(LoginAlert(), "Le service n'est pas disponible. Veuillez r\xC3\xA9" "essayer plus tard.(503)");
  // The old alert has to go first, or LoginAlert() would find it at once and return the text of
  // the previous failure.
  engine::Destroy(UiDriver::Find(kAlert));
  Step();
  service_.Script("/ums/api/login", ScriptedAnswer::Drop());
  // Without any HTTP answer the code shown is 0.
  EXPECT_EQ(LoginAlert(), "Network error(0)");
}

// Clicks the same button before, during and after a stalled login. The name returned by Click
// shows each time which object was on top: the button, the cover, the alert, and the button again.
TEST_F(AccountUiServiceTest, TheBusyCoverTakesClicksWhileALoginIsStalled) {
  auto gui = Start(false);
  auto panel = gui->ShowPanel("ui_service").As<ServicePanel>();
  ASSERT_TRUE(panel.alive());
  Advance(1.0f, 0.05f);  // dropped in
  const std::string button = std::string(kPanel) + "/View/Button_go";
  EXPECT_EQ(UiDriver::Click(button), "Button_go");
  EXPECT_EQ(panel->taps, 1);
  service_.Script("/ums/api/login", ScriptedAnswer::Stall(1.0).Times(1));
  ASSERT_TRUE(ZarnSDK::User()->LoginEmail("player@example.com", "Secret123"));
  // Checked before any further frame is stepped, so the busy state has to begin inside the
  // LoginEmail call itself.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI.OnBusySwitchHandler:True, Login"));
  EXPECT_EQ(UiDriver::Click(button), "Layer_cover");
  EXPECT_EQ(panel->taps, 1);
  ASSERT_TRUE(StepUntil([] { return !ZarnSDK::User()->IsBusying(); }));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI.OnBusySwitchHandler:False, Login"));
  EXPECT_FALSE(gui->layers()->layer_cover()->gameObject()->activeSelf());
  ASSERT_TRUE(StepUntil([] { return UiDriver::Find(kAlert).alive(); }));  // the unknown account's alert
  // The script only delays the answer by a second; the reply is the service's own, which knows no
  // such account.
  EXPECT_EQ(UiDriver::TextOf(std::string(kAlert) + "/View/Text_info"), "Ce compte n'existe pas.");
  EXPECT_EQ(UiDriver::Click(button), "View");  // the alert, above the popup, takes it
  Advance(0.5f, 0.05f);
  UiDriver::Click(std::string(kAlert) + "/View/Button_sure");
  Step();
  EXPECT_EQ(UiDriver::Click(button), "Button_go");
  EXPECT_EQ(panel->taps, 2);
}

TEST_F(AccountUiServiceTest, WithDelayedTranslationsAPanelWaitsForTheFetchAndShowsTranslated) {
  auto gui = Start(true);
  EXPECT_FALSE(ZarnSDK::Runtime()->HasTranslateInfo());
  // No translations are there yet, so the call returns null and the panel is opened later, once
  // the fetch has ended.
  EXPECT_TRUE(gui->ShowPanel("ui_service").IsNull());
  ASSERT_TRUE(StepUntil([] { return UiDriver::Find(kPanel).alive(); }));
  EXPECT_EQ(UiDriver::TextOf(std::string(kPanel) + "/View/@TxLogin"), "Se connecter");
  // Stays false both when no translation request was sent and when the last one asked for a
  // language other than French.
  bool fetched = false;
  for (const auto& r : service_.Requests())
    if (r.path == "/ums/api/getI18nDatas") fetched = r.Field("language").value_or("") == "fr";
  EXPECT_TRUE(fetched);
}

TEST_F(AccountUiServiceTest, APanelWaitingForAFailedFetchIsNeverShown) {
  auto gui = Start(true);
  service_.Script("/ums/api/getI18nDatas", ScriptedAnswer::Status(500, "down"));
  EXPECT_TRUE(gui->ShowPanel("ui_service").IsNull());
  // The waiting panel is held in cachedPanel(), and a failed fetch empties it. The ten frames
  // after that would reveal a panel that was still opened late.
  ASSERT_TRUE(StepUntil([&] { return gui->cachedPanel().empty(); }));
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_FALSE(UiDriver::Find(kPanel).alive());
  EXPECT_FALSE(ZarnSDK::User()->IsBusying());
}

}  // namespace
}  // namespace com::zarn::sdk
