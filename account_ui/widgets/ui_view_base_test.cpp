/*
 * Checks label translation, the lookups by account kind, the fallbacks, the palette and the small
 * widgets. The label test goes the whole way: it writes a template, shows it through the manager
 * and reads the texts back. Other tests build their objects by hand; those for ColorSet and
 * ButtonEx keep the object inactive until its fields are set, because activation runs Awake.
 */
#include "account_ui/widgets/ui_view_base.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "engine/assets/templates.h"

namespace com::zarn::sdk {
namespace {

// Adds nothing to UIPanel. It is a type of its own so that it can be registered under the name the
// template document uses.
class LabelPanel : public UIPanel {};
// A plain view to call the base methods on. It is added by type, so it needs no registration.
class TestView : public UIViewBase {};

class ViewBaseTest : public test_support::GuiTest {
 protected:
  // The base fixture is set up first and torn down last, so the registration lies within its
  // lifetime.
  void SetUp() override {
    GuiTest::SetUp();
    engine::ComponentTypes::Register<LabelPanel>("LabelPanel");
  }
  void TearDown() override {
    // The registration is made through static functions and not held by the fixture, so it has to
    // be undone by hand.
    engine::ComponentTypes::Unregister("LabelPanel");
    GuiTest::TearDown();
  }
};

// Describes a child with one Text that reads "template", so an untouched label can be told from a
// translated one.
nlohmann::json Label(const std::string& name, bool active = true) {
  return {{"name", name}, {"rect", true}, {"active", active}, {"components", {{{"type", "Text"}, {"props", {{"text", "template"}}}}}}};
}

TEST_F(ViewBaseTest, AtLabelsShowTheirTranslationAndDoubleAtLabelsItUpperCased) {
  auto gui = MakeGui();
  SetTranslations({{"TxLogin", "Log in"}, {"TxStreet", "straße"}});
  WriteTemplate("Prefabs/ui_labels", PanelDoc("ui_labels", "LabelPanel",
                                              {Label("@TxLogin"), Label("@@TxLogin"), Label("@@TxMissing"), Label("@TxMissing"),
                                               Label("@@TxStreet"), Label("@TxLogin2", false), Label("Plain")}));
  ZarnSDK::UpdateGuiInfo(*gui);
  auto panel = gui->ShowPanel("ui_labels");
  ASSERT_TRUE(panel.alive());
  // Children are found by their names with the "@" still in front, since translating changes the
  // text and not the name.
  auto text = [&](const std::string& child) { return panel->transform()->Find("View/" + child)->gameObject()->GetComponent<engine::ui::Text>()->text(); };
  EXPECT_EQ(text("@TxLogin"), "Log in");
  EXPECT_EQ(text("@@TxLogin"), "LOG IN");
  // An unknown key comes back in brackets, and the upper-casing then runs over that result, key
  // included.
  EXPECT_EQ(text("@@TxMissing"), "[TXMISSING]");
  EXPECT_EQ(text("@TxMissing"), "[TxMissing]");
  // "ß" has no upper-case form of a single code point, so it stays while the letters around it
  // change.
  EXPECT_EQ(text("@@TxStreet"), "STRAßE");
  EXPECT_EQ(text("@TxLogin2"), "[TxLogin2]");  // inactive labels are translated too
  EXPECT_EQ(text("Plain"), "template");
}

// MakeGui is not called, so no manager is live. The label keeps its template text, while GetText
// builds the bracketed key itself.
TEST_F(ViewBaseTest, WithoutAManagerLabelsStayAsTheyAre) {
  auto root = engine::SceneObject::Create("view", true);
  auto label = engine::SceneObject::Create("@TxLogin", true);
  label->transform()->SetParent(root->transform(), false);
  label->AddComponent<engine::ui::Text>()->set_text("template");
  auto view = root->AddComponent<TestView>();
  view->TranslatePrefabLabel();
  EXPECT_EQ(label->GetComponent<engine::ui::Text>()->text(), "template");
  EXPECT_FALSE(view->IsValid());
  EXPECT_EQ(view->GetText("TxLogin"), "[TxLogin]");
}

TEST_F(ViewBaseTest, AccountKindsHaveTheirIconsAndDisplayNames) {
  auto gui = MakeGui();
  SetTranslations({{"TxEmail", "E-mail"}, {"TxPhoneNo", "Phone"}, {"TxGoogle", "Google"}, {"TxGuest", "Guest"}, {"TxGameCenter", "Game Center"}});
  ZarnSDK::UpdateGuiInfo(*gui);
  auto view = engine::SceneObject::Create("v", true)->AddComponent<TestView>();
  auto info = test_support::MakeLogin(AccountType::Phone);
  // One record serves all rows, although it was made for a phone login: GetText goes by the kind
  // passed in and not by the kind of the record.
  info->GetUserInfo()->idd = 86;
  info->GetUserInfo()->phone_number = "1380000";
  // Shows that the presence of user info decides, not its content: the Email row expects an empty
  // text here and not "E-mail".
  info->GetUserInfo()->email = "";
  struct Case {
    AccountType type;
    const char* icon;
    const char* with_info;
    const char* without;
  } cases[] = {
      {AccountType::Email, "ic_email", "", "E-mail"},
      {AccountType::Phone, "ic_phone", "86-1380000", "Phone"},
      {AccountType::Google, "ic_google", "Google", "Google"},
      {AccountType::GameCenter, "ic_gamecenter", "Game Center", "Game Center"},
      {AccountType::None, "ic_user", "Guest", "Guest"},
      {AccountType::Guest, "ic_user", "Guest", "Guest"},
      {AccountType::UnKnow, "ic_user", "Guest", "Guest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UIViewBase::IconOf(c.type), std::string(c.icon));
    // A failed lookup gives a sprite named "empty", so comparing the name also proves that the
    // icon exists.
    EXPECT_EQ(view->GetSprite(c.type)->name(), c.icon);
    EXPECT_EQ(view->GetText(c.type, info), c.with_info) << c.icon;
    EXPECT_EQ(view->GetText(c.type, nullptr), c.without) << c.icon;
  }
}

TEST_F(ViewBaseTest, SpritesFallBackToEmptyAndFlagsAreLowerCased) {
  auto gui = MakeGui();
  EXPECT_EQ(gui->GetFlagSprite("US")->name(), "ic_us");
  // With a live manager the fallback is a real sprite, so the failure can be seen only by its name
  // and in the log.
  EXPECT_EQ(gui->GetSprite("no_such_sprite")->name(), "empty");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Info, "ZarnSDK.GUI.GetSprite failed:no_such_sprite"));
}

TEST_F(ViewBaseTest, SetLabelAndSetSpriteWarnWhenTheyFindNothing) {
  auto gui = MakeGui();
  auto view = engine::SceneObject::Create("v", true)->AddComponent<TestView>();
  // An empty reference triggers the first warning. The view itself, which has no child named
  // "Title", triggers the second.
  view->SetLabel({}, "x", "");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.UICommonBase.SetText error: Component null."));
  view->SetLabel(view, "hello", "Title");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.UICommonBase.SetText error: TextComponent null(hello)."));
  view->SetSprite(view, "ic_email", "");
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.UIBase.SetSprite error: ImageComponent null(ic_email)"));
  // Once a child named "Icon" carries an image, the call that names it finds that image and sets
  // the sprite.
  auto icon = engine::SceneObject::Create("Icon", true);
  icon->transform()->SetParent(view->transform(), false);
  auto image = icon->AddComponent<engine::ui::Image>();
  view->SetSprite(view, "ic_email", "Icon");
  ASSERT_TRUE(image->sprite().alive()) << log().All();
  EXPECT_EQ(image->sprite()->name(), "ic_email");
}

TEST(UIStyleTest, PaletteLooksUpByTypeWithMagentaForOtherValues) {
  // The enum has a fixed underlying type, so 150 is a valid ColorType value even though no
  // enumerator has it.
  EXPECT_EQ(UIStyle::GetColor(static_cast<ColorType>(150)), (engine::Color{1, 0, 1, 1}));
  EXPECT_EQ(UIStyle::GetColor(ColorType::INPUT_TITLE), (engine::Color{1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1}));
  EXPECT_EQ(UIStyle::GetColor(ColorType::IAMGE_COMMON), engine::Color::white());
  EXPECT_EQ(UIStyle::GetColor(ColorType::IMAGE_TIPS_BACK), UIStyle::IMAGE_TIPS_BACK);
  // Covers three cases in one string: "é" changes, "ß" stays, and the byte FF, which cannot occur
  // in UTF-8, passes through.
  EXPECT_EQ(UpperSimple("straße éa\xFF"), "STRAßE ÉA\xFF");
}

using WidgetTest = test_support::GuiTest;

TEST_F(WidgetTest, EmptyGraphDrawsNothingButTakesTheClick) {
  auto canvas = engine::SceneObject::Create("Canvas", true);
  canvas->AddComponent<engine::ui::Canvas>();
  canvas->AddComponent<engine::ui::GraphicRaycaster>();
  auto back = engine::SceneObject::Create("touch", true);
  back->transform()->SetParent(canvas->transform(), false);
  auto graph = back->AddComponent<EmptyGraph>();
  int clicks = 0;
  back->AddComponent<engine::ui::Button>()->onClick().AddListener([&] { ++clicks; });
  Step();
  EXPECT_TRUE(graph->mesh().vertices.empty());
  EXPECT_FALSE(graph->useLegacyMeshGeneration());
  // The returned name tells which object took the click; the counter below shows that the button's
  // listener ran as well.
  EXPECT_EQ(engine::ui::UiDriver::Click("Canvas/touch"), "touch");
  EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTest, ColorSetPaintsOnceAndButtonExShowsItsList) {
  auto root = engine::SceneObject::Create("root", true);
  // While the object is inactive Awake does not run, so _color can still be set. Activating it
  // then paints the text at once, before any frame step.
  root->SetActive(false);
  auto text = root->AddComponent<engine::ui::Text>();
  root->AddComponent<ColorSet>()->_color = ColorType::INPUT_PLACE;
  root->SetActive(true);
  EXPECT_EQ(text->color(), UIStyle::INPUT_PLACE);
  // Start runs in this step and switches the component off.
  Step();
  EXPECT_FALSE(root->GetComponent<ColorSet>()->enabled());

  auto holder = engine::SceneObject::Create("ex", true);
  holder->SetActive(false);
  auto image = holder->AddComponent<engine::ui::Image>();
  auto ex = holder->AddComponent<ButtonEx>();
  auto item = engine::SceneObject::Create("item", true);
  auto itemButton = item->AddComponent<engine::ui::Button>();
  // Must be set before activation, so that Awake finds the item and hides it.
  ex->_btn_list = {itemButton};
  holder->SetActive(true);
  EXPECT_FALSE(item->activeSelf());
  ex->SetBtnActive(true);
  EXPECT_TRUE(item->activeSelf());
  EXPECT_EQ(image->color(), (engine::Color{1, 235 / 255.0f, 4 / 255.0f, 1}));
  // Exchanging the list does not change the shown state.
  ex->SetButtonList({});
  EXPECT_TRUE(ex->isShow());

  // Without an image SetBtnActive returns early, both from Awake and when called directly. The
  // flag stays false and the listed button stays active.
  auto bare = engine::SceneObject::Create("bare", true);
  bare->SetActive(false);
  auto noImage = bare->AddComponent<ButtonEx>();
  auto other = engine::SceneObject::Create("other", true)->AddComponent<engine::ui::Button>();
  noImage->_btn_list = {other};
  bare->SetActive(true);
  noImage->SetBtnActive(true);
  EXPECT_FALSE(noImage->isShow());
  EXPECT_TRUE(other->gameObject()->activeSelf());
}

}  // namespace
}  // namespace com::zarn::sdk
