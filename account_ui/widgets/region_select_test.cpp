/*
 * Exercises the region drop-down against a hand-built canvas, checking which option is
 * preselected, how flags arrive over frames, and what the open list shows. Each test sets the
 * device region and the manager's region list before building the drop-down, because the selection
 * is made while it wakes up. From then on frames are advanced by hand with Step, so flag loading
 * and focus colours can be checked at exact points.
 */
#include "account_ui/widgets/region_select.h"

#include <gtest/gtest.h>

#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::SceneObject;
namespace ui = engine::ui;

// The default size of 100 by 40 is also the row height that the scroll position test counts on.
Ref<SceneObject> Child(const Ref<SceneObject>& parent, const std::string& name, engine::Vector2 size = {100, 40}) {
  auto o = SceneObject::Create(name, true);
  o->transform()->SetParent(parent->transform(), false);
  o->transform().As<engine::RectTransform>()->SetSizeDelta(size);
  return o;
}

class RegionSelectTest : public test_support::GuiTest {
 protected:
  // Germany is the device region unless a test overrides it before calling MakeSelect.
  void SetUp() override {
    GuiTest::SetUp();
    plugin->clientHelper->SetRegionCode("DE");
  }
  static RegionList Regions(std::initializer_list<std::tuple<const char*, int, const char*>> items) {
    auto list = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
    for (const auto& [iso2, idd, name] : items) {
      auto r = std::make_shared<RegionInfo>();
      r->iso2 = iso2;
      r->idd = idd;
      r->name = name;
      list->push_back(r);
    }
    return list;
  }
  // The order matters to the tests: Germany sits at index 2, and the United States at 7 and Canada
  // at 8 share code 1, which makes first-match behaviour visible.
  static RegionList Ten() {
    return Regions({{"AU", 61, "Australia"}, {"BR", 55, "Brazil"}, {"DE", 49, "Germany"}, {"FR", 33, "France"}, {"GB", 44, "United Kingdom"},
                    {"IN", 91, "India"}, {"JP", 81, "Japan"}, {"US", 1, "United States"}, {"CA", 1, "Canada"}, {"XX", 999, "Nowhere"}});
  }
  // A drop-down as the phone frames hold it: caption, and a list template of 3 visible rows.
  Ref<RegionSelect> MakeSelect() {
    auto canvas = SceneObject::Create("Canvas", true);
    canvas->AddComponent<ui::Canvas>();
    canvas->AddComponent<ui::GraphicRaycaster>();
    // The canvas stays inactive while the tree is built, so the drop-down wakes up only at the
    // final SetActive, with its template and caption already assigned.
    canvas->SetActive(false);
    auto root = Child(canvas, "Dropdown_region");
    root->AddComponent<ui::Image>();
    auto caption = Child(root, "Label")->AddComponent<ui::Text>();
    auto tmpl = Child(root, "Template", {100, 120});
    auto scroll = tmpl->AddComponent<ui::ScrollRect>();
    // The content is 400 high, ten rows of 40, inside a viewport of 120, which leaves 280 to
    // scroll.
    auto content = Child(tmpl, "Content", {100, 400});
    scroll->set_content(content->transform().As<engine::RectTransform>());
    auto item = Child(content, "Item");
    auto toggle = item->AddComponent<ui::Toggle>();
    auto di = item->AddComponent<ui::DropdownItem>();
    di->toggle = toggle;
    Child(item, "Item Region")->AddComponent<ui::Text>();
    di->text = Child(item, "Item Code")->AddComponent<ui::Text>();
    Child(item, "Image Region")->AddComponent<ui::Image>();
    tmpl->SetActive(false);
    auto select = root->AddComponent<RegionSelect>();
    select->set_template(tmpl->transform().As<engine::RectTransform>());
    select->set_captionText(caption);
    canvas->SetActive(true);
    return select;
  }
  // Sprites are told apart by name: the placeholder is "empty", a loaded flag is "ic_" plus the
  // region code in lower case.
  static bool Empty(const Ref<engine::Sprite>& s) { return s.alive() && s->name() == "empty"; }
  static bool Flag(const Ref<engine::Sprite>& s, const std::string& iso) { return s.alive() && s->name() == "ic_" + iso; }
};

TEST_F(RegionSelectTest, OpensOnTheDeviceRegionWhoseFlagShowsAtOnceAndTheRestWithinFiveFrames) {
  auto gui = MakeGui();
  gui->SetRegionInfo(Ten());
  auto select = MakeSelect();
  ASSERT_EQ(select->options().size(), 10u);
  EXPECT_EQ(select->value(), 2);
  EXPECT_EQ(select->captionText()->text(), "+49");
  EXPECT_EQ(select->captionText()->color(), UIStyle::INPUT_FOCUS_OUT);
  EXPECT_EQ(select->colors().normalColor, UIStyle::INPUT_BACK_NORM);
  EXPECT_EQ(select->GetRegionInfo()->name, "Germany");
  // No frame has been stepped yet, so the selected flag must have been loaded outside the
  // two-per-frame queue.
  EXPECT_TRUE(Flag(select->options()[2].image, "de"));
  for (size_t i : {0u, 1u, 3u, 9u}) EXPECT_TRUE(Empty(select->options()[i].image)) << i;
  EXPECT_TRUE(select->initing());
  int frames = 0;
  // The cap of 10 frames ends the loop even if loading never finishes, so a failure shows up in
  // the checks below instead of as a hang.
  while (select->initing() && frames < 10) {
    Step();
    ++frames;
  }
  // Ten options at two flags per frame need at most 10 / 2 = 5 frames.
  EXPECT_LE(frames, 5);
  EXPECT_FALSE(select->initing());
  EXPECT_TRUE(Flag(select->options()[0].image, "au"));
  EXPECT_TRUE(Flag(select->options()[7].image, "us"));
  EXPECT_TRUE(Empty(select->options()[8].image));  // no picture for that region
}

TEST_F(RegionSelectTest, WithoutADeviceMatchTheFirstIsSelected) {
  plugin->clientHelper->SetRegionCode("ZZ");
  auto gui = MakeGui();
  gui->SetRegionInfo(Ten());
  EXPECT_EQ(MakeSelect()->value(), 0);
  // Two entries carry the device's code, at index 0 and index 2. Preselection takes the later one,
  // unlike SetRegionCode, which takes the first match for a dialling code.
  gui->SetRegionInfo(Regions({{"DE", 49, "Germany"}, {"AU", 61, "Australia"}, {"DE", 4900, "Germany too"}}));
  plugin->clientHelper->SetRegionCode("DE");
  EXPECT_EQ(MakeSelect()->value(), 2);  // the last match
}

TEST_F(RegionSelectTest, SetRegionCodeSelectsTheFirstWithTheCodeAndLoadsItsFlag) {
  auto gui = MakeGui();
  gui->SetRegionInfo(Ten());
  auto select = MakeSelect();
  int changes = 0;
  // The listener is added after the preselection, so the count covers only the SetRegionCode
  // calls.
  select->onValueChanged().AddListener([&](int) { ++changes; });
  select->SetRegionCode(1);
  EXPECT_EQ(select->value(), 7);
  EXPECT_EQ(select->GetRegionInfo()->iso2, "US");
  // The flag is expected straight after the call with no frame in between, although index 7 would
  // be late in the regular loading order.
  EXPECT_TRUE(Flag(select->options()[7].image, "us"));
  EXPECT_EQ(select->captionText()->text(), "+1");
  select->SetRegionCode(12345);
  EXPECT_EQ(select->value(), 7);
  // The unknown code 12345 neither moved the selection nor raised a change event, so the count
  // stays at the one change made by code 1.
  EXPECT_EQ(changes, 1);
}

TEST_F(RegionSelectTest, OpenListShowsNamesAndCodesAndTakesTheLoadedFlagsOnlyWhileOpen) {
  auto gui = MakeGui();
  gui->SetRegionInfo(Ten());
  auto select = MakeSelect();
  select->Show();
  ASSERT_TRUE(select->IsExpanded());
  // The list is closed and opened again so that the checks below run on a second list, which
  // proves that reopening works after a close.
  select->Hide();
  Step();
  select->Show();
  ASSERT_TRUE(select->IsExpanded());
  EXPECT_TRUE(select->dropShow());
  // The focus colours are checked after a frame has passed, not directly after Show.
  Step();
  EXPECT_EQ(select->captionText()->color(), UIStyle::INPUT_FOCUS_IN);
  EXPECT_EQ(select->colors().normalColor, UIStyle::INPUT_BACK_EDIT);
  const auto& items = select->items();
  ASSERT_EQ(items.size(), 10u);
  // Looks up a named part of one row, using the child names that MakeSelect gave the item
  // template.
  auto part = [&](size_t i, const char* name) { return items[i]->transform()->Find(name)->gameObject(); };
  EXPECT_EQ(part(4, "Item Region")->GetComponent<ui::Text>()->text(), "United Kingdom");
  EXPECT_EQ(part(4, "Item Code")->GetComponent<ui::Text>()->text(), "+44");
  EXPECT_EQ(part(4, "Item Region")->GetComponent<ui::Text>()->color(), UIStyle::INPUT_FOCUS_OUT);
  // The selected third row is scrolled into view: 1 - (400 / 10) * 2 / (400 - 120).
  auto scroll = select->dropdownList()->GetComponent<ui::ScrollRect>();
  // That is about 0.714, where 1 would be the top of the list.
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1 - 40.0f * 2 / 280, 1e-4);
  while (select->initing()) Step();
  // The list was already open while these flags were loading, so they must have been passed on to
  // the row images as well as to the options.
  EXPECT_TRUE(Flag(part(0, "Image Region")->GetComponent<ui::Image>()->sprite(), "au"));
  EXPECT_TRUE(Flag(part(6, "Image Region")->GetComponent<ui::Image>()->sprite(), "jp"));
  select->Hide();
  Step();
  EXPECT_FALSE(select->dropShow());
  EXPECT_EQ(select->captionText()->color(), UIStyle::INPUT_FOCUS_OUT);
  EXPECT_EQ(select->colors().normalColor, UIStyle::INPUT_BACK_NORM);
}

TEST_F(RegionSelectTest, WithoutManagerOrRegionsThereAreNoOptions) {
  {
    auto select = MakeSelect();  // no manager
    EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "ZarnSDK.GUI.RegionSelect.Init gui is null."));
    EXPECT_TRUE(select->options().empty());
    EXPECT_EQ(select->GetRegionInfo(), nullptr);
    // Nothing is checked after this call; it must simply cope with a drop-down that has no region
    // list.
    select->SetRegionCode(49);
  }
  auto gui = MakeGui();
  // An empty list differs from a missing manager: there is something to read, but no option to
  // select and no flag to wait for.
  gui->SetRegionInfo(Regions({}));
  auto select = MakeSelect();
  EXPECT_TRUE(select->options().empty());
  EXPECT_FALSE(select->initing());
  EXPECT_EQ(select->GetRegionInfo(), nullptr);
  // Opening and closing without options has no expectation of its own; the test passes if the
  // calls and the frame between them run through.
  select->Show();
  Step();
  select->Hide();
}

}  // namespace
}  // namespace com::zarn::sdk
