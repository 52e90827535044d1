/*
 * Drives the interface manager through its public calls and through the account client's events,
 * then checks the scene tree, the log and the manager's inspection getters. The fixture registers
 * two empty component types and writes small templates that name them, so panels and homes can be
 * made without real layouts. Tests advance frames with Step or Advance because destruction, the
 * all-hidden event and the translation fetch finish on later frames. Scripted transport answers
 * decide how the waits for translations end.
 */
#include "account_ui/manager/zarn_gui.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::ui::UiDriver;
using test_support::ScriptedTransport;

// Empty on purpose: the tests need a type that templates can name, while the behaviour checked is
// the manager's and the base class's.
class TestPanel : public UIPanel {};
class TestHome : public UIViewBase {};

class ZarnGUITest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The names must match the "type" strings in the templates written below, and TearDown
    // unregisters the same two names.
    engine::ComponentTypes::Register<TestPanel>("TestPanel");
    engine::ComponentTypes::Register<TestHome>("TestHome");
    WriteTemplate("Prefabs/ui_test", PanelDoc("ui_test", "TestPanel"));
    WriteTemplate("Prefabs/ui_test2", PanelDoc("ui_test2", "TestPanel"));
    // These are the values of PATH_LOGIN_ALONE, PATH_LOGIN_CACHE and PATH_GAME_TEST, so the
    // manager finds a plain TestHome wherever it asks for a home.
    for (const char* home : {"view_alone", "view_cache", "view_ingame"})
      WriteTemplate(std::string("Prefabs/") + home, {{"name", home}, {"rect", true}, {"components", {{{"type", "TestHome"}}}}});
  }
  void TearDown() override {
    engine::ComponentTypes::Unregister("TestPanel");
    engine::ComponentTypes::Unregister("TestHome");
    GuiTest::TearDown();
  }
  // Read the count through hides_, not from the return value, which is 0. The handler captures its
  // own shared pointer, so the counter lives as long as the handler, even if hides_ is replaced.
  int CountHides(const engine::Ref<ZarnGUI>& gui) {
    auto count = std::make_shared<int>(0);
    gui->OnPanelAllHide += [count] { ++*count; };
    hides_ = count;
    return 0;
  }
  // Looks the alert up by its full path, so a match also proves that it sits on the top layer. The
  // marker text makes a missing alert differ from one with empty text.
  std::string AlertText() {
    auto t = Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)/View/Text_info");
    return t.alive() ? t->GetComponent<engine::ui::Text>()->text() : "<no alert>";
  }
  std::shared_ptr<int> hides_;
};

TEST_F(ZarnGUITest, CreateBuildsTheLayersUnderTheSortingOrderAndHidesTheCover) {
  auto gui = MakeGui();
  EXPECT_EQ(ZarnGUI::Instance(), gui);
  EXPECT_EQ(gui->GetMode(), CallMode::InGame);
  EXPECT_EQ(gui->gameObject()->GetComponent<engine::ui::Canvas>()->sortingOrder(), 1000);
  auto cover = gui->layers()->layer_cover();
  EXPECT_FALSE(cover->gameObject()->activeSelf());
  // 0.6 is also the default of GUIConfig::CoverAlpha.
  EXPECT_FLOAT_EQ(cover->gameObject()->GetComponent<engine::ui::Image>()->color().a, 0.6f);
  EXPECT_TRUE(gui->prompt().alive());
  EXPECT_FALSE(gui->IsLandspace());
  EXPECT_TRUE(gui->homeView().IsNull());  // in game: no login home
}

TEST_F(ZarnGUITest, ANewerManagerReplacesTheLiveOneWhichLeavesItsEvents) {
  auto first = MakeGui();
  // Counted while the first manager is joined. The second joins and the first leaves, so the
  // number must be the same after the swap; destroying the second then takes it one lower.
  size_t busy_handlers = user->OnBusySwitch.Count();
  auto second = ZarnGUI::CreateLogin(5);
  ASSERT_TRUE(second.alive());
  EXPECT_EQ(ZarnGUI::Instance(), second);
  EXPECT_TRUE(first.alive());  // gone at the end of the frame
  Step();
  EXPECT_FALSE(first.alive());
  EXPECT_EQ(ZarnGUI::Instance(), second);
  EXPECT_EQ(user->OnBusySwitch.Count(), busy_handlers);
  ZarnGUI::Destroy();
  // The instance is forgotten at once, but the handler count is checked only after a frame has
  // ended.
  EXPECT_TRUE(ZarnGUI::Instance().IsNull());
  Step();
  EXPECT_EQ(user->OnBusySwitch.Count(), busy_handlers - 1);
}

TEST_F(ZarnGUITest, ARootWithoutTheManagerIsDestroyedAndNullReturned) {
  Init();
  // Has a canvas but no manager component, so the root can be made and the lookup on it must fail.
  WriteTemplate("Prefabs/ZarnGUI", {{"name", "ZarnGUI"}, {"rect", true}, {"components", {{{"type", "Canvas"}}}}});
  EXPECT_TRUE(ZarnGUI::CreateLogin(1).IsNull());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Error, "ZarnSDK.GUI.Create error: "));
  EXPECT_TRUE(Find("ZarnGUI(Clone)").IsNull());
  // Removes the replaced template and drops unused assets, so that neither the file nor a loaded
  // copy stays behind after this test.
  std::filesystem::remove(engine().settings().resourcesPath / "Prefabs/ZarnGUI.prefab.json");
  engine::Resources::UnloadUnusedAssets();
}

TEST_F(ZarnGUITest, PanelAllHideComesOnceAfterTheLastPopupPanelIsGone) {
  auto gui = MakeGui();
  CountHides(gui);
  auto a = gui->ShowPanel("ui_test");
  auto b = gui->ShowPanel("ui_test2");
  ASSERT_TRUE(a.alive() && b.alive());
  EXPECT_EQ(a->PanelName, "ui_test");
  EXPECT_EQ(a->gameObject()->GetComponent<engine::ui::Image>()->color().a, 0.6f);
  gui->HidePanel(a);  // one of two
  // Four frames are more than FRAME_HIDE, so the check has had time to run out; the second panel
  // still on the layer is what holds the event back.
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(*hides_, 0);
  gui->HidePanel(b);
  Step();  // destroyed at the end of this frame
  EXPECT_EQ(*hides_, 0);
  Step();
  EXPECT_EQ(*hides_, 1);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI OnPanelHide."));
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(*hides_, 1);
  gui->HidePanel({});  // an empty layer still reports on the next frame
  Step();
  EXPECT_EQ(*hides_, 2);
  // The third report must come from the popup layer alone: the alert stays up on the top layer and
  // must neither delay the event nor be hidden with the panels.
  gui->ShowAlert("kept", false, nullptr);
  gui->ShowPanel("ui_test");
  gui->HideAllPanel();
  Step();
  Step();
  EXPECT_EQ(*hides_, 3);
  EXPECT_EQ(AlertText(), "kept");  // alerts sit on the top layer
}

TEST_F(ZarnGUITest, FailedResultsBecomeAlertTexts) {
  auto gui = MakeGui();
  struct Case {
    int error;
    const char* message;
    std::vector<std::pair<std::string, std::string>> translations;
    // A null text means that no alert may appear. The rows show the order of choice: 407 stays
    // silent, a translated "Err404" is used without the number, and an untranslated 404 shows the
    // message with it. 503 is looked up as "Err500", giving "Server error(503)" or, without a
    // translation, "[Err500](503)".
    const char* want;
  } cases[] = {
      {407, "wrong code", {}, nullptr},
      {404, "no such account", {{"Err404", "This account does not exist."}}, "This account does not exist."},
      {404, "no such account", {}, "no such account(404)"},
      {503, "busy", {{"Err500", "Server error"}}, "Server error(503)"},
      {503, "busy", {}, "[Err500](503)"},
      {0, "Network error", {}, "Network error(0)"},
  };
  for (const auto& c : cases) {
    auto map = std::make_shared<StringMap>();
    for (const auto& [k, v] : c.translations) map->Set(k, v);
    // A new map per row replaces the one before, so a translation from an earlier row cannot
    // answer for a later one.
    gui->SetTranslate(map);
    log().Clear();
    auto r = std::make_shared<ResultInfo>();
    r->success = false;
    r->error = c.error;
    r->message = c.message;
    user->OnBindResult.Invoke(r);
    if (!c.want) {
      EXPECT_FALSE(log().Contains("ZarnSDK.GUI.ShowAlert:")) << c.error;
      continue;
    }
    EXPECT_TRUE(log().Contains(engine::LogLevel::Info, std::string("ZarnSDK.GUI.ShowAlert:") + c.want)) << c.want;
    EXPECT_EQ(AlertText(), c.want);
    gui->HideAllPanel();
    // HideAllPanel leaves the top layer alone, so the alert is destroyed directly. The Step lets
    // that finish; otherwise AlertText could find the old alert in the next row.
    Destroy(Find("ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)"));
    Step();
  }
  auto ok = std::make_shared<ResultInfo>();
  ok->success = true;
  log().Clear();
  user->OnRegistResult.Invoke(ok);
  EXPECT_FALSE(log().Contains("ZarnSDK.GUI.ShowAlert:"));
}

TEST_F(ZarnGUITest, TheBusyCoverFollowsTheAccountClientAndTakesClicks) {
  auto gui = MakeGui();
  gui->ShowPanel("ui_test");
  Advance(1.0f, 0.05f);  // the panel has dropped in
  user->SwitchBusy(true, BusyReason::Login);
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI.OnBusySwitchHandler:True, Login"));
  EXPECT_TRUE(gui->layers()->layer_cover()->gameObject()->activeSelf());
  // The click is aimed at the panel, and the returned name tells who took it: the cover, which
  // lies above the popup layer.
  EXPECT_EQ(UiDriver::Click("ZarnGUI(Clone)/View_main/Layer_popup/ui_test(Clone)/View"), "Layer_cover");
  user->SwitchBusy(false, BusyReason::Login);
  EXPECT_FALSE(gui->layers()->layer_cover()->gameObject()->activeSelf());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI.OnBusySwitchHandler:False, Login"));
}

TEST_F(ZarnGUITest, TheToastHoldsThenFadesOverItsLastSecond) {
  auto gui = MakeGui();
  gui->PopInfo("hello");
  auto toast = gui->prompt();
  auto group = toast->gameObject()->GetComponent<engine::ui::CanvasGroup>();
  auto text = toast->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>();
  EXPECT_EQ(text->text(), "hello");
  EXPECT_EQ(text->color(), UIStyle::TEXT_TIPS);
  EXPECT_EQ(group->alpha(), 1);
  EXPECT_EQ(toast->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Shadow>()->effectColor(), UIStyle::SHADOW_TIPS);
  // KEEP_TIME is 3.5 seconds. After 2.5 one second is left and the alpha is still 1; after 3.0
  // half a second is left and the alpha is 0.5; at 3.5 the toast is hidden. Steps of 0.5 are exact
  // in floating point, so equality can be tested.
  Advance(2.5f, 0.5f);
  EXPECT_EQ(group->alpha(), 1);
  Advance(0.5f, 0.5f);
  EXPECT_EQ(group->alpha(), 0.5f);
  EXPECT_TRUE(toast->gameObject()->activeSelf());
  Advance(0.5f, 0.5f);
  EXPECT_FALSE(toast->gameObject()->activeSelf());
  // Shown on a toast that has just faded out, so this also proves that a new text brings the alpha
  // back to 1.
  gui->PopError("bad");
  EXPECT_EQ(text->color(), UIStyle::INPUT_ERROR);
  EXPECT_EQ(group->alpha(), 1);
}

TEST_F(ZarnGUITest, LoginModeShowsTheHomeThatFitsTheCachedLogin) {
  struct Case {
    bool cached;
    GUIConfig::HomePageMode mode;
    // A null name means that no home is shown. A cached login leads to the cache view under both
    // modes tried; without one, only AloneLogin has a home here.
    const char* home;
  } cases[] = {
      {true, GUIConfig::HomePageMode::AloneLogin, "view_cache(Clone)"},
      {true, GUIConfig::HomePageMode::MultipleLogin, "view_cache(Clone)"},
      {false, GUIConfig::HomePageMode::AloneLogin, "view_alone(Clone)"},
      {false, GUIConfig::HomePageMode::MultipleLogin, nullptr},
      {false, GUIConfig::HomePageMode::ZarnAccontLogin, nullptr},
  };
  auto gui = MakeGui(CallMode::InGame);
  for (const auto& c : cases) {
    if (c.cached) Cache(test_support::MakeLogin(AccountType::Email));
    else user->ClearLoginInfo();
    gui->GetConfig()->home_page = c.mode;
    // Clears the home of the row before, so a row that expects none cannot pass or fail on a
    // leftover view.
    gui->SetHome({});
    gui->SetLoginMode();
    if (c.home) {
      ASSERT_TRUE(gui->homeView().alive()) << c.home;
      EXPECT_EQ(gui->homeView()->gameObject()->name(), c.home);
      EXPECT_EQ(gui->homeView()->transform()->GetSiblingIndex(), 0);
    } else {
      EXPECT_TRUE(gui->homeView().IsNull());
    }
  }
  gui->GetConfig()->home_page = GUIConfig::HomePageMode::AloneLogin;
  gui->SetGameMode();
  gui->ShowTest();
  EXPECT_EQ(gui->homeView()->gameObject()->name(), "view_ingame(Clone)");
}

TEST_F(ZarnGUITest, WithoutTranslationsShowsWaitForTheFetchAndRunAfterIt) {
  Init();
  // The language list is flat, a key followed by its text: "TxLogin" and "Log in" form one entry,
  // which GetText returns further down.
  transport->Script("api/getI18nDatas", ScriptedTransport::Answer::Ok(
                                            R"({"success":true,"error":200,"message":"","data":{"country_list":[],"language_list":["TxLogin","Log in"]}})"));
  auto gui = ZarnGUI::CreateLogin(1000);  // no translations: the alone home waits
  ASSERT_TRUE(gui.alive());
  EXPECT_TRUE(gui->homeView().IsNull());
  EXPECT_EQ(gui->cachedHome(), "view_alone");
  EXPECT_TRUE(gui->layers()->layer_cover()->gameObject()->activeSelf());
  // While the fetch runs the account client is busy: a further show is refused the wait and
  // shows at once.
  EXPECT_TRUE(gui->ShowPanel("ui_test").alive());
  EXPECT_TRUE(gui->cachedPanel().empty());
  gui->ShowAlert("meanwhile", false, nullptr);  // alerts never wait
  EXPECT_EQ(AlertText(), "meanwhile");
  // The bound makes an answer that never arrives fail at the assertion below instead of looping
  // forever.
  for (int i = 0; i < 10 && gui->homeView().IsNull(); ++i) Step();
  ASSERT_TRUE(gui->homeView().alive());
  EXPECT_EQ(gui->homeView()->gameObject()->name(), "view_alone(Clone)");
  EXPECT_EQ(gui->GetText("TxLogin", std::nullopt), "Log in");
  EXPECT_FALSE(gui->layers()->layer_cover()->gameObject()->activeSelf());
  EXPECT_TRUE(gui->cachedHome().empty());
  bool asked = false;
  for (const auto& s : transport->sent)
    if (s.attempt.url.find("api/getI18nDatas") != std::string::npos && s.attempt.url.find("language=") != std::string::npos) asked = true;
  EXPECT_TRUE(asked);
  // Translations are present now: shows no longer wait.
  EXPECT_TRUE(gui->ShowPanel("ui_test2").alive());
}

TEST_F(ZarnGUITest, WhenHomeAndPanelBothWaitTheHomeIsShownFirst) {
  Init();
  // Answers are used in the order scripted: the home's fetch stalls, and the fetch that the panel
  // starts later gets the translations for both.
  transport->Script("api/getI18nDatas", ScriptedTransport::Answer::Stall());
  transport->Script("api/getI18nDatas", ScriptedTransport::Answer::Ok(
                                            R"({"success":true,"error":200,"message":"","data":{"language_list":["TxLogin","Log in"]}})"));
  auto gui = ZarnGUI::CreateLogin(1000);  // the home waits on a stalled fetch
  EXPECT_EQ(gui->cachedHome(), "view_alone");
  clock_->Advance(31);  // a busy state this old may be overridden: the panel starts a second fetch
  EXPECT_TRUE(gui->ShowPanel("ui_test").IsNull());
  EXPECT_EQ(gui->cachedPanel(), "ui_test");
  for (int i = 0; i < 10 && gui->homeView().IsNull(); ++i) Step();
  auto panel = Find("ZarnGUI(Clone)/View_main/Layer_popup/ui_test(Clone)");
  ASSERT_TRUE(gui->homeView().alive());
  ASSERT_TRUE(panel.alive());
  // Instance ids stand for the order of creation here: the lower id belongs to the object made
  // first.
  EXPECT_LT(gui->homeView()->gameObject()->GetInstanceID(), panel->GetInstanceID());
  EXPECT_TRUE(gui->cachedHome().empty());
  EXPECT_TRUE(gui->cachedPanel().empty());
}

TEST_F(ZarnGUITest, AFailedFetchForgetsTheWaitingShowsAndAnEmptyAnswerShowsThemAnyway) {
  Init();
  auto gui = ZarnGUI::CreateInGame(1000);
  const std::string panel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_test(Clone)";
  // The first show gets the failure and the second the successful answer without data. Swapping
  // these two lines would swap the two halves of the test.
  transport->Script("api/getI18nDatas", ScriptedTransport::Answer::Ok(R"({"success":false,"error":500,"message":"down"})"));
  transport->Script("api/getI18nDatas", ScriptedTransport::Answer::Ok(R"({"success":true,"error":200,"message":""})"));
  EXPECT_TRUE(gui->ShowPanel("ui_test").IsNull());
  EXPECT_EQ(gui->cachedPanel(), "ui_test");
  for (int i = 0; i < 20 && !gui->cachedPanel().empty(); ++i) Step(0.5f);
  EXPECT_TRUE(gui->cachedPanel().empty());
  // One more frame after the name was forgotten, so a panel shown late would still be caught.
  Step();
  EXPECT_TRUE(Find(panel).IsNull());
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.User.GetMultilingual failed:500, down"));

  EXPECT_TRUE(gui->ShowPanel("ui_test").IsNull());  // the next answer has no translations
  for (int i = 0; i < 20 && !Find(panel).alive(); ++i) Step(0.5f);
  EXPECT_TRUE(Find(panel).alive());
  // Still no translations: the next show asks again.
  EXPECT_TRUE(gui->ShowPanel("ui_test2").IsNull());
  EXPECT_EQ(gui->cachedPanel(), "ui_test2");
}

}  // namespace
}  // namespace com::zarn::sdk
