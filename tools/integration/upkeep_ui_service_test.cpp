// Account upkeep through the real panels against the local account service: a phone bound by
// code from the bind list, Facebook bound through the social SDK, the three security questions
// set, and the account deleted.
#include <gtest/gtest.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_bind_panel.h"
#include "account_ui/panels/ui_panel.h"
#include "engine/ui/ui_driver.h"
#include "platform/services/social.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/account_service/account_common.h"
#include "tools/account_service/account_routes.h"
#include "tools/account_service/account_service.h"
#include "tools/account_service/routes.h"
#include "tools/testing/client_service_test_support.h"

namespace com::zarn::sdk {
namespace {

using engine::ui::UiDriver;

// The account that SetUp registers and the test later deletes. The service is searched by this
// address at each stage, so it has to be the same one StartLoggedIn uses.
constexpr const char* kEmail = "keeper@example.com";
constexpr const char* kPassword = "KeepPass123";
constexpr const char* kNumber = "7700900123";
// Typed in this order into the fields numbered 1 to 3, then searched for in the log at the end, so
// each must be a string that no ordinary log line would contain.
const char* const kAnswers[] = {"Rexanswer", "Parisanswer", "Soupanswer"};
// The paths below are built from this one in order of definition, so it must stay above them. A
// mistyped path makes Shown fail, but Gone would pass at once, since nothing is ever found there.
const std::string kPopup = "ZarnGUI(Clone)/View_main/Layer_popup";
const std::string kAlert = "ZarnGUI(Clone)/View_main/Layer_top/ui_alert(Clone)";
const std::string kBind = kPopup + "/ui_bind(Clone)/View";
const std::string kPhone = kPopup + "/ui_bind_phone(Clone)/View";
const std::string kVerify = kPopup + "/ui_verify(Clone)/View";
const std::string kQuest = kPopup + "/ui_quest_update(Clone)/View";
const std::string kDelete = kPopup + "/ui_delete(Clone)/View";

class UpkeepUiServiceTest : public account_service::test_support::ClientServiceTest {
 protected:
  // The expected captions and notices are compared word for word, so the language is fixed to
  // English.
  UpkeepUiServiceTest() : ClientServiceTest({.language = "en"}) {}

  void SetUp() override {
    ClientServiceTest::SetUp();
    client_.AddEmailAccount(kEmail, kPassword);
  }

  // The SDK inited against the service, logged in, and the in-game interface.
  engine::Ref<ZarnGUI> StartLoggedIn() {
    BeginInit();
    // These are EXPECT and not ASSERT because the method returns a value, and ASSERT can only
    // return from a void function. After a failure here the method runs on and still hands back
    // the interface.
    EXPECT_TRUE(AwaitInit());
    EXPECT_TRUE(ZarnSDK::IsSuccessInited());
    EXPECT_TRUE(ZarnSDK::User()->LoginEmail(kEmail, kPassword));
    // LoginEmail returning true does not give the outcome of the login. That is known once the
    // user manager is no longer busy, and is read from the login info below.
    EXPECT_TRUE(Idle());
    auto login = ZarnSDK::User()->GetLoginInfo();
    EXPECT_TRUE(login && login->IsValid());
    auto gui = ZarnGUI::CreateInGame(1000);
    EXPECT_TRUE(gui.alive());
    return gui;
  }

  // Waits until the object exists and is active together with its parents, then lets more time run
  // before the caller touches the panel. If it never shows, the answer is false and no extra time
  // passes.
  bool Shown(const std::string& path) {
    if (!StepUntil([&] { return UiDriver::Find(path).alive() && UiDriver::Find(path)->activeInHierarchy(); })) return false;
    Advance(1.0f, 0.05f);
    return true;
  }
  // Waits for the object to be destroyed; one that is merely hidden still counts as there. A path
  // that never existed passes at once, so call this only after Shown has succeeded on the same
  // path.
  bool Gone(const std::string& path) {
    return StepUntil([&] { return !UiDriver::Find(path).alive(); });
  }
  bool Idle() {
    return StepUntil([] { return !ZarnSDK::User()->IsBusying(); });
  }
  // The region drop-down opened by a click, then the option of that dialling code clicked.
  void ChooseRegion(const std::string& dropdown, int idd) {
    auto select = UiDriver::Find(dropdown)->GetComponent<engine::ui::Dropdown>();
    const std::string text = "+" + std::to_string(idd);
    // Stays -1 when no option carries the code, which the ASSERT below reports. That ASSERT leaves
    // this method only, and the test itself goes on.
    int index = -1;
    for (size_t i = 0; i < select->options().size(); ++i)
      if (select->options()[i].text == text) index = static_cast<int>(i);
    ASSERT_GE(index, 0) << text << " not offered";
    UiDriver::Click(dropdown);
    Step();
    auto root = UiDriver::Find("ZarnGUI(Clone)");
    // The list names each entry by its index and caption: code 44 at index 3 would be "Item 3:
    // +44". It is searched for under the whole interface, so the list's place in the tree does not
    // matter.
    auto item = UIUtils::GetChild(root->transform(), "Item " + std::to_string(index) + ": " + text);
    ASSERT_TRUE(item.alive()) << UiDriver::Dump(root);
    UiDriver::ClickAt(UiDriver::CenterOf(*item->gameObject()));
    Step();
    EXPECT_EQ(select->value(), index);
  }
};

// One long run in which each stage starts from the panel and account state the one before left
// behind, so the stages cannot be reordered freely. What the panels show is checked against the
// service's own records.
TEST_F(UpkeepUiServiceTest, APhoneAndFacebookBoundThreeQuestionsSetAndTheAccountDeleted) {
  // In game: the account view's bind button opens the list.
  auto gui = StartLoggedIn();
  gui->ShowTest();
  ASSERT_TRUE(Shown("ZarnGUI(Clone)/View_main/view_ingame(Clone)/View"));
  UiDriver::Click("ZarnGUI(Clone)/View_main/view_ingame(Clone)/View/Button_bind");
  ASSERT_TRUE(Shown(kBind));
  const std::string phone_row = kBind + "/Layout_button/Bind (2)";
  EXPECT_EQ(UiDriver::TextOf(phone_row + "/Text"), "Link a phone number");

  // The phone row: region, number, code.
  UiDriver::Click(phone_row);
  ASSERT_TRUE(Shown(kPhone));
  ChooseRegion(kPhone + "/Input_phone/Dropdown", 44);
  UiDriver::Type(kPhone + "/Input_phone/InputField", kNumber);
  UiDriver::Submit();  // the end of the edit asks, without the cover, whether the number is free
  EXPECT_FALSE(ZarnSDK::User()->IsBusying());
  // The same label carries good and bad answers, so waiting for text is not enough and the wording
  // is compared next.
  ASSERT_TRUE(StepUntil([] { return !UiDriver::TextOf(kPhone + "/Input_phone/Text_warn").empty(); }));
  EXPECT_EQ(UiDriver::TextOf(kPhone + "/Input_phone/Text_warn"), "This account can be used.");
  UiDriver::Click(kPhone + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kVerify));
  EXPECT_EQ(UiDriver::TextOf(kVerify + "/Text_desc"), std::string("A verification code was sent by SMS to 44-") + kNumber + ".");
  UiDriver::Type(kVerify + "/Input_verify/InputField", account_service::kVerifyCode);
  UiDriver::Click(kVerify + "/Layout_btn/Button_sure");
  // A right code closes both the code panel and the phone panel beneath it, which leads back to
  // the bind list.
  ASSERT_TRUE(Gone(kVerify));
  ASSERT_TRUE(Gone(kPhone));
  ASSERT_TRUE(Shown(kBind));
  // The caption has turned from the invitation into region and number, "44-7700900123", and the
  // row can no longer be clicked.
  EXPECT_EQ(UiDriver::TextOf(phone_row + "/Text"), std::string("44-") + kNumber);
  EXPECT_FALSE(UiDriver::Find(phone_row)->GetComponent<engine::ui::Button>()->interactable());
  // Looks into the service itself, since the panel alone would not prove that the number was
  // stored. The ASSERT inside leaves only the lambda.
  service_.Inspect([](account_service::ServiceContext& ctx) {
    auto* a = ctx.State<account_service::AccountState>().FindByEmail(kEmail);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->idd, 44);
    EXPECT_EQ(a->phone_number, kNumber);
  });

  // The Facebook row: the social SDK signs the player in and the service binds that account.
  const std::string facebook_row = kBind + "/Layout_button/Bind (5)";
  EXPECT_EQ(UiDriver::TextOf(facebook_row + "/Text"), "Link Facebook");
  UiDriver::Click(facebook_row);
  ASSERT_TRUE(Idle());
  // The manager being idle does not yet mean the row is redrawn, so the caption is awaited
  // separately.
  ASSERT_TRUE(StepUntil([&] { return UiDriver::TextOf(facebook_row + "/Text") == "Linked"; })) << UiDriver::Dump(kBind);
  EXPECT_FALSE(UiDriver::Find(facebook_row)->GetComponent<engine::ui::Button>()->interactable());

  // The three security questions.
  UiDriver::Click(kBind + "/Layout_button/Button_security");
  ASSERT_TRUE(Shown(kQuest));
  for (int i = 0; i < 3; ++i)
    UiDriver::Type(kQuest + "/View_quest/Input_quest (" + std::to_string(i + 1) + ")/InputField", kAnswers[i]);
  UiDriver::Click(kQuest + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Gone(kQuest));
  ASSERT_TRUE(Shown(kBind));
  EXPECT_EQ(gui->prompt()->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>()->text(),
            "Your security questions were saved.");
  service_.Inspect([](account_service::ServiceContext& ctx) {
    auto* a = ctx.State<account_service::AccountState>().FindByEmail(kEmail);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->security.size(), 3u);
  });

  // Deletion from the account view: back to login mode under the notice, and the account is gone.
  gui->HideAllPanel();
  Step();
  UiDriver::Click("ZarnGUI(Clone)/View_main/view_ingame(Clone)/View/Button_delete");
  ASSERT_TRUE(Shown(kDelete));
  UiDriver::Click(kDelete + "/Layout_btn/Button_sure");
  ASSERT_TRUE(Shown(kAlert));
  EXPECT_EQ(UiDriver::TextOf(kAlert + "/View/Text_info"), "Your account was deleted.");
  EXPECT_EQ(gui->GetMode(), CallMode::Login);
  EXPECT_FALSE(UiDriver::Find(kBind).alive());
  service_.Inspect([](account_service::ServiceContext& ctx) {
    EXPECT_EQ(ctx.State<account_service::AccountState>().FindByEmail(kEmail), nullptr);
  });

  // Taken after the last stage, so it covers the whole run, deletion included.
  const std::string all = log().All();
  // Kept in a local string because the loop below holds a plain pointer into it. An empty token
  // would be found at position 0 and fail the check.
  const std::string social_token = services::Social::Get().User().token;
  for (const char* secret : {kPassword, account_service::kVerifyCode, kAnswers[0], kAnswers[1], kAnswers[2], social_token.c_str()})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log";
}

}  // namespace
}  // namespace com::zarn::sdk
