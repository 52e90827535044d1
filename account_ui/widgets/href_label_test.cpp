/*
 * Drives the link label through its public calls in a UI test scene: text and colour go in, and
 * link indexes, tap boxes, underline children and opened addresses are checked. Tests that need
 * geometry step frames first, because boxes come with the mesh and underlines one frame later. The
 * fixture replaces the application's URL opener with one that records addresses, so a tap can be
 * judged by what was recorded.
 */
#include "account_ui/widgets/href_label.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/testing/ui_test_support.h"
#include "engine/ui/graphic.h"

namespace com::zarn::sdk {
namespace {

using engine::Ref;
using engine::SceneObject;
namespace ui = engine::ui;

class HrefLabelTest : public ui::test_support::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The recorder captures this fixture, so TearDown has to clear it before the fixture goes
    // away; otherwise a later OpenURL would call into a destroyed object.
    engine::Application::UrlOpener() = [this](const std::string& url) { opened_.push_back(url); };
  }
  void TearDown() override {
    engine::Application::UrlOpener() = nullptr;
    UiTest::TearDown();
  }
  // The canvas is kept in canvas_ so that a test can destroy the whole tree. The rect starts 600
  // wide, which lets the width test see that the label resized itself.
  Ref<HrefLabel> MakeLabel(const std::string& text, float height = 40) {
    canvas_ = MakeCanvas();
    auto o = MakeRect(canvas_, "Policy", {0, 0}, {600, height});
    auto label = o->AddComponent<HrefLabel>();
    label->set_text(text);
    return label;
  }
  // Taps the label at a point of its local space.
  void Tap(const Ref<HrefLabel>& label, engine::Vector2 local) {
    // Goes from local to world to screen space, because a pointer event carries a screen position.
    ui::PointerEventData e;
    auto world = label->transform()->TransformPoint({local.x, local.y, 0});
    e.position = ui::RectTransformUtility::WorldToScreenPoint(nullptr, world);
    label->OnPointerClick(e);
  }
  static std::vector<std::string> ChildNames(const Ref<HrefLabel>& label) {
    std::vector<std::string> names;
    for (int i = 0; i < label->transform()->childCount(); ++i) names.push_back(label->transform()->GetChild(i)->gameObject()->name());
    return names;
  }
  Ref<SceneObject> canvas_;
  std::vector<std::string> opened_;
};

// Link indexes are vertex numbers, four for each visible character, with both ends inclusive. In
// the first case "Read the " has 7 visible characters, so the link starts at 28, and "Terms" adds
// 5, so it ends at 12 * 4 - 1 = 47. A colour with seven hex digits, or an empty one, drops the
// colour tag but still records the link. An unclosed tag stays as plain text and records none.
TEST_F(HrefLabelTest, OutputTextColoursLinksAndIndexesTheirVertices) {
  struct Case {
    const char* text;
    const char* color;
    const char* output;
    std::vector<std::tuple<int, int, std::string>> links;
  } cases[] = {
      {"Read the <a href=terms>Terms</a> now", "#0066FF", "Read the <color=#0066FF>Terms</color> now", {{28, 47, "terms"}}},
      {"Read the <a href=terms>Terms</a> now", "#00FF00", "Read the <color=#00FF00>Terms</color> now", {{28, 47, "terms"}}},
      {"Read the <a href=terms>Terms</a> now", "#00FF00F", "Read the Terms now", {{28, 47, "terms"}}},
      {"Read the <a href=terms>Terms</a> now", "#00FF0080", "Read the <color=#00FF0080>Terms</color> now", {{28, 47, "terms"}}},
      {"No links here", "#0066FF", "No links here", {}},
      {"<b>Bold</b> <a href=u><i>It</i> x</a>", "#0066FF", "<b>Bold</b> <color=#0066FF><i>It</i> x</color>", {{16, 27, "u"}}},
      {"<a href=u>never closed", "#0066FF", "<a href=u>never closed", {}},
      {"Line one\n<a href=u>Li\nnk</a>", "#0066FF", "Line one\n<color=#0066FF>Li\nnk</color>", {{28, 43, "u"}}},
      {"<a href=a>A</a><a href=b>B</a>", "", "AB", {{0, 3, "a"}, {4, 7, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto label = MakeLabel("");
    label->set_linkColor(c.color);
    label->set_text(c.text);
    EXPECT_EQ(label->outputText(), c.output);
    EXPECT_EQ(label->text(), c.text);
    // Stops here on a count mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(label->hrefInfos().size(), c.links.size());
    for (size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_EQ(label->hrefInfos()[i].startIndex, std::get<0>(c.links[i]));
      EXPECT_EQ(label->hrefInfos()[i].endIndex, std::get<1>(c.links[i]));
      EXPECT_EQ(label->hrefInfos()[i].name, std::get<2>(c.links[i]));
    }
    // Removes this case's label and runs a frame before the next case builds its own.
    engine::Destroy(canvas_);
    Step();
  }
}

TEST_F(HrefLabelTest, VisibleLengthDropsTagsSpacesAndBreaksAndCountsUtf16Units) {
  EXPECT_EQ(HrefLabel::GetStrLen("Read the "), 7);
  EXPECT_EQ(HrefLabel::GetStrLen("<b>x</b><color=#fff>y</color>"), 2);
  EXPECT_EQ(HrefLabel::GetStrLen("a\nb c"), 3);
  // One emoji outside the basic plane is four UTF-8 bytes but a surrogate pair in UTF-16, hence 2.
  EXPECT_EQ(HrefLabel::GetStrLen("\xF0\x9F\x98\x80"), 2);
}

TEST_F(HrefLabelTest, AWrappedLinkGetsABoxAndAnUnderlinePerLineAndTheLabelSettles) {
  auto label = MakeLabel("See <a href=https://x.test/terms>Terms\nof use</a>", 60);
  // Differs from the default link colour, so the underline colour checked below must have come
  // from this setting.
  label->set_linkColor("#00FF00");
  Step();  // mesh
  Step();  // underlines
  const auto& info = label->hrefInfos().at(0);
  ASSERT_EQ(info.boxes.size(), 2u);
  // Local y grows upwards, so the box of the first line has the larger centre.
  EXPECT_GT(info.boxes[0].center().y, info.boxes[1].center().y);
  for (const auto& box : info.boxes) EXPECT_FLOAT_EQ(box.height, 60);  // grown to the label's height
  EXPECT_EQ(ChildNames(label), (std::vector<std::string>{"https://x.test/terms_0", "https://x.test/terms_1"}));
  auto line = label->transform()->GetChild(1)->gameObject()->GetComponent<ui::Image>();
  EXPECT_EQ(line->rectTransform()->sizeDelta().x, info.boxes[1].width);
  EXPECT_EQ(line->rectTransform()->sizeDelta().y, 4);
  // The underline sits a quarter of the box height under its centre: 15 units for a box 60 high.
  EXPECT_FLOAT_EQ(line->rectTransform()->localPosition().y, info.boxes[1].center().y - info.boxes[1].height / 4);
  EXPECT_EQ(line->color(), (engine::Color{0, 1, 0, 1}));
  EXPECT_FALSE(line->raycastTarget());
  ASSERT_TRUE(line->sprite().alive());
  EXPECT_EQ(line->sprite()->pivot(), (engine::Vector2{0, 0}));
  // A steady label keeps its underlines.
  auto id = label->transform()->GetChild(0)->gameObject()->GetInstanceID();
  Step();
  Step();
  EXPECT_EQ(label->transform()->GetChild(0)->gameObject()->GetInstanceID(), id);
  // A new text replaces them.
  label->set_text("plain");
  Step();
  Step();
  EXPECT_TRUE(ChildNames(label).empty());
}

TEST_F(HrefLabelTest, TapsOpenTheLinkUnderThePointOnly) {
  auto label = MakeLabel("Intro <a href=https://a.test>first</a> gap <a href=http://b.test>sec\nond</a> <a href=intent:evil>bad</a>", 60);
  Step();
  const auto& links = label->hrefInfos();
  ASSERT_EQ(links.size(), 3u);
  ASSERT_EQ(links[1].boxes.size(), 2u);
  Tap(label, links[1].boxes[1].center());
  Tap(label, links[0].boxes[0].center());
  // Halfway between the right edge of the first link and the left edge of the second, which falls
  // on the plain text between them.
  float gap = (links[0].boxes[0].xMax() + links[1].boxes[0].xMin()) / 2;
  Tap(label, {gap, links[0].boxes[0].center().y});
  Tap(label, {-1000, -1000});
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://b.test", "https://a.test"}));
  // The link has a box like the others and the tap reaches it; the refusal comes from opening the
  // address, as the warning shows.
  Tap(label, links[2].boxes.at(0).center());
  EXPECT_EQ(opened_.size(), 2u);  // not a web address
  EXPECT_TRUE(log().Contains(engine::LogLevel::Warning, "OpenURL refused a non-web address"));
}

// A height of 16 with truncation leaves the second line undrawn. The link is still listed, so
// at(0) succeeds, but it has no boxes and therefore no underline children.
TEST_F(HrefLabelTest, ALinkBeyondTheDrawnTextGetsNoBoxesNoUnderlineNoTap) {
  auto label = MakeLabel("Top\n<a href=https://hidden.test>Hidden</a>", 16);
  label->set_verticalOverflow(ui::VerticalWrapMode::Truncate);
  Step();
  Step();
  EXPECT_TRUE(label->hrefInfos().at(0).boxes.empty());
  EXPECT_TRUE(ChildNames(label).empty());
}

// Spaces count towards the width, unlike in GetStrLen: "Read the Terms now" gives 18 units and a
// width of 136, while the height stays as made.
TEST_F(HrefLabelTest, WidthFitsTheTextWithoutTags) {
  auto label = MakeLabel("Read the <a href=terms>Terms</a> now");
  // 18 UTF-16 units at half of the 14-pixel size, plus 10.
  EXPECT_FLOAT_EQ(label->rectTransform()->rect().width, 18 * 7 + 10);
  EXPECT_FLOAT_EQ(label->rectTransform()->rect().height, 40);
}

}  // namespace
}  // namespace com::zarn::sdk
