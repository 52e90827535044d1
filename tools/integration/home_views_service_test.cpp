// The home views against the real local account service over loopback, driven through the
// interface like a finger would: the sign-in view's agreement and terms link, the
// cached-account view's enter, the automatic token login on failures and an expired token, and
// the in-game avatar download with its retries.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/home_views.h"
#include "account_ui/widgets/href_label.h"
#include "engine/prefs/player_prefs.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using account_service::Reply;
using account_service::ScriptedAnswer;
using engine::ui::UiDriver;

constexpr const char* kEmail = "home@example.com";
constexpr const char* kPassword = "Secret123";
// Scene paths from the root object down. The "(Clone)" suffix is part of the name of an object
// made from a prefab, so it must stay in the path.
constexpr const char* kAlone = "ZarnGUI(Clone)/View_main/view_alone(Clone)";
constexpr const char* kCache = "ZarnGUI(Clone)/View_main/view_cache(Clone)";
constexpr const char* kInGame = "ZarnGUI(Clone)/View_main/view_ingame(Clone)";
constexpr const char* kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
// The toast lives on the same layer as the alert, which is why a child count of that layer covers
// both.
constexpr const char* kToast = "ZarnGUI(Clone)/View_main/Layer_top/PromptView";

// Covers the home views from start to finish in English. A test starts the SDK, registers an
// account if it needs one, and only then creates the interface, because the home view shown
// depends on the login found at that time. Helpers read the state back from the scene, from the
// service's request list and from the log.
class HomeViewsServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  HomeViewsServiceTest() : ClientServiceTest({.language = "en"}) {}

  void SetUp() override {
    ClientServiceTest::SetUp();
    // Links are recorded instead of being opened in a browser, and the terms test reads them back.
    engine::Application::UrlOpener() = [this](const std::string& url) { opened_.push_back(url); };
  }

  // A failed ASSERT inside a helper leaves the helper and not the calling test, so the test goes
  // on to its next line with the failure recorded.
  void StartSdk() {
    BeginInit();
    ASSERT_TRUE(AwaitInit());
  }

  // The interface's configuration as shipped, with these fields changed.
  void Configure(const nlohmann::json& fields) {
    // Changes the asset file itself, so it has to run before the interface reads its
    // configuration. The test that uses it calls it ahead of StartSdk.
    auto path = engine().settings().resourcesPath / "ZarnGUI/GUIConfig.asset.json";
    nlohmann::json doc;
    // The input stream is a temporary that closes at the end of this statement, so the same path
    // can be opened for writing below.
    std::ifstream(path) >> doc;
    // Replaces or adds the given keys under "data" and leaves the rest of the document as it was
    // read.
    for (const auto& [k, v] : fields.items()) doc["data"][k] = v;
    std::ofstream(path) << doc.dump();
  }

  // A registered account, logged in by the registration (no interface yet).
  void Register() {
    auto user = ZarnSDK::User();
    // Registration takes two calls: the first sends the address and password, the second confirms
    // with the code the service accepts. The wait between them is needed because the client is
    // busy until the first answer is in.
    ASSERT_TRUE(user->RegistEmail(kEmail, kPassword, false));
    ASSERT_TRUE(StepUntil([&] { return !user->IsBusying(); }));
    ASSERT_TRUE(user->FinishVerify(AccountType::Email, account_service::kVerifyCode));
    // Waits for a valid login and an idle client together, so a test can start its next account
    // call right away.
    ASSERT_TRUE(StepUntil([&] {
      auto login = user->GetLoginInfo();
      return login && login->IsValid() && !user->IsBusying();
    }));
  }

  // Counts since the last ClearRequests, so tests clear the list after registering to leave those
  // calls out.
  size_t Requests(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : service_.Requests())
      if (r.path == path) ++n;
    return n;
  }
  // Gives an empty string both when there is no toast and when it exists but is hidden, so a toast
  // that has gone is not read as a current one.
  static std::string Toast() {
    auto toast = UiDriver::Find(kToast);
    return toast.alive() && toast->activeSelf() ? UiDriver::TextOf(kToast) : "";
  }
  static std::string HomeName() {
    auto gui = ZarnGUI::Instance();
    auto home = gui.alive() ? gui->homeView() : engine::Ref<UIViewBase>();
    return home.alive() ? home->gameObject()->name() : "<none>";
  }
  void NoSecretInTheLog() {
    const std::string all = log().All();
    auto login = ZarnSDK::User()->GetLoginInfo();
    std::vector<std::string> secrets = {kPassword, account_service::kVerifyCode};
    // The token and open id are added when there is a login. After a logout or deletion the search
    // covers the password and the verification code alone.
    if (login) secrets.insert(secrets.end(), {login->access_token, login->game_open_id});
    for (const auto& s : secrets) EXPECT_EQ(all.find(s), std::string::npos) << "a secret in the log";
  }

  std::vector<std::string> opened_;
};

TEST_F(HomeViewsServiceTest, TheSignInViewNeedsTheAgreementAndOpensTheTermsLink) {
  StartSdk();
  ASSERT_TRUE(ZarnGUI::CreateLogin(1000).alive());
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_alone(Clone)"; }));  // after the translations
  // The agreement starts unticked, which the refused click below depends on.
  EXPECT_FALSE(UiDriver::Find(std::string(kAlone) + "/View/Toggle_policy")->GetComponent<engine::ui::Toggle>()->isOn());
  EXPECT_EQ(UiDriver::Click(std::string(kAlone) + "/View/Button_login"), "Button_login");
  EXPECT_EQ(Toast(), "Please agree to the terms of service first.");
  EXPECT_FALSE(UiDriver::Find("ZarnGUI(Clone)/View_main/Layer_popup/ui_login(Clone)").alive());

  EXPECT_EQ(UiDriver::Click(std::string(kAlone) + "/View/Toggle_policy"), "Toggle_policy");
  // The default of -1 keeps a key that was never written apart from a stored 0 or 1.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("player_policy_key", -1), 1);

  // The terms label: its link opens the service's https address.
  Step();
  auto label = UiDriver::Find(std::string(kAlone) + "/View/@TxPolicy")->GetComponent<HrefLabel>();
  ASSERT_TRUE(label.alive());
  // The label must show the link's words without the markup and keep the link as one entry with at
  // least one clickable box.
  EXPECT_EQ(label->outputText().find("<a"), std::string::npos);
  ASSERT_EQ(label->hrefInfos().size(), 1u);
  ASSERT_FALSE(label->hrefInfos()[0].boxes.empty());
  // The box is in the label's own coordinates, while a click needs a screen position. The centre
  // is therefore taken to world space and then to the screen, so the click lands on the link
  // whatever the layout.
  auto center = label->hrefInfos()[0].boxes[0].center();
  auto world = label->transform()->TransformPoint({center.x, center.y, 0});
  UiDriver::ClickAt(engine::ui::RectTransformUtility::WorldToScreenPoint(nullptr, world));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://www.zarn.test/terms"}));

  // The same button that was refused before now opens the login panel, so the agreement is the one
  // thing that changed.
  EXPECT_EQ(UiDriver::Click(std::string(kAlone) + "/View/Button_login"), "Button_login");
  Step();
  EXPECT_TRUE(UiDriver::Find("ZarnGUI(Clone)/View_main/Layer_popup/ui_login(Clone)").alive());
}

TEST_F(HomeViewsServiceTest, TheCachedAccountViewShowsTheAddressAndEnterLogsIn) {
  StartSdk();
  Register();
  // Stores the agreement before the interface is created, so that the enter button is not held
  // back by the terms.
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  ASSERT_TRUE(ZarnGUI::CreateLogin(1000).alive());
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_cache(Clone)"; }));
  EXPECT_EQ(UiDriver::TextOf(std::string(kCache) + "/View/View_account/Text_account"), kEmail);
  // Copied as a string before the click, since the login holds a new token afterwards and the two
  // are compared.
  const std::string old_token = ZarnSDK::User()->GetLoginInfo()->access_token;
  service_.ClearRequests();
  EXPECT_EQ(UiDriver::Click(std::string(kCache) + "/View/Button_enter"), "Button_enter");
  ASSERT_TRUE(StepUntil([] { return !ZarnSDK::User()->IsBusying(); }));
  Step();
  // Entering must reuse the cached session with one token login, with no second request behind it.
  EXPECT_EQ(Requests("/ums/api/loginAuth"), 1u);
  auto login = ZarnSDK::User()->GetLoginInfo();
  ASSERT_TRUE(login && login->IsValid());
  EXPECT_NE(login->access_token, old_token) << "the service's new session";
  EXPECT_EQ(HomeName(), "view_cache(Clone)") << "the interface stays and shows the account again";
  EXPECT_FALSE(UiDriver::Find(kAlert).alive());
  NoSecretInTheLog();
}

TEST_F(HomeViewsServiceTest, AutomaticLoginFailingOnceAlertsOnceAndAnExpiredTokenEndsOnTheSignInView) {
  // Has to come before the SDK and the interface start, since it changes the configuration file on
  // disk.
  Configure({{"AutoCacheLogin", true}});
  StartSdk();
  Register();
  service_.ClearRequests();
  // One failing answer is scripted. If the client tried again by itself, the second call would get
  // the service's normal answer and the request count below would be 2.
  service_.Script("/ums/api/loginAuth", ScriptedAnswer::Status(500, "down").Times(1));
  auto gui = ZarnGUI::CreateLogin(1000);
  ASSERT_TRUE(gui.alive());
  ASSERT_TRUE(StepUntil([] { return UiDriver::Find(kAlert).alive(); }));
  // Thirty further frames give a repeated request or a second alert time to appear before the
  // counts are checked.
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(Requests("/ums/api/loginAuth"), 1u);
  EXPECT_EQ(gui->layers()->layer_top()->childCount(), 2) << "the toast and one alert";
  // A server error keeps the cached account on screen, unlike the expired token further down,
  // which removes it.
  EXPECT_EQ(HomeName(), "view_cache(Clone)");

  // The refusal is a result with code 401 in the reply, whereas the failure above was an HTTP
  // status of 500. The client has to treat the two differently.
  service_.Script("/ums/api/loginAuth", ScriptedAnswer::With(Reply::Result(false, 401, "token expired")).Times(1));
  // Enters login mode again, which sets off the automatic login a second time without a new
  // interface.
  gui->SetLoginMode();
  ASSERT_TRUE(StepUntil([] { return !ZarnSDK::User()->IsBusying(); }));
  Step();
  EXPECT_EQ(Requests("/ums/api/loginAuth"), 2u);
  // An expired token clears the stored login, and with no cached account left the home view goes
  // back to sign-in.
  EXPECT_EQ(ZarnSDK::User()->GetLoginInfo(), nullptr);
  EXPECT_EQ(HomeName(), "view_alone(Clone)");
  NoSecretInTheLog();
}

TEST_F(HomeViewsServiceTest, InGameLogoutAndBackToLoginThroughTheViewsButtons) {
  StartSdk();
  Register();
  auto gui = ZarnGUI::CreateInGame(1000);
  ASSERT_TRUE(gui.alive());
  gui->ShowTest();
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_ingame(Clone)"; }));
  // The typed reference is kept across the logout and the new login, so both button checks below
  // look at the same view.
  auto view = gui->homeView().As<GameTest>();
  // Waits for the alert, lets half a second pass in steps of 0.05, about ten frames, and then
  // presses its confirm button. The last step lets the alert's action take effect.
  auto confirm = [this] {
    ASSERT_TRUE(StepUntil([] { return UiDriver::Find(kAlert).alive(); }));
    Advance(0.5f, 0.05f);
    EXPECT_EQ(UiDriver::Click(std::string(kAlert) + "/View/Button_sure"), "Button_sure");
    Step();
  };
  service_.ClearRequests();

  UiDriver::Click(std::string(kInGame) + "/View/Button_logout");
  EXPECT_EQ(UiDriver::TextOf(std::string(kAlert) + "/View/Text_info"), "Do you want to log out?");
  confirm();
  // Logging out leaves the in-game view open but disables its logout button, as there is no longer
  // an account to log out.
  EXPECT_FALSE(view->logoutButton()->interactable());
  EXPECT_EQ(ZarnSDK::User()->GetLoginInfo(), nullptr);
  // The local login is gone at once, while the request to the service is still on its way, so this
  // one is waited for.
  ASSERT_TRUE(StepUntil([this] { return Requests("/ums/api/logout") == 1; }));

  // A new login enables the button again.
  ASSERT_TRUE(ZarnSDK::User()->LoginEmail(kEmail, kPassword));
  ASSERT_TRUE(StepUntil([] { return !ZarnSDK::User()->IsBusying(); }));
  EXPECT_TRUE(view->logoutButton()->interactable());

  UiDriver::Click(std::string(kInGame) + "/View/Button_exit");
  EXPECT_EQ(UiDriver::TextOf(std::string(kAlert) + "/View/Text_info"), "Do you want to go back to the login?");
  confirm();
  // The mode changes with the confirmation itself; the matching home view follows some frames
  // later and is waited for.
  EXPECT_EQ(gui->GetMode(), CallMode::Login);
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_alone(Clone)"; }));
  // The list was not cleared in between, so the total is 2: one logout from the first button and
  // one from going back to the login.
  ASSERT_TRUE(StepUntil([this] { return Requests("/ums/api/logout") == 2; }));
  NoSecretInTheLog();
}

TEST_F(HomeViewsServiceTest, DeletionFromTheInGameViewEndsOnTheSignInViewAndTheAccountIsGone) {
  StartSdk();
  Register();
  auto gui = ZarnGUI::CreateInGame(1000);
  ASSERT_TRUE(gui.alive());
  gui->ShowTest();
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_ingame(Clone)"; }));
  UiDriver::Click(std::string(kInGame) + "/View/Button_delete");
  const std::string panel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_delete(Clone)/View";
  ASSERT_TRUE(StepUntil([&] { return UiDriver::Find(panel).alive(); }));
  // Gives the panel a second of frames to finish opening before its button is pressed.
  Advance(1.0f, 0.05f);
  UiDriver::Click(panel + "/Layout_btn/Button_sure");
  ASSERT_TRUE(StepUntil([] { return UiDriver::Find(kAlert).alive(); }));
  EXPECT_EQ(UiDriver::TextOf(std::string(kAlert) + "/View/Text_info"), "Your account was deleted.");
  EXPECT_EQ(gui->GetMode(), CallMode::Login);
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_alone(Clone)"; }));
  // Looks into the service's own state, so that a deletion done on the client side alone would not
  // pass.
  service_.Inspect([](account_service::ServiceContext& ctx) {
    EXPECT_EQ(ctx.State<account_service::AccountState>().FindByEmail(kEmail), nullptr);
  });

  // The deleted account's login: the service's 404 as an alert.
  engine::Destroy(UiDriver::Find(kAlert));
  // Lets the removal of the old alert take effect. Otherwise the wait below could end on that
  // alert and not on the one for the failed login.
  Step();
  ASSERT_TRUE(ZarnSDK::User()->LoginEmail(kEmail, kPassword));
  ASSERT_TRUE(StepUntil([] { return UiDriver::Find(kAlert).alive(); }));
  EXPECT_EQ(UiDriver::TextOf(std::string(kAlert) + "/View/Text_info"), "This account does not exist.");
  EXPECT_EQ(HomeName(), "view_alone(Clone)");
  NoSecretInTheLog();
}

TEST_F(HomeViewsServiceTest, TheInGameAvatarLoadsOnTheThirdAttempt) {
  StartSdk();
  Register();
  // A stored picture: a 1 x 1 PNG.
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
                               0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                               0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
                               0x44, 0xAE, 0x42, 0x60, 0x82};
  service_.Inspect([&](account_service::ServiceContext& ctx) {
    // The length is passed explicitly because the picture contains zero bytes, and a string built
    // from the pointer alone would end at the first of them.
    ctx.State<account_service::AccountState>().avatars["5001"] = std::string(reinterpret_cast<const char*>(png), sizeof png);
  });
  auto info = ZarnSDK::User()->GetLoginInfo()->GetUserInfo();
  ASSERT_NE(info, nullptr);
  // Edits the user data held by the current login, which the in-game view reads later, so it must
  // be done before the interface is created.
  info->avatar_id = "5001";
  info->avatar = service_.BaseUrl() + "/avatar/5001.png";
  // The first two downloads fail and the third gets the stored picture, which gives the 2 + 1 = 3
  // requests expected below.
  service_.Script("/avatar/5001.png", ScriptedAnswer::Status(500, "down").Times(2));
  service_.ClearRequests();

  auto gui = ZarnGUI::CreateInGame(1000);
  ASSERT_TRUE(gui.alive());
  gui->ShowTest();
  ASSERT_TRUE(StepUntil([] { return HomeName() == "view_ingame(Clone)"; }));
  auto view = gui->homeView().As<GameTest>();
  ASSERT_TRUE(StepUntil([&] { return view->avatarImage()->sprite().alive(); }));
  std::set<std::string> r_values;
  size_t asked = 0;
  for (const auto& r : service_.Requests()) {
    if (r.path != "/avatar/5001.png") continue;
    ++asked;
    EXPECT_EQ(r.verb, "GET");
    // A missing parameter is stored as an empty string. Three distinct values and no empty one
    // together show that each attempt carried its own.
    r_values.insert(r.Field("r").value_or(""));
  }
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(r_values.size(), 3u) << "each attempt its own r";
  EXPECT_EQ(r_values.count(""), 0u);
  EXPECT_EQ(view->avatarImage()->color(), engine::Color::white());
  EXPECT_TRUE(view->avatarImage()->enabled());
  // The frame around the picture must be visible too, as a loaded sprite inside a hidden box would
  // not be seen.
  EXPECT_TRUE(UiDriver::Find(std::string(kInGame) + "/View/Box_avatar")->activeSelf());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.LoadAvatar failed:2, " + info->avatar));
  NoSecretInTheLog();
}

}  // namespace
}  // namespace com::zarn::sdk
