/*
 * Drives the home views by clicking their buttons and calling their handlers, then checks the
 * visible result, the stored agreement and the requests recorded by a scripted transport. The
 * fixtures build on each other: the base one makes a manager and reads its layers, the in-game one
 * can also show its view without a manager, and the avatar one adds a login with a picture address
 * served by a loopback server. Setup order matters: a stored agreement is written before the view
 * that reads it is shown, and a login is cached before the manager is asked to choose a home view.
 */
#include "account_ui/panels/home_views.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/testing/gui_test_support.h"
#include "account_ui/testing/loopback_http.h"
#include "engine/prefs/player_prefs.h"
#include "engine/web/web_request.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::ui::UiDriver;
using test_support::LoopbackHttp;
using test_support::ScriptedTransport;

// Object paths into the live scene. kMain ends with a slash because a view name is appended
// directly; kAlert and kToast name whole objects, so callers add a leading slash for a child.
constexpr const char* kMain = "ZarnGUI(Clone)/View_main/";
constexpr const char* kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
constexpr const char* kToast = "ZarnGUI(Clone)/View_main/Layer_top/PromptView";

// A 1 x 1 red PNG.
const std::string kRedPng = [] {
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
                               0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                               0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
                               0x44, 0xAE, 0x42, 0x60, 0x82};
  // The explicit length keeps the zero bytes inside the picture; building the string from the
  // pointer alone would stop at the first of them.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}();

class HomeViewTest : public test_support::GuiTest {
 protected:
  // A manager; the first call also inits the SDK and sets the translations.
  Ref<ZarnGUI> Gui(CallMode mode = CallMode::Login) {
    // A set user means the SDK is already initialised, so later calls only create another manager.
    // Tests that destroy the manager inside a loop depend on this.
    if (user) {
      gui_ = mode == CallMode::Login ? ZarnGUI::CreateLogin(1000) : ZarnGUI::CreateInGame(1000);
      return gui_;
    }
    gui_ = MakeGui(mode);
    // The values differ from their keys, so an expectation such as "Agree first" also proves that
    // the text went through translation.
    SetTranslations({{"TxSure", "OK"}, {"TxCancel", "Cancel"}, {"TxService", "Agree first"}, {"TxEmpty", "No account"},
                     {"TxLogoutWarn", "Log out now?"}, {"TxNotLogin", "Log in first"}, {"TxGuest", "Guest"},
                     {"TxGoogle", "Google"}, {"TxFacebook", "Facebook"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    return gui_;
  }
  // The home view's path under the manager.
  static std::string Home(const std::string& name) { return std::string(kMain) + name + "(Clone)"; }
  std::string HomeName() const {
    auto home = gui_->homeView();
    return home.alive() ? home->gameObject()->name() : "<none>";
  }
  // A toast that is missing and one that is hidden both read as "", so a test can check for
  // silence without knowing whether the toast object was ever made.
  std::string Toast() {
    auto toast = Find(kToast);
    return toast.alive() && toast->activeSelf() ? UiDriver::TextOf(kToast) : "";
  }
  std::string AlertText() {
    auto t = Find(std::string(kAlert) + "/View/Text_info");
    return t.alive() ? t->GetComponent<engine::ui::Text>()->text() : "<no alert>";
  }
  // Counts by name and skips children already marked destroyed, so a closing alert is not mistaken
  // for an open one.
  size_t Alerts() const {
    auto top = gui_->layers()->layer_top();
    size_t n = 0;
    for (int i = 0; i < top->childCount(); ++i)
      if (top->GetChild(i)->gameObject()->name() == "ui_alert(Clone)" && !top->GetChild(i)->gameObject()->IsDestroyed()) ++n;
    return n;
  }
  // Names of the live panels on the popup layer.
  static std::vector<std::string> Popups() {
    // Looks up the current manager instead of gui_, because some tests let the view create a
    // manager that the fixture never stored. Without a manager the list is empty.
    std::vector<std::string> out;
    auto gui = ZarnGUI::Instance();
    if (!gui.alive()) return out;
    auto pop = gui->layers()->layer_pop();
    for (int i = 0; i < pop->childCount(); ++i)
      if (!pop->GetChild(i)->gameObject()->IsDestroyed()) out.push_back(pop->GetChild(i)->gameObject()->name());
    return out;
  }
  // Answers the open alert. The closing Step lets a frame pass, so the callers can check the
  // outcome directly afterwards.
  void Confirm(bool sure) {
    Advance(1.0f);  // the alert's entrance
    UiDriver::Click(std::string(kAlert) + (sure ? "/View/Button_sure" : "/View/Button_cancel"));
    Step();
  }
  // Compares sprite identity with the manager's own sprites, so a different sprite with the same
  // look would come back as "<other>". The object at the path must exist and carry an Image.
  std::string SpriteOf(const std::string& path) {
    auto image = Find(path)->GetComponent<engine::ui::Image>();
    for (const char* name : {"button_white", "button_disenable"})
      if (image->sprite().raw() == gui_->GetSprite(name).raw()) return name;
    return "<other>";
  }
  // A stand-in panel template (the real panels are tested on their own).
  void PlainPanel(const std::string& name) {
    WriteTemplate("Prefabs/" + name, {{"name", name}, {"rect", true}, {"components", {{{"type", "Image"}}}}});
  }
  size_t Sent(const std::string& key) const { return transport->To(key).size(); }

  // The manager most recently returned by Gui. It does not keep the manager alive: tests check
  // alive() after a login has destroyed the interface.
  Ref<ZarnGUI> gui_;
};

// ---- policy views ----

TEST_F(HomeViewTest, TheStoredAgreementSetsTheToggleAndTheButtonSpritesWithoutAWrite) {
  // Exactly 1 counts as agreed. The value 2 is here to catch a test for "not zero", which would
  // wrongly turn the toggle on.
  struct Case {
    const char* name;
    std::optional<int> stored;
    bool on;
  } cases[] = {{"no key", std::nullopt, false}, {"0", 0, false}, {"1", 1, true}, {"2", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so that "no key" really runs without a key.
    engine::PlayerPrefs::DeleteAll();
    if (c.stored) engine::PlayerPrefs::SetInt("player_policy_key", *c.stored);
    // One manager serves all cases; UpdateLogin below shows the home view again, and that is when
    // the new stored value is picked up.
    if (!gui_.alive()) Gui();
    gui_->UpdateLogin();
    Step();
    ASSERT_EQ(HomeName(), "view_alone(Clone)");
    auto view = gui_->homeView().As<AloneLogin>();
    ASSERT_TRUE(view->toggle().alive());
    EXPECT_EQ(view->toggle()->isOn(), c.on);
    EXPECT_EQ(view->IsAgreeOn(), c.on);
    EXPECT_EQ(SpriteOf(Home("view_alone") + "/View/Button_login"), c.on ? "button_white" : "button_disenable");
    EXPECT_EQ(engine::PlayerPrefs::HasKey("player_policy_key"), c.stored.has_value()) << "reading stores nothing";
    // Setting the toggle from the store must not count as a player's change. With 2 stored the
    // toggle is off, so a write at this point would replace the 2 with 0.
    if (c.stored) {
      EXPECT_EQ(engine::PlayerPrefs::GetInt("player_policy_key"), *c.stored);
    }
    // The grey sprite is paint only: the button must still take clicks, or the toast that asks for
    // the agreement could never appear.
    EXPECT_TRUE(Find(Home("view_alone") + "/View/Button_login")->GetComponent<engine::ui::Button>()->interactable());
  }
}

TEST_F(HomeViewTest, TurningTheToggleStoresTheAgreementForEveryPolicyViewAcrossAReopenedStore) {
  Gui();
  Step();
  const std::string toggle = Home("view_alone") + "/View/Toggle_policy";
  UiDriver::Click(toggle);
  // The default of -1 keeps a missing key apart from a stored 0, which a default of 0 would hide.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("player_policy_key", -1), 1);
  EXPECT_EQ(SpriteOf(Home("view_alone") + "/View/Button_login"), "button_white");
  engine::PlayerPrefs::Close();  // the next read reopens the file

  // With a login cached, UpdateLogin picks the remembered-account view, a second policy view that
  // has to read the same stored agreement.
  Cache(test_support::MakeLogin(AccountType::Guest));
  gui_->UpdateLogin();
  Step();
  ASSERT_EQ(HomeName(), "view_cache(Clone)");
  auto cache = gui_->homeView().As<CacheLogin>();
  EXPECT_TRUE(cache->IsAgreeOn());
  EXPECT_EQ(cache->buttons().size(), 2u);
  EXPECT_EQ(SpriteOf(Home("view_cache") + "/View/Button_enter"), "button_white");
  EXPECT_EQ(SpriteOf(Home("view_cache") + "/View/Button_exit"), "button_white");

  // Called with the other state, the handler sets the toggle itself; its echo is swallowed.
  int changes = 0;
  // Counts the change events of the toggle. The handler is called with false while the toggle is
  // on, so it switches the toggle off and raises one event; a count of 2 would mean the echo had
  // changed the toggle again.
  cache->toggle()->onValueChanged().AddListener([&](bool) { ++changes; });
  cache->OnToggleChangeHandler(false);
  EXPECT_FALSE(cache->toggle()->isOn());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(engine::PlayerPrefs::GetInt("player_policy_key", -1), 0);
  EXPECT_EQ(SpriteOf(Home("view_cache") + "/View/Button_enter"), "button_disenable");
}

TEST_F(HomeViewTest, WithoutTheAgreementEveryPolicyButtonOnlyToasts) {
  Gui();
  Cache(test_support::MakeLogin(AccountType::Guest));
  struct Case {
    const char* view;
    const char* button;
  } cases[] = {{"view_alone", "Button_login"}, {"view_cache", "Button_enter"}, {"view_cache", "Button_exit"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Names the view outright, because with a login cached UpdateLogin would not choose the
    // sign-in view.
    gui_->ShowHome(c.view);
    Step();
    // Forgets earlier requests, so the emptiness check below speaks for this click alone.
    transport->sent.clear();
    UiDriver::Click(Home(c.view) + "/View/" + c.button);
    Step();
    EXPECT_EQ(Toast(), "Agree first");
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(Alerts(), 0u);
    EXPECT_TRUE(transport->sent.empty());
    // Hides the toast, so the next case cannot pass on the text left by this one.
    gui_->prompt()->Hide();
  }
}

TEST_F(HomeViewTest, AgreedSignInOpensTheLoginPanel) {
  // Stored before the manager exists, so the first home view already wakes with the toggle on.
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  Gui();
  Step();
  UiDriver::Click(Home("view_alone") + "/View/Button_login");
  Step();
  EXPECT_EQ(Popups(), (std::vector<std::string>{"ui_login(Clone)"}));
  EXPECT_EQ(Toast(), "");
}

// ---- the cached-account view ----

TEST_F(HomeViewTest, TheCachedAccountShowsItsKindIconAndText) {
  Gui();
  // Email and phone accounts show their own address or number, the phone as country code, dash and
  // number (44 and 7700900123 give "44-7700900123"). The other kinds show the translated name of
  // the kind.
  struct Case {
    AccountType type;
    const char* icon;
    std::string text;
  } cases[] = {{AccountType::Email, "ic_email", "me@example.com"}, {AccountType::Phone, "ic_phone", "44-7700900123"},
               {AccountType::Google, "ic_google", "Google"},        {AccountType::Facebook, "ic_facebook", "Facebook"},
               {AccountType::Guest, "ic_user", "Guest"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    auto login = test_support::MakeLogin(c.type);
    auto info = login->GetUserInfo();
    // The address and the number are filled in for all kinds, so the text has to be chosen by
    // account type and not by which field happens to be set.
    info->email = "me@example.com";
    info->idd = 44;
    info->phone_number = "7700900123";
    Cache(login);
    gui_->UpdateLogin();
    Step();
    ASSERT_EQ(HomeName(), "view_cache(Clone)");
    EXPECT_EQ(UiDriver::TextOf(Home("view_cache") + "/View/View_account/Text_account"), c.text);
    EXPECT_EQ(Find(Home("view_cache") + "/View/View_account/Image_head")->GetComponent<engine::ui::Image>()->sprite().raw(),
              gui_->GetSprite(c.icon).raw());
  }
  // Without a login UpdateLogin would go to the sign-in view, so the remembered-account view is
  // requested by name to reach its empty text.
  Peer::Cache(*user).ClearLoginInfo();
  gui_->ShowHome("view_cache");
  Step();
  EXPECT_EQ(UiDriver::TextOf(Home("view_cache") + "/View/View_account/Text_account"), "No account");
}

TEST_F(HomeViewTest, AutomaticLoginRunsWithTheToggleOffAndOnlyOncePerWakeOrLoginMode) {
  Gui();
  gui_->GetConfig()->AutoCacheLogin = true;
  Cache(test_support::MakeLogin(AccountType::Email));
  // The answers are used in order: the first automatic login gets the server error, the one after
  // SetLoginMode gets the success.
  transport->Script("api/loginAuth", ScriptedTransport::Answer::Http(500, "HTTP/1.1 500 Internal Server Error"));
  transport->Script("api/loginAuth", ScriptedTransport::Answer::Ok(test_support::LoginJson(1, "open-new", "tok-new")));
  gui_->UpdateLogin();
  ASSERT_EQ(HomeName(), "view_cache(Clone)");
  EXPECT_FALSE(gui_->homeView().As<CacheLogin>()->IsAgreeOn());
  EXPECT_EQ(Sent("api/loginAuth"), 1u) << "started at once, without the agreement";
  Advance(1.0f);
  // The failure shows the cached-account view again: no second request, one alert.
  EXPECT_EQ(HomeName(), "view_cache(Clone)");
  // The view that comes back after the failure wakes with the same cached login and setting. If it
  // started a login again, a lasting server error would turn into an endless loop of requests and
  // alerts.
  EXPECT_EQ(Sent("api/loginAuth"), 1u);
  EXPECT_EQ(Alerts(), 1u);

  // A switch to login mode allows one more; a success that keeps the interface does not repeat it.
  gui_->SetLoginMode();
  EXPECT_EQ(Sent("api/loginAuth"), 2u);
  Advance(1.0f);
  EXPECT_EQ(HomeName(), "view_cache(Clone)");
  EXPECT_TRUE(gui_->homeView()->gameObject()->activeSelf()) << "the new view";
  EXPECT_EQ(Sent("api/loginAuth"), 2u);
  // Still the alert of the first failure; the successful second login adds none.
  EXPECT_EQ(Alerts(), 1u);
  EXPECT_EQ(user->GetLoginInfo()->game_open_id, "open-new");
}

TEST_F(HomeViewTest, ASuccessfulEnterDeactivatesTheViewAndDestroysTheInterfaceWhenConfigured) {
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  Gui();
  gui_->GetConfig()->DestroyOnLogin = true;
  Cache(test_support::MakeLogin(AccountType::Email));
  transport->Script("api/loginAuth", ScriptedTransport::Answer::Ok(test_support::LoginJson(1, "open-new", "tok-new")));
  gui_->UpdateLogin();
  Step();
  // Kept now because the manager, and the way to the view through it, will be gone after the
  // login.
  auto view = gui_->homeView();
  UiDriver::Click(Home("view_cache") + "/View/Button_enter");
  EXPECT_EQ(Sent("api/loginAuth"), 1u);
  bool inactive_at_destroy = false;
  // Samples the view inside the login event. Once Advance returns the view has been destroyed, so
  // its inactive state could no longer be read.
  user->OnLoginResult += [&](const std::shared_ptr<ResultInfo>&) { inactive_at_destroy = view.alive() && !view->gameObject()->activeSelf(); };
  Advance(0.5f);
  EXPECT_TRUE(inactive_at_destroy);
  EXPECT_FALSE(ZarnGUI::Instance().alive());
  EXPECT_FALSE(gui_.alive());
}

TEST_F(HomeViewTest, AnExpiredTokenEndsOnTheSignInView) {
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  Gui();
  Cache(test_support::MakeLogin(AccountType::Email));
  // The request itself succeeds; the refusal is the 401 inside the answer's body. That must drop
  // the cached login, unlike the plain server error in the automatic login test, which keeps the
  // remembered-account view.
  transport->Script("api/loginAuth", ScriptedTransport::Answer::Ok(test_support::ResultJson(false, 401, "expired")));
  gui_->UpdateLogin();
  Step();
  UiDriver::Click(Home("view_cache") + "/View/Button_enter");
  Advance(0.5f);
  EXPECT_EQ(HomeName(), "view_alone(Clone)");
  EXPECT_EQ(user->GetLoginInfo(), nullptr);
}

TEST_F(HomeViewTest, EnterThatCannotStartRefreshesTheHomeView) {
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  Gui();
  Cache(test_support::MakeLogin(AccountType::Email));
  gui_->UpdateLogin();
  Step();
  auto first = gui_->homeView();
  // Cut only after the view is up, so the click is the first thing to meet the missing network.
  SetNetwork(false);
  UiDriver::Click(Home("view_cache") + "/View/Button_enter");
  EXPECT_EQ(Sent("api/loginAuth"), 0u);
  // The name is the same before and after, so the refresh shows only in the object being a
  // different one.
  EXPECT_NE(gui_->homeView().raw(), first.raw()) << "shown again";
  EXPECT_EQ(HomeName(), "view_cache(Clone)");
}

TEST_F(HomeViewTest, ExitAsksAndLogsOutOrRefreshesWhenLogoutCannotRun) {
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  Gui();
  // The first round ends logged out, so each round caches its login again.
  for (bool logout_runs : {true, false}) {
    SCOPED_TRACE(logout_runs ? "logout" : "logout false");
    Cache(test_support::MakeLogin(AccountType::Email));
    gui_->UpdateLogin();
    Step();
    auto shown = gui_->homeView();
    transport->sent.clear();
    UiDriver::Click(Home("view_cache") + "/View/Button_exit");
    EXPECT_EQ(AlertText(), "Log out now?");
    EXPECT_TRUE(Find(std::string(kAlert) + "/View/Button_cancel")->activeSelf());
    Confirm(false);
    // The same object must still be there; comparing names would miss a needless rebuild.
    EXPECT_EQ(gui_->homeView().raw(), shown.raw()) << "cancel keeps everything";
    ASSERT_NE(user->GetLoginInfo(), nullptr);

    UiDriver::Click(Home("view_cache") + "/View/Button_exit");
    // The login disappears while the alert is open. Confirming then finds nothing to log out: no
    // request is sent, yet the view must still be refreshed to the sign-in view.
    if (!logout_runs) Peer::Cache(*user).ClearLoginInfo();
    Confirm(true);
    EXPECT_EQ(Sent("api/logout"), logout_runs ? 1u : 0u);
    EXPECT_EQ(HomeName(), "view_alone(Clone)");
    EXPECT_EQ(user->GetLoginInfo(), nullptr);
  }
}

TEST_F(HomeViewTest, AnswersAfterTheViewIsGoneDoNothing) {
  engine::PlayerPrefs::SetInt("player_policy_key", 1);
  Gui();
  Cache(test_support::MakeLogin(AccountType::Email));
  gui_->UpdateLogin();
  Step();
  UiDriver::Click(Home("view_cache") + "/View/Button_exit");
  // The alert sits on the top layer and outlives the view that asked. Its later "yes" must not log
  // the player out on behalf of a view that is gone.
  gui_->ShowHome("view_alone");  // the cached-account view goes before the answer
  Step();
  Confirm(true);
  EXPECT_EQ(Sent("api/logout"), 0u);
  EXPECT_NE(user->GetLoginInfo(), nullptr);
  // Baseline taken while the sign-in view is shown. The remembered-account view adds one handler
  // and must take it away again; a handler left behind would be called for a destroyed view.
  const size_t handlers = user->OnLoginResult.Count();
  gui_->ShowHome("view_cache");
  Step();
  EXPECT_EQ(user->OnLoginResult.Count(), handlers + 1);
  gui_->ShowHome("view_alone");
  Step();
  EXPECT_EQ(user->OnLoginResult.Count(), handlers) << "the view left the events";
}

// ---- the in-game view ----

class GameViewTest : public HomeViewTest {
 protected:
  // Writes the panel templates before any test presses an operation button that opens one of them.
  void SetUp() override {
    HomeViewTest::SetUp();
    for (const char* name : {"ui_bind", "ui_reset_password", "ui_delete"}) PlainPanel(name);
  }
  static constexpr const char* kView = "ZarnGUI(Clone)/View_main/view_ingame(Clone)";
  Ref<GameTest> Show() {
    Gui(CallMode::InGame);
    gui_->ShowTest();
    Step();
    return gui_->homeView().As<GameTest>();
  }
  // The in-game view without any manager.
  Ref<GameTest> Alone() {
    // Initialises by hand when no manager has done it yet, with the one translation the no-login
    // toast needs.
    if (!user) {
      Init();
      SetTranslations({{"TxNotLogin", "Log in first"}});
    }
    // Instantiated with no parent, so the view stands outside any manager and has to be destroyed
    // separately.
    auto obj = UIUtils::Instantiate(UIUtils::GetPrefabPath("view_ingame"), {});
    Step();
    return obj->GetComponent<GameTest>();
  }
  // The result points into the view's own list and is valid only while that view lives. An unknown
  // operation throws, so a mistyped name fails the test by name.
  static const GameTest::APIButton& ButtonOf(const Ref<GameTest>& view, const std::string& api) {
    for (const auto& b : view->apiButtons())
      if (b.api == api) return b;
    throw std::invalid_argument("no button " + api);
  }
  static std::string Local(const std::string& key) { return LocalTranslate::Instance()->GetText(key, std::nullopt); }
};

TEST_F(GameViewTest, ButtonsFollowTheOperationOrderWithTheirLocalLabels) {
  auto view = Show();
  ASSERT_TRUE(view.alive());
  std::vector<std::string> ops;
  for (const auto& b : view->apiButtons()) {
    // ops grows at the end of each round, so its size is the position of the current button: 0 for
    // the first, 4 for the last.
    EXPECT_EQ(b.index, static_cast<int>(ops.size()));
    EXPECT_EQ(b.button->gameObject()->name(), "Button_" + b.api);
    ASSERT_TRUE(b.text.alive());
    // The label object's name is a marker character followed by the text key, so dropping the
    // first character gives the key to look up.
    EXPECT_EQ(b.text->text(), Local(b.text->gameObject()->name().substr(1)));
    EXPECT_NE(b.text->text().front(), '[') << "every label is in the local table";
    ops.push_back(b.api);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"pwd_reset", "bind", "exit", "logout", "delete"}));
  // Position 3 in the order above is "logout"; the separately kept button must be that same
  // object.
  EXPECT_EQ(view->logoutButton().raw(), view->apiButtons()[3].button.raw());
  EXPECT_TRUE(Find(std::string(kView) + "/View/Box_avatar")->activeSelf());
  EXPECT_FALSE(view->avatarImage()->enabled()) << "no login, no avatar";
}

TEST_F(GameViewTest, PanelOperationsByLoginAndManager) {
  // Without a login, bind offers the login panel, while password reset and deletion have no
  // account to work on and only toast.
  struct Case {
    const char* api;
    bool login;
    const char* panel;  // null: the toast
  } cases[] = {
      {"bind", true, "ui_bind(Clone)"},        {"bind", false, "ui_login(Clone)"},
      {"pwd_reset", true, "ui_reset_password(Clone)"}, {"pwd_reset", false, nullptr},
      {"delete", true, "ui_delete(Clone)"},    {"delete", false, nullptr},
  };
  for (bool manager : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.api) + (c.login ? " login" : " no login") + (manager ? " manager" : " no manager"));
      // In the second half the scene has no manager, so the handler must create one itself. The
      // checks below then hold for both halves, including the in-game mode.
      auto view = manager ? Show() : Alone();
      ASSERT_TRUE(view.alive());
      if (c.login) Cache(test_support::MakeLogin(AccountType::Email));
      else Peer::Cache(*user).ClearLoginInfo();
      view->OnApiButtonClickHandler(ButtonOf(view, c.api));
      Step();
      auto gui = ZarnGUI::Instance();
      ASSERT_TRUE(gui.alive());
      EXPECT_EQ(gui->GetMode(), CallMode::InGame);
      if (c.panel) {
        EXPECT_EQ(Popups(), (std::vector<std::string>{c.panel}));
      } else {
        EXPECT_TRUE(Popups().empty());
        EXPECT_EQ(UiDriver::TextOf(kToast), "Log in first");
      }
      // Removes the manager so the next case starts without one. A view under it goes with it; one
      // made by Alone does not, hence the separate check on the view.
      engine::Engine::Get().DestroyImmediate(gui->gameObject().Get().get());
      if (view.alive()) engine::Engine::Get().DestroyImmediate(view->gameObject().Get().get());
      Step();
    }
  }
}

TEST_F(GameViewTest, WithoutAManagerAfterCreatingOneNothingIsShown) {
  auto view = Alone();
  // With the manager's template gone, creating a manager fails, which is the path under test.
  std::filesystem::remove(engine().settings().resourcesPath / "Prefabs/ZarnGUI.prefab.json");
  Cache(test_support::MakeLogin(AccountType::Email));
  for (const auto& b : view->apiButtons()) {
    SCOPED_TRACE(b.api);
    // Cleared for each button, so the warning must come from this press and not from an earlier
    // one.
    log().Clear();
    view->OnApiButtonClickHandler(b);
    EXPECT_FALSE(ZarnGUI::Instance().alive());
    EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.GameTest: no interface manager")) << log().All();
  }
  EXPECT_EQ(Sent("api/logout"), 0u);
}

TEST_F(GameViewTest, LogoutAsksThenDisablesThePressedButton) {
  auto view = Show();
  Cache(test_support::MakeLogin(AccountType::Email));
  UiDriver::Click(std::string(kView) + "/View/Button_logout");
  EXPECT_EQ(AlertText(), Local("LogoutWarn"));
  Confirm(false);
  EXPECT_TRUE(view->logoutButton()->interactable());
  EXPECT_EQ(Sent("api/logout"), 0u);
  UiDriver::Click(std::string(kView) + "/View/Button_logout");
  Confirm(true);
  EXPECT_EQ(Sent("api/logout"), 1u);
  // The view stays on screen after a logout, so the button is switched off to show there is
  // nothing left to log out.
  EXPECT_FALSE(view->logoutButton()->interactable());
  EXPECT_EQ(user->GetLoginInfo(), nullptr);

  // The login events drive the button: a success enables it, a logout disables it.
  user->OnLoginResult.Invoke(std::make_shared<ResultInfo>(*test_support::MakeLogin(AccountType::Email)));
  EXPECT_TRUE(view->logoutButton()->interactable());
  auto failed = std::make_shared<ResultInfo>();
  failed->error = 500;
  // Switched off by hand first, because the preceding success left it on; only then does the check
  // show that a failed login does not enable it.
  view->logoutButton()->set_interactable(false);
  user->OnLoginResult.Invoke(failed);
  EXPECT_FALSE(view->logoutButton()->interactable());
}

TEST_F(GameViewTest, ExitLogsOutAndSwitchesToTheSignInView) {
  Show();
  Cache(test_support::MakeLogin(AccountType::Email));
  UiDriver::Click(std::string(kView) + "/View/Button_exit");
  EXPECT_EQ(AlertText(), Local("BackLoginWarn"));
  Confirm(true);
  EXPECT_EQ(Sent("api/logout"), 1u);
  // Exit sends the same logout request as the logout button but also leaves in-game mode, which is
  // why the home view changes here.
  EXPECT_EQ(gui_->GetMode(), CallMode::Login);
  EXPECT_EQ(HomeName(), "view_alone(Clone)");
}

TEST_F(GameViewTest, TheAvatarNonceIsTheTruncatedDrawTimesTwoToThe31) {
  EXPECT_EQ(GameTest::AvatarNonce(0.0f), 0);
  // Half of 2^31 is 1073741824 and a quarter is 536870912. A draw of 1 gives 2147483648, one more
  // than int32_t can hold, so it is capped at 2147483647.
  EXPECT_EQ(GameTest::AvatarNonce(0.5f), 1073741824);
  EXPECT_EQ(GameTest::AvatarNonce(0.25f), 536870912);
  EXPECT_EQ(GameTest::AvatarNonce(1.0f), 2147483647) << "2^31 does not fit";
  EXPECT_EQ(GameTest::AvatarNonce(-0.0f), 0);
}

// Adds a cached login with a picture. ShowWith returns without a Step, so a test can look at the
// image before any answer has been handled.
class AvatarTest : public GameViewTest {
 protected:
  // The in-game view with a cached login whose picture is at the address.
  Ref<GameTest> ShowWith(const std::string& avatar, const std::string& avatar_id = "") {
    // Comes first because it initialises the SDK on the first call, and the login is cached into
    // the user that this sets up.
    Gui(CallMode::InGame);
    auto login = test_support::MakeLogin(AccountType::Email);
    login->GetUserInfo()->avatar = avatar;
    login->GetUserInfo()->avatar_id = avatar_id;
    Cache(login);
    // Drops the messages of the setup, so a test can count the warnings that come from showing the
    // view.
    log().Clear();
    gui_->ShowTest();
    return gui_->homeView().As<GameTest>();
  }
  static bool IsColor(const Ref<engine::ui::Image>& image, engine::Color c) { return image->color() == c; }
};

TEST_F(AvatarTest, ABuiltInAvatarIsTheAtlasSprite) {
  // The address is empty and the id is "3", so the sprite name is "icon_avatar_3" and the image is
  // ready at once, with nothing to wait for.
  auto view = ShowWith("", "3");
  EXPECT_TRUE(view->avatarImage()->enabled());
  EXPECT_EQ(view->avatarImage()->sprite().raw(), gui_->GetSprite("icon_avatar_3").raw());
}

TEST_F(AvatarTest, FailingTwiceThenLoadingShowsThePictureInWhite) {
  // Atomic so that the server may count requests on a thread other than the test's. Requests 1 and
  // 2 get a 500, request 3 gets the picture.
  std::atomic<int> calls{0};
  LoopbackHttp server([&](const std::string&) {
    return ++calls <= 2 ? LoopbackHttp::Reply{500, "no"} : LoopbackHttp::Reply{200, kRedPng};
  });
  // Fixes the three draws before the view starts loading. The lowest raw value gives r=0 and the
  // highest gives r=2147483647; the middle one only has to differ from both.
  engine::Random::ScriptNextRaw({0, 0x80000000u, 0xFFFFFFFFu});
  const std::string url = server.Url("/avatar/7.png");
  auto view = ShowWith(url);
  EXPECT_FALSE(view->avatarImage()->enabled()) << "disabled until the first answer";
  ASSERT_TRUE(StepUntil([&] { return view->avatarImage()->sprite().alive(); }));
  auto targets = server.Targets();
  ASSERT_EQ(targets.size(), 3u);
  // The set drops duplicates, so a size of 3 means no two attempts asked for the same address and
  // a cached failure could not be served again.
  std::set<std::string> distinct(targets.begin(), targets.end());
  EXPECT_EQ(distinct.size(), 3u);
  EXPECT_EQ(targets[0], "/avatar/7.png?r=0");
  EXPECT_EQ(targets[2], "/avatar/7.png?r=2147483647");
  EXPECT_TRUE(view->avatarImage()->enabled());
  EXPECT_TRUE(IsColor(view->avatarImage(), engine::Color::white()));
  EXPECT_EQ(view->avatarImage()->sprite()->rect().width, 1);
  EXPECT_EQ(view->avatarImage()->sprite()->pivot().x, 0.5f);
  // The warning carries the attempt number and the plain address, without the "r" value.
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.LoadAvatar failed:1, " + url));
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.LoadAvatar failed:2, " + url));
}

TEST_F(AvatarTest, ThreeFailuresLeaveARedEmptyImage) {
  LoopbackHttp server([](const std::string&) { return LoopbackHttp::Reply{404, "gone"}; });
  auto view = ShowWith(server.Url("/avatar/8.png"));
  // The red colour is set once the last attempt has failed, so it marks the end of the whole
  // sequence.
  ASSERT_TRUE(StepUntil([&] { return IsColor(view->avatarImage(), {1, 0, 0, 1}); }));
  EXPECT_EQ(server.Targets().size(), 3u);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.LoadAvatar failed:3, "));
  // Further frames and the wait for the worker give a fourth request the time to show up before
  // the count is checked again.
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_TRUE(engine::WebRequest::WaitForWorker());
  EXPECT_EQ(server.Targets().size(), 3u) << "no fourth attempt";
  EXPECT_FALSE(view->avatarImage()->sprite().alive());
  EXPECT_TRUE(view->avatarImage()->enabled());
}

TEST_F(AvatarTest, OnlyWebAddressesAreFetched) {
  // The id matches no built-in picture, so the choice falls to the address, and none of these is
  // http or https.
  for (const char* address : {"", "file:///x", "ftp://host/a.png"}) {
    SCOPED_TRACE(address);
    auto view = ShowWith(address, "not-built-in");
    EXPECT_TRUE(view->avatarImage()->enabled());
    EXPECT_TRUE(IsColor(view->avatarImage(), {1, 0, 0, 1})) << "red at once";
    EXPECT_FALSE(view->avatarImage()->sprite().alive());
    // One warning, not three: a refused address is not retried, and no request is left running.
    EXPECT_EQ(log().Count(engine::LogLevel::Warning), 1u) << log().All();
    EXPECT_EQ(engine::WebRequest::ActiveCount(), 0u);
    // Takes the view down with its manager, so the next address starts with a new image that is
    // not already red.
    engine::Engine::Get().DestroyImmediate(gui_->gameObject().Get().get());
    Step();
  }
}

TEST_F(AvatarTest, AnAnswerAfterTheViewIsGoneTouchesNothing) {
  std::atomic<int> calls{0};
  LoopbackHttp server([&](const std::string&) {
    ++calls;
    return LoopbackHttp::Reply{200, kRedPng};
  });
  auto view = ShowWith(server.Url("/avatar/9.png"));
  auto image = view->avatarImage();
  gui_->ShowHome("view_alone");  // in-game mode: any other home replaces the view
  Step();
  EXPECT_FALSE(view.alive());
  // Waits for the request to finish and then runs frames, so a late answer really gets its chance
  // to reach the destroyed view.
  EXPECT_TRUE(engine::WebRequest::WaitForWorker());
  for (int i = 0; i < 3; ++i) Step();
  // The view may go before or after the request reaches the server, so both 0 and 1 are right; 2
  // would mean a retry by a view that no longer exists.
  EXPECT_LE(calls.load(), 1);
  EXPECT_FALSE(log().Contains(engine::LogLevel::Warning, "LoadAvatar")) << log().All();
}

}  // namespace
}  // namespace com::zarn::sdk
