/*
 * Drives the registration panel with a scripted account service and checks what the user sees,
 * what is sent and which panel opens. Field events are raised directly on the inputs, so a test
 * can type without ending the edit, or end it without typing; several tests depend on that
 * difference because typing alone changes the usable flags. Answers arrive only when Step() runs,
 * which leaves room to change a field or destroy the panel in between. The service calls every
 * account free unless a test scripts a part of the address or number as taken.
 */
#include "account_ui/panels/ui_regist_panel.h"

#include <gtest/gtest.h>

#include "account_ui/panels/ui_login_panel.h"
#include "account_ui/panels/ui_profile_panel.h"
#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/show_anim.h"
#include "sdk/account/user_manager.h"

namespace com::zarn::sdk {
namespace {

using Answer = test_support::ScriptedTransport::Answer;
using engine::Ref;
using test_support::ResultJson;

constexpr const char* kLayer = "ZarnGUI(Clone)/View_main/Layer_popup/";
// Requests are picked out by this part of their address, so the counts cover the account checks
// alone.
constexpr const char* kCheck = "api/checkAccountUnique";

class RegistPanelTest : public test_support::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui_ = MakeGui();
    // Short texts that differ for each key, so that a warning read from a field shows which key
    // was used.
    SetTranslations({{"TxEmailErr", "Bad address"}, {"TxInEmail", "Enter a real address"}, {"TxEmptyEmail", "Enter an address"},
                     {"TxEmptyPhone", "Enter a number"}, {"TxPhoneErr", "Bad phone"}, {"TipsInRegion", "Choose a region"},
                     {"TxDifPwd", "Not the same"}, {"TxCanUse", "Free"}, {"TxBeUse", "Taken"}, {"TxNetworkErr", "No network"}});
    ZarnSDK::UpdateGuiInfo(*gui_);
    transport->SetDefault(Answer::Ok(ResultJson(true, 200)));
  }
  // The two regions fix the order used below: index 0 is 44 and index 1 is 86. With false the list
  // is null and no region can be chosen.
  Ref<UIRegistPanel> Open(bool regions = true) {
    auto list = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
    for (auto [iso, idd] : {std::pair{"GB", 44}, std::pair{"CN", 86}}) {
      auto r = std::make_shared<RegionInfo>();
      r->iso2 = iso;
      r->idd = idd;
      r->name = iso;
      list->push_back(r);
    }
    // Set before the panel is shown, so the dropdown finds the list when it is created.
    gui_->SetRegionInfo(regions ? list : nullptr);
    auto panel = gui_->ShowPanel("ui_register").As<UIRegistPanel>();
    EXPECT_TRUE(panel.alive()) << log().All();
    Step();
    return panel;
  }
  // Raises the value-changed listeners but not the end of the edit, so no check is sent.
  static void Type(const std::shared_ptr<FrameInput>& frame, const std::string& text) { frame->Input()->set_text(text); }
  // Typing the text, then leaving the field.
  static void Edit(const std::shared_ptr<FrameInput>& frame, const std::string& text) {
    // The text has to be in the field before the edit ends, because the answer is later compared
    // with what the field holds.
    Type(frame, text);
    frame->Input()->onEndEdit().Invoke(text);
  }
  // The same text object shows warnings and the "Free" message, so this returns either one; hidden
  // text reads as empty.
  static std::string Warning(const std::shared_ptr<FrameInput>& frame) {
    return frame->WarnText()->gameObject()->activeSelf() ? frame->WarnText()->text() : "";
  }
  // A panel that has no shake component counts as not shaking.
  static bool Shaking(const Ref<UIRegistPanel>& panel) {
    auto shake = panel->Root()->GetComponent<ShakeAnim>();
    return shake.alive() && shake->enabled();
  }
  template <class T>
  static Ref<T> Panel(const std::string& name) {
    // A panel that is not open gives a dead reference, so a test can ask whether it has opened.
    auto o = Find(kLayer + name + "(Clone)");
    return o.alive() ? o->GetComponent<T>() : Ref<T>();
  }
  // Counts from the start of the test and is never reset, so tests that loop compare it with an
  // earlier value.
  size_t Checks() const { return transport->To(kCheck).size(); }
  std::string Toast() const { return gui_->prompt()->transform()->Find("Text")->gameObject()->GetComponent<engine::ui::Text>()->text(); }
  // Looks for the busy cover in the trace. A test that needs the cover of one action clears the
  // trace just before it.
  bool Covered() const {
    for (const auto& t : trace)
      if (t == "busy:on:CheckUsable") return true;
    return false;
  }
  // A complete e-mail page, checked usable at the end of the address edit.
  void FillEmail(const Ref<UIRegistPanel>& panel, const std::string& email = "ann@example.com", const std::string& password = "Abcdefg1") {
    // The step lets the answer arrive before the passwords are typed. Those are only typed, so the
    // comparison made at the end of an edit does not run.
    Edit(panel->emailInput(), email);
    Step();
    Type(panel->passwordInput(), password);
    Type(panel->rePasswordInput(), password);
  }
  Ref<ZarnGUI> gui_;
};

TEST_F(RegistPanelTest, OpensOnTheEmailPageSizesTheViewByPageAndFollowsTheLoginPage) {
  auto panel = Open();
  EXPECT_EQ(panel->CurrentPage(), 0);
  ASSERT_NE(panel->emailInput(), nullptr);
  ASSERT_NE(panel->passwordInput(), nullptr);
  ASSERT_NE(panel->rePasswordInput(), nullptr);
  ASSERT_NE(panel->phoneInput(), nullptr);
  EXPECT_TRUE(panel->regionSelect().alive());
  EXPECT_TRUE(panel->passwordInput()->Input().As<PasswordInput>().alive());
  EXPECT_TRUE(panel->rePasswordInput()->Input().As<PasswordInput>().alive());
  // Before anything is typed, the rows all have the failure colour.
  for (const auto& row : panel->checklist()->items()) {
    ASSERT_TRUE(row.text.alive());
    EXPECT_EQ(row.text->color(), UIStyle::INPUT_FAIL);
  }
  EXPECT_FALSE(panel->emailUsable());
  EXPECT_FALSE(panel->phoneUsable());
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 1050);
  // Only the height follows the page: it goes from 1050 to 650 while the width stays at 800.
  panel->GotoTab(false);
  EXPECT_FLOAT_EQ(panel->Root()->rect().height, 650);
  EXPECT_FLOAT_EQ(panel->Root()->rect().width, 800);
  // Awake() logs this word for a field it cannot find, so its absence shows that the template has
  // all of them.
  EXPECT_FALSE(log().Contains(engine::LogLevel::Warning, "missing")) << log().All();
  gui_->HideAllPanel();
  Step();

  // Opened from the login panel's phone page: the phone page.
  auto login = gui_->ShowPanel("ui_login").As<UILoginPanel>();
  Step();
  login->GotoTab(false);
  // The action button beside the login phone field opens the registration, which takes its page
  // from the tab in the login back data.
  login->phoneInput()->ActionBtn()->onClick().Invoke();
  Step();
  auto regist = Panel<UIRegistPanel>("ui_register");
  ASSERT_TRUE(regist.alive());
  EXPECT_EQ(regist->CurrentPage(), 1);
  EXPECT_FLOAT_EQ(regist->Root()->rect().height, 650);
}

TEST_F(RegistPanelTest, ThePasswordTicksTheRuleRows) {
  auto panel = Open();
  // Makes one digit for each row in order, 1 for met, and checks on the way that icon and text
  // share a colour.
  auto met = [&] {
    std::string s;
    for (const auto& row : panel->checklist()->items()) {
      EXPECT_EQ(row.image->color(), row.text->color());
      s += row.text->color() == UIStyle::INPUT_PASS ? '1' : '0';
    }
    return s;
  };
  Type(panel->passwordInput(), "Abcdefg1");
  EXPECT_EQ(met(), "1111");
  EXPECT_EQ(panel->checklist()->items()[0].image->sprite(), gui_->GetSprite("condition_pass"));
  // Eight lower-case letters meet the first and third rows only, hence "1010".
  Type(panel->passwordInput(), "abcdefgh");
  EXPECT_EQ(met(), "1010");
  EXPECT_EQ(panel->checklist()->items()[1].image->sprite(), gui_->GetSprite("error_red"));
  // These 17 characters fail the first row and meet the other three, hence "0111".
  Type(panel->passwordInput(), "Abcdefghijklmno1x");
  EXPECT_EQ(met(), "0111");
}

// Local tests come first: an empty or malformed address sends nothing. After that the service's
// answer decides, but only for the address still in the field.
TEST_F(RegistPanelTest, EndOfEmailEditChecksTheAddressAndKeepsOnlyTheCurrentAnswer) {
  auto panel = Open();
  Edit(panel->emailInput(), "");
  Edit(panel->emailInput(), "not-an-address");
  EXPECT_EQ(Warning(panel->emailInput()), "Bad address");
  EXPECT_EQ(Checks(), 0u);
  EXPECT_TRUE(panel->emailUsable());  // typing alone makes it usable until the service answers

  Edit(panel->emailInput(), "ann@example.com");
  ASSERT_EQ(Checks(), 1u);
  EXPECT_EQ(transport->To(kCheck)[0].Field("account"), "ann@example.com");
  // A check at the end of an edit runs in the background; only the submit covers the screen.
  EXPECT_FALSE(Covered());
  Step();
  EXPECT_EQ(Warning(panel->emailInput()), "Free");
  // The colour separates good news from a warning, since both use the same text object.
  EXPECT_EQ(panel->emailInput()->WarnText()->color(), UIStyle::INPUT_PASS);
  EXPECT_TRUE(panel->emailUsable());

  // Two checks in flight: only the answer for the text still typed counts. Addresses at
  // "example.org" are taken.
  transport->Script("example.org", Answer::Ok(ResultJson(false, 405)));
  struct Case {
    const char* first;
    const char* second;
    const char* shown;
    bool usable;
  } cases[] = {
      {"ann@example.org", "ann@example.com", "Free", true},
      {"bob@example.com", "bob@example.org", "Taken", false},
  };
  // The rows try both orders. In the first, the refusal of the earlier address must not spoil the
  // free one now typed; in the second, the earlier approval must not hide the refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    // No step between the two edits, so both checks are pending at once.
    Edit(panel->emailInput(), c.first);
    Edit(panel->emailInput(), c.second);
    Step();
    EXPECT_EQ(Warning(panel->emailInput()), c.shown);
    EXPECT_EQ(panel->emailUsable(), c.usable);
  }
}

// Rows up to "1234" fail on the number, the next on the missing region, and only the last reaches
// the service. What is sent is the region code, a dash and the number.
TEST_F(RegistPanelTest, EndOfPhoneEditChecksTheNumberWithTheRegionCode) {
  struct Case {
    const char* number;
    bool regions;
    const char* warning;
    const char* sent;  // null: no check
  } cases[] = {
      {"", true, "", nullptr},
      {"123", true, "Bad phone", nullptr},
      {"12a45", true, "Bad phone", nullptr},
      {"1234", true, "Bad phone", nullptr},  // "44-1234" is too short
      {"7700900123", false, "Choose a region", nullptr},
      {"7700900123", true, "", "44-7700900123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // A new panel for each row, because the region list is taken from the GUI when it opens.
    auto panel = Open(c.regions);
    panel->GotoTab(false);
    size_t before = Checks();
    Edit(panel->phoneInput(), c.number);
    EXPECT_EQ(Warning(panel->phoneInput()), c.warning);
    ASSERT_EQ(Checks() - before, c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(transport->To(kCheck).back().Field("account"), c.sent);
      // No step has run yet: the number counts as usable from the moment its check starts.
      EXPECT_TRUE(panel->phoneUsable());
      EXPECT_FALSE(panel->phoneInput()->Input()->errorMode());
    }
    gui_->HideAllPanel();
    Step();
  }

  // The answer for the current region and number decides; another region makes it stale.
  auto panel = Open();
  panel->GotoTab(false);
  // Both numbers are scripted as taken, so a usable result at the end can only come from ignoring
  // the stale answer.
  transport->Script("44-7700900123", Answer::Ok(ResultJson(false, 405)));
  transport->Script("44-7700900124", Answer::Ok(ResultJson(false, 405)));
  Edit(panel->phoneInput(), "7700900123");
  Step();
  EXPECT_EQ(Warning(panel->phoneInput()), "Taken");
  EXPECT_FALSE(panel->phoneUsable());
  Edit(panel->phoneInput(), "7700900124");
  // Changed while the answer for region 44 is still pending.
  panel->regionSelect()->set_value(1);  // a region change puts the frame back to normal
  EXPECT_FALSE(panel->phoneInput()->Input()->errorMode());
  Step();  // the answer is for "44-7700900124", the text is now "86-7700900124"
  EXPECT_EQ(Warning(panel->phoneInput()), "");
  // Still true from the start of the check, because the refusal for the other region was dropped.
  EXPECT_TRUE(panel->phoneUsable());
}

TEST_F(RegistPanelTest, AnEmailCheckThatCannotStartCountsAsUsableAPhoneOneChangesNothing) {
  auto panel = Open();
  transport->Script("example.com", Answer::Ok(ResultJson(false, 405)));
  transport->Script("7700900123", Answer::Ok(ResultJson(false, 405)));
  Edit(panel->emailInput(), "ann@example.com");
  Step();
  EXPECT_EQ(Warning(panel->emailInput()), "Taken");
  // Without a network no check can start, and StartCheck() returns false.
  engine().mutable_settings().reachability = engine::NetworkReachability::NotReachable;
  // Only the end of the edit is raised. Typing again would set the flag by itself and prove
  // nothing about the handler.
  panel->emailInput()->Input()->onEndEdit().Invoke("ann@example.com");
  EXPECT_EQ(Warning(panel->emailInput()), "");
  EXPECT_FALSE(panel->emailInput()->Input()->errorMode());
  EXPECT_TRUE(panel->emailUsable());
  EXPECT_EQ(Toast(), "No network");

  // The submit runs the check again, and cannot start either: nothing opens.
  Type(panel->passwordInput(), "Abcdefg1");
  Type(panel->rePasswordInput(), "Abcdefg1");
  // The fields pass the local tests, so the submit gets as far as starting its check and stops
  // there without a shake.
  panel->OnClickSureHandler();
  Step();
  EXPECT_FALSE(Panel<UIProfilePanel>("ui_profile").alive());
  EXPECT_FALSE(Shaking(panel));

  engine().mutable_settings().reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  panel->GotoTab(false);
  Edit(panel->phoneInput(), "7700900123");
  Step();
  EXPECT_FALSE(panel->phoneUsable());
  engine().mutable_settings().reachability = engine::NetworkReachability::NotReachable;
  // Again only the end of the edit. The phone handler returns early, so the earlier warning and
  // the false flag both stay.
  panel->phoneInput()->Input()->onEndEdit().Invoke("7700900123");
  EXPECT_EQ(Warning(panel->phoneInput()), "Taken");
  EXPECT_FALSE(panel->phoneUsable());

  // A network failure of a started check: the notice, and the flags as they were.
  engine().mutable_settings().reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
  transport->SetDefault(Answer::Fail());
  // This number matches none of the scripts, so it gets the failing default answer. Typing sets
  // the flag to true, and the failure must leave it so.
  Edit(panel->phoneInput(), "7700900125");
  // Several steps, so that the failure has been dealt with before the flag is read.
  for (int i = 0; i < 6; ++i) Step();
  EXPECT_TRUE(panel->phoneUsable());
  EXPECT_EQ(Warning(panel->phoneInput()), "");
}

// Both callbacks find their panel dead and must return without touching it or opening the next
// one.
TEST_F(RegistPanelTest, AnswersAfterThePanelIsGoneDoNothing) {
  auto panel = Open();
  Edit(panel->emailInput(), "ann@example.com");
  Type(panel->passwordInput(), "Abcdefg1");
  Type(panel->rePasswordInput(), "Abcdefg1");
  panel->OnClickSureHandler();
  // One check from the end of the address edit and one from the submit, both unanswered.
  ASSERT_EQ(Checks(), 2u);
  // Destroyed at once rather than at the end of a frame, so the panel is gone before the first
  // answer arrives.
  engine().DestroyImmediate(panel->gameObject().Get().get());
  Step();
  Step();
  EXPECT_FALSE(Panel<UIProfilePanel>("ui_profile").alive());
  EXPECT_FALSE(log().Contains(engine::LogLevel::Error, "")) << log().All();
}

TEST_F(RegistPanelTest, TheConfirmFieldWarnsWithoutClearingItselfAndIsArmedOnce) {
  auto panel = Open();
  auto confirm = panel->rePasswordInput();
  // With an empty password there is nothing to compare, so the end of this edit neither warns nor
  // adds the change listener.
  Edit(confirm, "Abc");  // no password yet: nothing
  EXPECT_EQ(Warning(confirm), "");
  EXPECT_FALSE(panel->rePassChangedEvent());
  Type(panel->passwordInput(), "Abcdefg1");
  // The first mismatch shows the warning and puts the listener in place; from here on each change
  // is compared.
  Edit(confirm, "Abcdefg");
  EXPECT_EQ(Warning(confirm), "Not the same");
  EXPECT_TRUE(panel->rePassChangedEvent());
  // The field does not empty itself on the next input, so the user can correct what is there.
  EXPECT_FALSE(confirm->ClearArmed());
  Type(confirm, "Abcdefg2");
  EXPECT_EQ(Warning(confirm), "Not the same");
  // Correcting the text removes the warning at once, without ending the edit.
  Type(confirm, "Abcdefg1");
  EXPECT_EQ(Warning(confirm), "");
  EXPECT_FALSE(confirm->Input()->errorMode());
  // A second mismatch at the end of an edit arms nothing more: one change check runs.
  Edit(confirm, "Abcdefg");
  Edit(confirm, "Abcdefgh");
  EXPECT_EQ(Warning(confirm), "Not the same");
  Type(confirm, "Abcdefg1");
  EXPECT_EQ(Warning(confirm), "");
  // One character too many: a text that starts with the password but is longer still differs.
  Type(confirm, "Abcdefg10");
  EXPECT_EQ(Warning(confirm), "Not the same");
}

// Most rows would also fail a later test, which fixes the order. With an address reported as
// taken, an empty password and "x" as confirmation, only "Taken" may appear.
TEST_F(RegistPanelTest, EmailSubmitChecksInOrderAndTheFirstFailureWins) {
  struct Case {
    const char* email;
    bool taken;  // the service reported the address taken
    const char* password;
    const char* confirm;
    const char* email_warn;
    const char* confirm_warn;
    bool password_error;
    bool checked;
  } cases[] = {
      {"", false, "", "", "Enter an address", "", false, false},
      {"taken@example.net", true, "", "x", "Taken", "", false, false},
      {"ann@example.com", false, "", "x", "", "", true, false},
      {"ann@example.com", false, "Abcdefg1", "Abcdefg2", "", "Not the same", false, false},
      {"not-an-address", false, "abc", "abc", "Enter a real address", "", false, false},
      {"ann@example.com", false, "abcdefgh", "abcdefgh", "", "", true, false},
      {"ann@example.com", false, "Abcdefg1", "Abcdefg1", "", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password + " / " + c.confirm);
    auto panel = Open();
    // The refusal is scripted for one domain, so the other addresses in the table stay free.
    transport->Script("example.net", Answer::Ok(ResultJson(false, 405)));
    if (*c.email) {
      // The address typed; a real one is also checked at the end of the edit.
      Edit(panel->emailInput(), c.email);
      Step();
      // Removes the message left by the edit check but not the flag, so a warning read later comes
      // from the submit.
      panel->emailInput()->SetNormalState();
    }
    Type(panel->passwordInput(), c.password);
    Type(panel->rePasswordInput(), c.confirm);
    size_t before = Checks();
    // Cleared so that a busy cover found below belongs to this submit.
    trace.clear();
    panel->OnClickSureHandler();
    EXPECT_EQ(Warning(panel->emailInput()), c.email_warn);
    EXPECT_EQ(Warning(panel->rePasswordInput()), c.confirm_warn);
    EXPECT_EQ(Warning(panel->passwordInput()), "");
    // A bad password only puts its field in error mode; the line above makes sure that no text
    // goes with it.
    EXPECT_EQ(panel->passwordInput()->Input()->errorMode(), c.password_error);
    // A failed local test shakes the panel at once, while a submit that sends its check does not.
    EXPECT_EQ(Shaking(panel), !c.checked);
    ASSERT_EQ(Checks() - before, c.checked ? 1u : 0u);
    if (c.checked) {
      EXPECT_EQ(transport->To(kCheck).back().Field("account"), c.email);
      EXPECT_TRUE(Covered());
      Step();
      EXPECT_TRUE(Panel<UIProfilePanel>("ui_profile").alive());
      // Opening the profile closes this panel, so the old reference is dead.
      EXPECT_FALSE(panel.alive());
    }
    gui_->HideAllPanel();
    Step();
  }
}

TEST_F(RegistPanelTest, PhoneSubmitChecksInOrderAndSendsTheRegionCodeAndNumber) {
  struct Case {
    const char* number;
    bool taken;
    bool regions;
    const char* warning;
    bool checked;
  } cases[] = {
      {"", false, true, "Enter a number", false},
      {"7700900999", true, true, "Taken", false},
      {"7700900123", false, false, "Choose a region", false},
      {"1234", false, true, "Bad phone", false},
      {"7700900123", false, true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto panel = Open(c.regions);
    panel->GotoTab(false);
    transport->Script("7700900999", Answer::Ok(ResultJson(false, 405)));
    Type(panel->phoneInput(), c.number);
    // Only this row ends the edit, to get the refusal. The others are just typed and reach the
    // submit with the flag that typing sets; "1234" is then caught as a full number that is too
    // short.
    if (c.taken) {
      panel->phoneInput()->Input()->onEndEdit().Invoke(c.number);
      Step();
      // Takes away the visible refusal. The flag stays false, and the submit has to show "Taken"
      // again from it.
      panel->phoneInput()->SetNormalState();
    }
    size_t before = Checks();
    trace.clear();
    panel->OnClickSureHandler();
    EXPECT_EQ(Warning(panel->phoneInput()), c.warning);
    EXPECT_EQ(Shaking(panel), !c.checked);
    ASSERT_EQ(Checks() - before, c.checked ? 1u : 0u);
    if (c.checked) {
      // The region at index 0 supplies the 44.
      EXPECT_EQ(transport->To(kCheck).back().Field("account"), "44-7700900123");
      EXPECT_TRUE(Covered());
    }
    gui_->HideAllPanel();
    Step();
  }
}

// The account is fine by every local test and by its flag, so the refusal can come only from the
// check made by the submit.
TEST_F(RegistPanelTest, ARefusedSubmitCheckWarnsTheRightFieldAndShakes) {
  auto panel = Open();
  FillEmail(panel);
  // Scripted after the edit check had found the address free, as if it had been taken in between.
  transport->Script("example.com", Answer::Ok(ResultJson(false, 405)));
  panel->OnClickSureHandler();
  Step();
  EXPECT_EQ(Warning(panel->emailInput()), "Taken");
  EXPECT_FALSE(panel->emailUsable());
  EXPECT_TRUE(Shaking(panel));
  EXPECT_FALSE(Panel<UIProfilePanel>("ui_profile").alive());

  panel->GotoTab(false);
  // Typed without ending the edit, so the only check for this number is the one made by the
  // submit.
  Type(panel->phoneInput(), "7700900123");
  transport->Script("7700900123", Answer::Ok(ResultJson(false, 405)));
  panel->OnClickSureHandler();
  Step();
  // The callback receives just the account; as it is not an address, the warning has to reach the
  // phone field.
  EXPECT_EQ(Warning(panel->phoneInput()), "Taken");
  EXPECT_FALSE(panel->phoneUsable());
}

// Goes forward to the profile and back again on each page, to show that the back data holds enough
// to fill the form again.
TEST_F(RegistPanelTest, BackDataCarriesTheAccountToTheProfileAndBack) {
  auto panel = Open();
  FillEmail(panel);
  auto data = std::dynamic_pointer_cast<UIRegistPanel::RegisterData>(panel->GetBackData());
  ASSERT_TRUE(data);
  EXPECT_EQ(data->account_type, AccountType::Email);
  EXPECT_EQ(data->account, "ann@example.com");
  // The password travels with the account because the panel is destroyed on the way and its fields
  // with it.
  EXPECT_EQ(data->token, "Abcdefg1");
  EXPECT_TRUE(data->market);
  panel->OnClickSureHandler();
  Step();
  auto profile = Panel<UIProfilePanel>("ui_profile");
  ASSERT_TRUE(profile.alive());
  ASSERT_TRUE(profile->registData());
  EXPECT_EQ(profile->registData()->account, "ann@example.com");
  EXPECT_TRUE(profile->marketToggle()->isOn());
  Step();
  // Going forward adds this animation, and coming back the opposite one, checked below.
  EXPECT_TRUE(profile->GetComponent<RightAnim>().alive());

  profile->OnClickCancelHandler();
  Step();
  // Looked up again, since this is a new panel and the old reference is dead.
  panel = Panel<UIRegistPanel>("ui_register");
  ASSERT_TRUE(panel.alive());
  Step();
  EXPECT_TRUE(panel->GetComponent<LeftAnim>().alive());
  EXPECT_EQ(panel->CurrentPage(), 0);
  EXPECT_EQ(panel->emailInput()->Input()->text(), "ann@example.com");
  EXPECT_EQ(panel->passwordInput()->Input()->text(), "Abcdefg1");
  // Only one password is carried, and it fills the confirmation as well.
  EXPECT_EQ(panel->rePasswordInput()->Input()->text(), "Abcdefg1");
  // Filling the field counts as typing, so the new panel starts with a usable address before any
  // answer comes.
  EXPECT_TRUE(panel->emailUsable());

  // The phone page: region and number come back.
  panel->GotoTab(false);
  // Uses the second region, because the first could also be the one selected by default.
  panel->regionSelect()->set_value(1);
  Edit(panel->phoneInput(), "7700900123");
  Step();
  data = std::dynamic_pointer_cast<UIRegistPanel::RegisterData>(panel->GetBackData());
  EXPECT_EQ(data->account_type, AccountType::Phone);
  EXPECT_EQ(data->account, "86-7700900123");
  // A phone account has no password at this step, so the token is absent rather than empty.
  EXPECT_FALSE(data->token.has_value());
  panel->OnClickSureHandler();
  Step();
  profile = Panel<UIProfilePanel>("ui_profile");
  ASSERT_TRUE(profile.alive());
  profile->OnClickCancelHandler();
  Step();
  panel = Panel<UIRegistPanel>("ui_register");
  ASSERT_TRUE(panel.alive());
  EXPECT_EQ(panel->CurrentPage(), 1);
  EXPECT_EQ(panel->phoneInput()->Input()->text(), "7700900123");
  // The code 86 taken from the account text leads back to index 1 of the list.
  EXPECT_EQ(panel->regionSelect()->value(), 1);

  // Other back data, or none, changes nothing.
  panel->SetBackData(std::make_shared<UILoginPanel::LoginBackData>());
  // Null fails the cast just as a foreign type does, and the method returns before it changes the
  // page.
  panel->SetBackData(nullptr);
  EXPECT_EQ(panel->CurrentPage(), 1);
  EXPECT_EQ(panel->phoneInput()->Input()->text(), "7700900123");
}

}  // namespace
}  // namespace com::zarn::sdk
