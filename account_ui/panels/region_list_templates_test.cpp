// The shipped phone frames: a tap on a row of the open region list chooses that row.
#include <gtest/gtest.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/testing/gui_test_support.h"
#include "account_ui/widgets/region_select.h"
#include "engine/ui/ui_driver.h"

namespace com::zarn::sdk {
namespace {

using engine::ui::UiDriver;

// Both paths are looked up from the panel's own transform, so they start below the panel object.
struct PhoneFrame {
  const char* panel;
  const char* page;  // the page holding the frame, shown first; "" when always shown
  const char* dropdown;
};

class RegionListTemplateTest : public test_support::GuiTest, public ::testing::WithParamInterface<PhoneFrame> {};

TEST_P(RegionListTemplateTest, ATapOnARowChoosesThatRow) {
  const PhoneFrame& frame = GetParam();
  auto gui = MakeGui();
  auto regions = std::make_shared<std::vector<std::shared_ptr<RegionInfo>>>();
  // GB sits between two others, so a choice that is off by one lands on AU or US and fails.
  for (const auto& [iso2, idd] : {std::pair{"AU", 61}, {"GB", 44}, {"US", 1}}) {
    auto r = std::make_shared<RegionInfo>();
    r->iso2 = iso2;
    r->idd = idd;
    r->name = iso2;
    regions->push_back(r);
  }
  gui->SetRegionInfo(regions);
  auto panel = gui->ShowPanel(frame.panel);
  ASSERT_TRUE(panel.alive());
  Step();
  // ui_bind_phone passes "", whose first character is the terminator, so this step is skipped for
  // it.
  if (*frame.page) panel->transform()->Find(frame.page)->gameObject()->SetActive(true);
  auto dropdown = panel->transform()->Find(frame.dropdown);
  ASSERT_TRUE(dropdown.alive()) << UiDriver::Dump(panel->gameObject());
  auto select = dropdown->gameObject()->GetComponent<RegionSelect>();
  ASSERT_TRUE(select.alive());
  for (int i = 0; i < 5; ++i) Step();
  // The lookup below reads options()[1], so a short list has to stop the test here.
  ASSERT_EQ(select->options().size(), 3u);

  select->Show();
  Step();
  ASSERT_TRUE(select->IsExpanded());
  // A row object is named after its index and option text, here "Item 1: " and the text of the
  // second option.
  auto row = UIUtils::GetChild(dropdown, "Item 1: " + select->options()[1].text);
  ASSERT_TRUE(row.alive()) << UiDriver::Dump(dropdown->gameObject());
  // The click is aimed at a point, not at the row object, so something lying over the row can fail
  // the test.
  UiDriver::ClickAt(UiDriver::CenterOf(*row->gameObject()));
  Step();
  EXPECT_EQ(select->value(), 1);
  EXPECT_EQ(select->GetRegionInfo()->iso2, "GB");
}

// The panel name becomes the test's suffix, and gtest wants suffixes unique: a second frame of one
// panel needs another name.
INSTANTIATE_TEST_SUITE_P(ShippedFrames, RegionListTemplateTest,
                         ::testing::Values(PhoneFrame{"ui_login", "View/Swich_page (1)", "View/Swich_page (1)/Input_phone/Dropdown"},
                                           PhoneFrame{"ui_register", "View/Swich_page (1)", "View/Swich_page (1)/Input_phone/Dropdown"},
                                           PhoneFrame{"ui_bind_phone", "", "View/Input_phone/Dropdown"}),
                         [](const ::testing::TestParamInfo<PhoneFrame>& info) { return std::string(info.param.panel); });

}  // namespace
}  // namespace com::zarn::sdk
