/*
 * Drives the widgets as a player would, through UiDriver, and checks which object takes a click
 * and which events follow. The fixture supplies the canvas, rectangle and button builders, the log
 * and Step. Positions are offsets from the parent's centre, on a screen of 1080 by 1920 whose
 * centre is (540, 960). UiDriver::Click aims at the named object but goes through hit testing, so
 * its result is the name of what really took the click: the handler above the hit object, or the
 * hit object itself if there is none.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/templates.h"
#include "engine/ui/ui_driver.h"
#include "engine/testing/ui_test_support.h"

namespace engine::ui {
namespace {

using WidgetsTest = test_support::UiTest;

// The click is aimed at the button, yet a later sibling with an Image lies over it. The cover has
// no click handler, but it still ends the search, so the button's listener does not run.
TEST_F(WidgetsTest, AFullScreenCoverTakesClicksMeantForTheButtonsBelowIt) {
  auto canvas = MakeCanvas("ZarnGUI");
  auto popup = MakeRect(canvas, "Layer_popup", {0, 0}, {1080, 1920});
  int clicks = 0;
  MakeButton(popup, "Button_sure", {0, 0}, {200, 80})->onClick().AddListener([&] { ++clicks; });
  auto cover = MakeRect(canvas, "Layer_cover", {0, 0}, {1080, 1920});
  cover->AddComponent<Image>();

  EXPECT_EQ(UiDriver::Click("ZarnGUI/Layer_popup/Button_sure"), "Layer_cover");
  EXPECT_EQ(clicks, 0);
  // An inactive object takes no part in hit testing, so the same click now reaches the button.
  cover->SetActive(false);
  EXPECT_EQ(UiDriver::Click("ZarnGUI/Layer_popup/Button_sure"), "Button_sure");
  EXPECT_EQ(clicks, 1);
}

// Follows one picture lying over a button through the CanvasGroup flags, then through its own
// raycastTarget flag.
TEST_F(WidgetsTest, AGroupThatDoesNotBlockRaycastsLetsClicksThrough) {
  auto canvas = MakeCanvas();
  int clicks = 0;
  MakeButton(canvas, "Below", {0, 0}, {200, 80})->onClick().AddListener([&] { ++clicks; });
  auto overlay = MakeRect(canvas, "Overlay", {0, 0}, {400, 400});
  auto group = overlay->AddComponent<CanvasGroup>();
  // The picture has no group of its own at first; the flag set on its parent's group decides for
  // it.
  MakeRect(overlay, "Picture", {0, 0}, {400, 400})->AddComponent<Image>();

  group->set_blocksRaycasts(false);
  EXPECT_EQ(UiDriver::Click("Canvas/Below"), "Below");
  EXPECT_EQ(clicks, 1);
  group->set_blocksRaycasts(true);
  EXPECT_EQ(UiDriver::Click("Canvas/Below"), "Picture");
  EXPECT_EQ(clicks, 1);
  // Nested groups multiply their alpha and combine their flags; a group that ignores its parents
  // starts afresh.
  auto inner = overlay->transform()->Find("Picture")->gameObject()->AddComponent<CanvasGroup>();
  group->set_alpha(0.5f);
  inner->set_alpha(0.5f);
  // 0.5 from the outer group times 0.5 from the inner one.
  EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*inner->gameObject()), 0.25f);
  group->set_interactable(false);
  EXPECT_FALSE(CanvasGroup::AllowsInteraction(*inner->gameObject()));
  // Cuts the chain at the inner group: its own interactable flag and its own alpha of 0.5 are all
  // that count, though the outer group is still not interactable.
  inner->set_ignoreParentGroups(true);
  EXPECT_TRUE(CanvasGroup::AllowsInteraction(*inner->gameObject()));
  EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*inner->gameObject()), 0.5f);
  // Takes the inner group out of play. The outer one still blocks raycasts, so only the picture's
  // raycastTarget flag can let the next click through.
  inner->set_enabled(false);
  // A raycast target switched off is not hit either.
  overlay->transform()->Find("Picture")->gameObject()->GetComponent<Image>()->set_raycastTarget(false);
  EXPECT_EQ(UiDriver::Click("Canvas/Below"), "Below");
  EXPECT_EQ(clicks, 2);
}

// A button that is not interactable still takes the hit, so the click does not fall through to
// anything else, but onClick is not raised. The same holds when a group above it forbids
// interaction.
TEST_F(WidgetsTest, ADisabledButtonSwallowsTheClickWithoutRaisingIt) {
  auto canvas = MakeCanvas();
  int clicks = 0;
  auto button = MakeButton(canvas, "Button", {0, 0}, {200, 80});
  button->onClick().AddListener([&] { ++clicks; });
  MakeRect(button->gameObject(), "Label", {0, 0}, {200, 80})->AddComponent<Text>()->set_text("OK");

  button->set_interactable(false);
  EXPECT_EQ(UiDriver::Click("Canvas/Button"), "Button");
  EXPECT_EQ(clicks, 0);
  button->set_interactable(true);
  // The button's own flag is on again, so from here a refusal can come only from the group on the
  // canvas, its ancestor.
  auto group = canvas->AddComponent<CanvasGroup>();
  group->set_interactable(false);
  EXPECT_FALSE(button->IsInteractable());
  UiDriver::Click("Canvas/Button");
  EXPECT_EQ(clicks, 0);
  group->set_interactable(true);
  // The label is hit; the button above it takes the click.
  EXPECT_EQ(UiDriver::Click("Canvas/Button/Label"), "Button");
  EXPECT_EQ(clicks, 1);
}

// The two buttons fill the same rectangle, so the sorting order alone decides. Bottom is created
// last and still loses, 0 against 10.
TEST_F(WidgetsTest, TheCanvasWithTheHigherSortingOrderIsHitFirstWhateverTheDrawingOrder) {
  auto top = MakeCanvas("Top", 10);
  auto bottom = MakeCanvas("Bottom", 0);
  MakeButton(top, "A", {0, 0}, {200, 80});
  MakeButton(bottom, "B", {0, 0}, {200, 80});
  EXPECT_EQ(UiDriver::Click("Bottom/B"), "A");
  // 20 now beats Top's 10, without any object being moved in the hierarchy.
  bottom->GetComponent<Canvas>()->set_sortingOrder(20);
  EXPECT_EQ(UiDriver::Click("Top/A"), "B");
  // A nested canvas that overrides sorting is ordered by its own value.
  auto nested = MakeRect(top, "Nested", {0, 0}, {200, 80});
  auto nc = nested->AddComponent<Canvas>();
  nc->set_overrideSorting(true);
  // 30 beats Bottom's 20, though the canvas it is nested in has only 10. Without the override flag
  // above, the value would not count on its own.
  nc->set_sortingOrder(30);
  nested->AddComponent<GraphicRaycaster>();
  MakeButton(nested, "C", {0, 0}, {200, 80});
  EXPECT_EQ(UiDriver::Click("Top/A"), "C");
}

// The mask covers x from 490 to 590 and the button x from 340 to 740. The point at 690 is
// therefore inside the button but outside the mask.
TEST_F(WidgetsTest, ARectMaskClipsRaycastsOutsideIt) {
  auto canvas = MakeCanvas();
  auto mask = MakeRect(canvas, "Mask", {0, 0}, {100, 100});
  mask->AddComponent<RectMask2D>();
  MakeButton(mask, "Wide", {0, 0}, {400, 100});
  EXPECT_EQ(UiDriver::ClickAt({540, 960}), "Wide");
  // An empty name means that nothing was hit.
  EXPECT_EQ(UiDriver::ClickAt({540 + 150, 960}), "");
  Vector2 local;
  auto wide = mask->transform()->Find("Wide").As<RectTransform>();
  // The rectangle helpers look at the rectangle alone and know nothing of the mask, so the clipped
  // point still converts and still counts as contained. The local point is measured from the
  // button's centre: 150 right, 20 up.
  ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*wide, {540 + 150, 960 + 20}, nullptr, local));
  EXPECT_EQ(local, Vector2(150, 20));
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*wide, {540 + 150, 960}));
}

// At scale factor 2 one unit covers two pixels, so the root canvas measures 540 by 960 units while
// the driver keeps working in pixels.
TEST_F(WidgetsTest, ARootCanvasSpansTheScreenAtItsScaleFactor) {
  auto canvas = MakeCanvas();
  canvas->GetComponent<Canvas>()->set_scaleFactor(2);
  int clicks = 0;
  MakeButton(canvas, "Button", {100, 0}, {50, 50})->onClick().AddListener([&] { ++clicks; });
  EXPECT_EQ(canvas->transform().As<RectTransform>()->rect().size(), Vector2(540, 960));
  EXPECT_EQ(UiDriver::CenterOf(*UiDriver::Find("Canvas/Button")), Vector2(740, 960));  // 540 + 2 * 100
  EXPECT_EQ(UiDriver::ClickAt({740 + 45, 960}), "Button");  // 50 units are 100 pixels wide
  // The button reaches 50 pixels to each side of 740, so 785 hits and 795 misses.
  EXPECT_EQ(UiDriver::ClickAt({740 + 55, 960}), "");
  EXPECT_EQ(clicks, 1);
  engine().mutable_settings().screenWidth = 1920;
  engine().mutable_settings().screenHeight = 1080;
  Step();  // the rebuild refits root canvases to the screen
  // 1920 by 1080 pixels divided by the scale factor of 2.
  EXPECT_EQ(canvas->transform().As<RectTransform>()->rect().size(), Vector2(960, 540));
}

// An exception from a listener must end in the log and not in the caller. A path that names no
// object is different: that is a mistake in the test, and the driver throws.
TEST_F(WidgetsTest, AThrowingListenerIsLoggedAndLaterClicksStillWork) {
  auto canvas = MakeCanvas();
  int clicks = 0;
  auto button = MakeButton(canvas, "Button", {0, 0}, {200, 80});
  button->onClick().AddListener([] { throw std::runtime_error("OnClickSureHandler error."); });
  EXPECT_NO_THROW(UiDriver::Click("Canvas/Button"));
  EXPECT_TRUE(log().Contains(LogLevel::Exception, "OnClickSureHandler error."));
  // Removes the throwing listener, so the count below comes from the new one alone.
  button->onClick().RemoveAllListeners();
  button->onClick().AddListener([&] { ++clicks; });
  UiDriver::Click("Canvas/Button");
  EXPECT_EQ(clicks, 1);
  EXPECT_THROW(UiDriver::Click("Canvas/Missing"), std::invalid_argument);
}

// The drag starts on a button, which does not handle drags, so the events go to the handler on its
// parent. Once the press has become a drag, its release must not count as a click.
TEST_F(WidgetsTest, ADragGoesToTheDragHandlerAndIsNoClick) {
  struct Dragger : Component, IBeginDragHandler, IDragHandler, IEndDragHandler {
    std::vector<std::string>* seen = nullptr;
    Vector2 moved;
    void OnBeginDrag(PointerEventData&) override { seen->push_back("begin"); }
    // Adds up the steps, so the check on the total does not depend on how many moves the driver
    // makes.
    void OnDrag(PointerEventData& e) override { moved = moved + e.delta; }
    void OnEndDrag(PointerEventData&) override { seen->push_back("end"); }
  };
  auto canvas = MakeCanvas();
  auto area = MakeRect(canvas, "Area", {0, 0}, {600, 600});
  area->AddComponent<Image>();
  std::vector<std::string> seen;
  auto d = area->AddComponent<Dragger>();
  // The component keeps a plain pointer to the local vector, so this must be set before the drag
  // and the vector must outlive it.
  d->seen = &seen;
  int clicks = 0;
  MakeButton(area, "Button", {0, 0}, {200, 80})->onClick().AddListener([&] { ++clicks; });
  UiDriver::Drag("Canvas/Area/Button", {0, 100});
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(d->moved, Vector2(0, 100));
  EXPECT_EQ(clicks, 0);
}

// A toggle starts off, so the first call changes nothing and raises nothing. The second raises
// true, the third repeats the state, and the click raises false.
TEST_F(WidgetsTest, AToggleRaisesItsEventOnlyOnAChange) {
  auto canvas = MakeCanvas();
  auto t = MakeRect(canvas, "Toggle", {0, 0}, {80, 80})->AddComponent<Toggle>();
  auto check = MakeRect(t->gameObject(), "Checkmark", {0, 0}, {40, 40})->AddComponent<Image>();
  t->set_graphic(check);
  std::vector<bool> seen;
  t->onValueChanged().AddListener([&](bool v) { seen.push_back(v); });
  t->set_isOn(false);
  t->set_isOn(true);
  t->set_isOn(true);
  // The graphic shows the state through its renderer alpha: 1 when on, 0 when off.
  EXPECT_EQ(check->canvasRendererAlpha(), 1);
  UiDriver::Click("Canvas/Toggle");
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(check->canvasRendererAlpha(), 0);
  t->SetIsOnWithoutNotify(true);
  // Still the two earlier events, although the state did change.
  EXPECT_EQ(seen.size(), 2u);
}

// Listeners see A go off before B goes on, so none of them is told of two toggles on at once.
TEST_F(WidgetsTest, TurningOneToggleOfAGroupOnTurnsTheOthersOffFirst) {
  auto canvas = MakeCanvas();
  auto group = canvas->AddComponent<ToggleGroup>();
  auto a = MakeRect(canvas, "A", {-100, 0}, {80, 80})->AddComponent<Toggle>();
  auto b = MakeRect(canvas, "B", {100, 0}, {80, 80})->AddComponent<Toggle>();
  std::vector<std::string> seen;
  a->onValueChanged().AddListener([&](bool v) { seen.push_back(std::string("A") + (v ? "1" : "0")); });
  b->onValueChanged().AddListener([&](bool v) { seen.push_back(std::string("B") + (v ? "1" : "0")); });
  a->set_group(group);
  b->set_group(group);
  a->set_isOn(true);
  b->set_isOn(true);
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "A0", "B1"}));
  EXPECT_FALSE(a->isOn());
  // The group keeps one on: switching the last one off is refused, unless allowed.
  b->set_isOn(false);
  EXPECT_TRUE(b->isOn());
  // A click is refused in the same way as the setter.
  UiDriver::Click("Canvas/B");
  EXPECT_TRUE(b->isOn());
  group->set_allowSwitchOff(true);
  b->set_isOn(false);
  EXPECT_FALSE(b->isOn());
  // Once switching off is allowed, the group may be left with no toggle on.
  EXPECT_FALSE(group->AnyTogglesOn());
}

// Lengths are counted in UTF-16 units, not in bytes or characters, and a surrogate pair is never
// split by the limit.
TEST_F(WidgetsTest, InputFieldCutsToItsLimitInUtf16UnitsAndRaisesChangesOnlyWhenTheTextChanges) {
  auto canvas = MakeCanvas();
  auto field = MakeRect(canvas, "Input", {0, 0}, {400, 80})->AddComponent<InputField>();
  field->gameObject()->AddComponent<Image>();
  auto label = MakeRect(field->gameObject(), "Text", {0, 0}, {400, 80})->AddComponent<Text>();
  field->set_textComponent(label);
  std::vector<std::string> changes;
  field->onValueChanged().AddListener([&](const std::string& s) { changes.push_back(s); });
  field->set_characterLimit(5);

  field->set_text("abcd\xF0\x9F\x98\x80");  // 6 units: the pair does not fit and is dropped whole
  EXPECT_EQ(field->text(), "abcd");
  // The same text as the one kept after the cut, so no second change is raised.
  field->set_text("abcd");
  EXPECT_EQ(changes, (std::vector<std::string>{"abcd"}));

  field->set_text("");
  // Setting the empty text raised a change of its own; it is dropped so that only the typing is
  // recorded.
  changes.clear();
  UiDriver::Type("Canvas/Input", "ab\xF0\x9F\x98\x80" "cd");
  // Two letters and the pair make 4 units, c is the fifth, and d no longer fits.
  EXPECT_EQ(field->text(), "ab\xF0\x9F\x98\x80" "c");
  // The pair arrives as one change, so no listener sees half of it; the refused d raises none.
  EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "ab\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80" "c"}));
  EXPECT_EQ(label->text(), field->text());
  EXPECT_TRUE(field->isFocused());
}

// An edit ends when Enter is pressed or when a click elsewhere takes the focus. Each end raises
// onEndEdit once, with the real text and not the mask.
TEST_F(WidgetsTest, InputFieldEndsTheEditOnEnterOrBlurAndMasksPasswords) {
  auto canvas = MakeCanvas();
  auto field = MakeRect(canvas, "Input", {0, 200}, {400, 80})->AddComponent<InputField>();
  field->gameObject()->AddComponent<Image>();
  auto label = MakeRect(field->gameObject(), "Text", {0, 0}, {400, 80})->AddComponent<Text>();
  auto hint = MakeRect(field->gameObject(), "Placeholder", {0, 0}, {400, 80})->AddComponent<Text>();
  field->set_textComponent(label);
  field->set_placeholder(hint);
  field->set_contentType(InputField::ContentType::Password);
  // Lies far below the field, so a click on it takes the focus away without touching the input.
  MakeButton(canvas, "Elsewhere", {0, -400}, {200, 80});
  std::vector<std::string> ends;
  field->onEndEdit().AddListener([&](const std::string& s) { ends.push_back(s); });

  // The placeholder shows while the field is empty and is switched off once there is text.
  EXPECT_TRUE(hint->enabled());
  UiDriver::Type("Canvas/Input", "p\xF0\x9F\x98\x80");
  // One star for each UTF-16 unit: one for the letter and two for the pair.
  EXPECT_EQ(UiDriver::TextOf("Canvas/Input"), "***");
  EXPECT_FALSE(hint->enabled());
  UiDriver::Submit();
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, (std::vector<std::string>{"p\xF0\x9F\x98\x80"}));

  UiDriver::Click("Canvas/Input");
  EXPECT_TRUE(field->isFocused());
  // One backspace removes the whole pair, leaving only the letter.
  EventSystem::current().KeyChar(u'\b');
  EXPECT_EQ(field->text(), "p");
  UiDriver::Click("Canvas/Elsewhere");
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ends, (std::vector<std::string>{"p\xF0\x9F\x98\x80", "p"}));
}

// Pins the exact format of the dump, so a change to any part of it must be made here too.
// Rectangles are in screen pixels, as left, bottom, width and height: the panel, 400 by 300 around
// (540, 960), starts at (340, 810).
TEST_F(WidgetsTest, DumpShowsEveryObjectWithWhatIsOnScreen) {
  auto canvas = MakeCanvas("Root");
  auto panel = MakeRect(canvas, "Panel", {0, 0}, {400, 300});
  panel->AddComponent<CanvasGroup>()->set_alpha(0.5f);
  auto button = MakeButton(panel, "Button_sure", {0, -100}, {200, 60});
  MakeRect(button->gameObject(), "Label", {0, 0}, {200, 60})->AddComponent<Text>()->set_text("OK");
  auto field = MakeRect(panel, "Input", {0, 50}, {300, 60})->AddComponent<InputField>();
  auto label = MakeRect(field->gameObject(), "Text", {0, 0}, {300, 60})->AddComponent<Text>();
  field->set_textComponent(label);
  field->set_contentType(InputField::ContentType::Password);
  field->set_text("abc");
  auto toggle = MakeRect(panel, "Toggle", {150, 100}, {40, 40})->AddComponent<Toggle>();
  toggle->set_isOn(true);
  // Inactive objects are listed too, marked as such.
  MakeRect(panel, "Hidden", {0, 0}, {10, 10})->SetActive(false);
  // 4 by 4 pixels with 4 bytes each make 64 bytes.
  auto tex = std::make_shared<Texture2D>(4, 4, std::vector<uint8_t>(64, 255));
  engine().Keep(tex);
  auto sprite = Sprite::Create(Ref<Texture2D>(tex), {0, 0, 4, 4}, {0.5f, 0.5f});
  sprite->set_name("ic_email");
  auto icon = MakeRect(panel, "Icon", {-150, 100}, {40, 40})->AddComponent<Image>();
  icon->set_sprite(sprite);
  icon->set_color({1, 1, 1, 0.25f});
  // Typing adds to the text already there and leaves the field focused, which gives four stars and
  // the focus mark in the dump.
  UiDriver::Type("Root/Panel/Input", "d");

  EXPECT_EQ(UiDriver::Dump("Root"),
            "Root rect=(0, 0, 1080, 1920)\n"
            "  Panel rect=(340, 810, 400, 300) alpha=0.5\n"
            "    Button_sure rect=(440, 830, 200, 60) sprite=none interactable=true\n"
            "      Label rect=(440, 830, 200, 60) text=\"OK\"\n"
            "    Input rect=(390, 980, 300, 60) interactable=true focus\n"
            "      Text rect=(390, 980, 300, 60) text=\"****\"\n"
            "    Toggle rect=(670, 1040, 40, 40) interactable=true isOn=true\n"
            "    Hidden (inactive) rect=(535, 955, 10, 10)\n"
            "    Icon rect=(370, 1040, 40, 40) sprite=ic_email alpha=0.25\n");
}

// Instantiates an inactive panel, so its components are set up but not yet awake. References
// between them must already work in that state, before activation.
TEST_F(WidgetsTest, TemplateWidgetsAreWiredBeforeTheyWake) {
  // A ref is a path from the template's root, and an empty one means the root itself; both toggles
  // find their group that way.
  auto doc = nlohmann::json::parse(R"({
    "name": "Panel", "rect": true, "active": false,
    "components": [{"type": "Canvas", "props": {"sortingOrder": 5}}, {"type": "GraphicRaycaster"},
                   {"type": "ToggleGroup"}],
    "children": [
      {"name": "Button", "rect": true, "transform": {"sizeDelta": [200, 80], "anchoredPosition": [0, -300]},
       "components": [{"type": "Image", "props": {"color": [1, 0, 0, 1]}}, {"type": "Button", "props": {"targetGraphic": {"ref": "Button"}}}],
       "children": [{"name": "Text", "rect": true, "components": [{"type": "Text", "props": {"text": "Go", "fontSize": 30}}]}]},
      {"name": "T0", "rect": true, "components": [{"type": "Toggle", "props": {"group": {"ref": ""}, "isOn": true}}]},
      {"name": "T1", "rect": true, "components": [{"type": "Toggle", "props": {"group": {"ref": ""}}}]},
      {"name": "Input", "rect": true, "components": [{"type": "InputField", "props": {"characterLimit": 3, "contentType": 7, "textComponent": {"ref": "Input/Label"}}}],
       "children": [{"name": "Label", "rect": true, "components": [{"type": "Text"}]}]}
    ]})");
  auto templ = Template::Parse("test/panel", doc);
  auto root = templ->Instantiate();
  // Guards the premise of the test: if the toggle were awake already, the checks below would prove
  // nothing.
  ASSERT_FALSE(root->transform()->Find("T1")->gameObject()->GetComponent<Toggle>()->awoken());
  int clicks = 0;
  root->transform()->Find("Button")->gameObject()->GetComponent<Button>()->onClick().AddListener([&] { ++clicks; });
  auto t1 = root->transform()->Find("T1")->gameObject()->GetComponent<Toggle>();
  t1->set_isOn(true);  // not awake yet: the group still turns T0 off
  EXPECT_FALSE(root->transform()->Find("T0")->gameObject()->GetComponent<Toggle>()->isOn());
  auto field = root->transform()->Find("Input")->gameObject()->GetComponent<InputField>();
  field->set_text("secret");
  // The limit of 3 cuts the text to three letters before it is masked. The driver finds the
  // instance under the template's name with (Clone) added.
  EXPECT_EQ(UiDriver::TextOf("Panel(Clone)/Input"), "***");
  root->SetActive(true);
  // Activation wakes the canvas and its raycaster, so clicks work from here on. The text is hit
  // and the button above it takes the click.
  EXPECT_EQ(UiDriver::Click("Panel(Clone)/Button/Text"), "Button");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(root->GetComponent<Canvas>()->sortingOrder(), 5);
}

}  // namespace
}  // namespace engine::ui
