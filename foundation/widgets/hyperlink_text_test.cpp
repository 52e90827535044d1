/*
 * Puts HyperlinkText on a test canvas and checks what it makes of text with href tags: the drawn
 * text, the vertex range and boxes of each link, and the clicks. Make lays a text out at once,
 * ScreenOf turns a link's box into a point to click, and the tests compare the names that
 * onHrefClick delivers with the addresses that reach UrlOpener. UrlOpener is shared by the whole
 * process, so a test that clicks installs its own function and TearDown takes it out again.
 */
#include "foundation/widgets/hyperlink_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui/ui_driver.h"
#include "engine/testing/ui_test_support.h"

namespace Ovix {
namespace {

using engine::Ref;
using engine::SceneObject;

class HyperlinkTextTest : public engine::ui::test_support::UiTest {
 protected:
  // The openers set by the tests can capture locals by reference. Clearing the opener here keeps a
  // later test from calling into a stack frame that is gone.
  void TearDown() override {
    engine::Application::UrlOpener() = nullptr;
    UiTest::TearDown();
  }
  // At the default 1000 by 200 the short texts stay on one line unless they hold a line break
  // themselves.
  Ref<HyperlinkText> Make(const std::string& text, engine::Vector2 size = {1000, 200}) {
    auto canvas = MakeCanvas();
    auto o = MakeRect(canvas, "Link", {0, 0}, size);
    auto t = o->AddComponent<HyperlinkText>();
    t->set_fontSize(20);
    t->set_text(text);
    // Forces the layout now, so that outputText, hrefInfos and their boxes can be read as soon as
    // Make returns.
    engine::ui::Canvas::ForceUpdateCanvases();
    return t;
  }
  // The screen point of a box's centre.
  static engine::Vector2 ScreenOf(const HyperlinkText& t, const engine::Rect& box) {
    // Boxes are in the text's local space. The centre goes through the transform, and x and y are
    // then used as the screen position.
    auto p = t.rectTransform()->TransformPoint({box.x + box.width / 2, box.y + box.height / 2, 0});
    return {p.x, p.y};
  }
};

TEST_F(HyperlinkTextTest, DrawnTextAndLinkRanges) {
  struct Link {
    std::string name;
    int start, end;
  };
  // Ranges count vertices, four per visible letter, with an inclusive end: "Go" takes 0 to 7, so
  // the link "here" runs from 8 to 23. Spaces, line breaks and color or size tags add nothing,
  // while the emoji counts as two letters and moves its link to 8. A line break inside the link or
  // an empty address leaves the text as it was, with no link. The drawn emoji string is split
  // before its "a" because a hex escape would swallow that letter as another digit.
  struct Case {
    std::string raw, drawn;
    std::vector<Link> links;
  } cases[] = {
      {"Go <a href=x>here</a>", "Go here", {{"x", 8, 23}}},
      {"a\nb <a href=u>c d</a>!", "a\nb c d!", {{"u", 8, 15}}},
      {"<a href=1>one</a> and <a href=2>two</a>", "one and two", {{"1", 0, 11}, {"2", 24, 35}}},
      {"点击<a href=https://e.cn>这里</a>", "点击这里", {{"https://e.cn", 8, 15}}},
      {"<color=#00f><a href=x>here</a></color>", "<color=#00f>here</color>", {{"x", 0, 15}}},
      {"<size=30>ab</size> <a href=x><color=red>c</color></a>", "<size=30>ab</size> <color=red>c</color>", {{"x", 8, 11}}},
      {"\xF0\x9F\x98\x80<a href=x>a</a>", "\xF0\x9F\x98\x80" "a", {{"x", 8, 11}}},
      {"<a href=x>broken\n</a>", "<a href=x>broken\n</a>", {}},
      {"<a href=>empty</a>", "<a href=>empty</a>", {}},
  };
  for (const auto& c : cases) {
    auto t = Make(c.raw);
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(t->outputText(), c.drawn);
    EXPECT_EQ(t->GetHyperlinkInfo(), c.raw);
    // An assert, since the loop below indexes hrefInfos by the expected count.
    ASSERT_EQ(t->hrefInfos().size(), c.links.size());
    for (size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_EQ(t->hrefInfos()[i].name, c.links[i].name);
      EXPECT_EQ(t->hrefInfos()[i].startIndex, c.links[i].start);
      EXPECT_EQ(t->hrefInfos()[i].endIndex, c.links[i].end);
    }
    // The parent is the canvas object, so each case starts without the previous case's canvas.
    engine::Destroy(t->gameObject()->transform()->parent()->gameObject());
  }
}

TEST_F(HyperlinkTextTest, TheMeshIsBuiltFromTheDrawnText) {
  auto t = Make("Go <a href=x>here</a>");
  // The space gets no quad, and the tag's characters leave no vertices either.
  EXPECT_EQ(t->mesh().vertices.size(), 6u * 4);  // "Gohere"
  EXPECT_EQ(t->text(), "Go <a href=x>here</a>");
}

TEST_F(HyperlinkTextTest, AWrappedLinkGetsABoxPerLineAndEitherTakesTheClick) {
  // 20 px font: 10 px per letter; 100 px wide wraps after "aaaa bbbb".
  auto t = Make("aaaa <a href=first>bbbb cccc</a> <a href=second>dd</a>", {100, 200});
  ASSERT_EQ(t->hrefInfos().size(), 2u);
  // "aaaa bbbb" needs 90 px and "aaaa bbbb cccc" 140 px, so at 100 px the link breaks at its own
  // space and gets one box on each line. The second box begins a new line, hence its smaller x.
  const auto& first = t->hrefInfos()[0];
  ASSERT_EQ(first.boxes.size(), 2u);
  EXPECT_FLOAT_EQ(first.boxes[0].width, 40);  // four letters of 10 px
  EXPECT_LT(first.boxes[1].x, first.boxes[0].x);
  ASSERT_EQ(t->hrefInfos()[1].boxes.size(), 1u);

  std::vector<std::string> clicked;
  t->onHrefClick().AddListener([&](std::string s) { clicked.push_back(s); });
  engine::Application::UrlOpener() = [](const std::string&) {};
  for (const auto& box : first.boxes) engine::ui::UiDriver::ClickAt(ScreenOf(*t, box));
  engine::ui::UiDriver::ClickAt(ScreenOf(*t, t->hrefInfos()[1].boxes[0]));
  // Inside the rectangle, below the text: no link.
  auto empty = t->rectTransform()->TransformPoint({-45, -90, 0});
  engine::ui::UiDriver::ClickAt({empty.x, empty.y});
  // Both boxes of the wrapped link deliver the same name, one delivery per click, and the last
  // click adds nothing.
  EXPECT_EQ(clicked, (std::vector<std::string>{"first", "first", "second"}));
}

TEST_F(HyperlinkTextTest, BoxesAreHalfOpenAndALinkPastTheMeshHasNone) {
  // Truncated to one line: the link on the third line draws nothing.
  auto t = Make("ab\ncd\n<a href=gone>ef</a>", {200, 25});
  ASSERT_EQ(t->hrefInfos().size(), 1u);
  // The one drawn line "ab" makes 8 vertices. Four letters stand ahead of the link, so by the
  // count of four per letter it starts at 16, past the end of the mesh.
  EXPECT_GE(t->hrefInfos()[0].startIndex, static_cast<int>(t->mesh().vertices.size()));
  EXPECT_TRUE(t->hrefInfos()[0].boxes.empty());

  auto u = Make("<a href=x>ab</a>");
  ASSERT_EQ(u->hrefInfos()[0].boxes.size(), 1u);
  const auto box = u->hrefInfos()[0].boxes[0];
  int clicks = 0;
  u->onHrefClick().AddListener([&](std::string) { ++clicks; });
  engine::Application::UrlOpener() = [](const std::string&) {};
  engine::ui::PointerEventData e;
  // Calls OnPointerClick directly with an exact local point, so the box edges can be tried without
  // going through UiDriver.
  auto at = [&](float x, float y) {
    auto p = u->rectTransform()->TransformPoint({x, y, 0});
    e.position = {p.x, p.y};
    u->OnPointerClick(e);
  };
  // The minimum corner belongs to the box. The maximum x and maximum y do not, so two boxes that
  // share an edge cannot both take one point.
  at(box.xMin(), box.yMin());
  EXPECT_EQ(clicks, 1);
  at(box.xMax(), box.yMin());
  at(box.xMin(), box.yMax());
  EXPECT_EQ(clicks, 1);
}

TEST_F(HyperlinkTextTest, TheDefaultHandlerOpensOnlyWebAddressesAndLogsEveryTarget) {
  engine::ScopedLogCapture log;
  std::vector<std::string> opened, delivered;
  engine::Application::UrlOpener() = [&](const std::string& u) { opened.push_back(u); };
  auto t = Make("<a href=https://ok.example/x>a</a> <a href=javascript:alert(1)>b</a> <a href=file:///etc/passwd>c</a>");
  t->onHrefClick().AddListener([&](std::string s) { delivered.push_back(s); });
  // Clicks each link once in text order; at(0) throws if a link came out without a box.
  for (const auto& info : t->hrefInfos()) engine::ui::UiDriver::ClickAt(ScreenOf(*t, info.boxes.at(0)));
  // The opener sees just the https address, while listeners and the log also get the targets that
  // are not opened.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://ok.example/x"}));
  EXPECT_EQ(delivered, (std::vector<std::string>{"https://ok.example/x", "javascript:alert(1)", "file:///etc/passwd"}));
  EXPECT_TRUE((*log).Contains(engine::LogLevel::Info, "超链接信息：https://ok.example/x"));
  EXPECT_TRUE((*log).Contains(engine::LogLevel::Info, "超链接信息：javascript:alert(1)"));

  // Disabled: the default handler is off, the event still delivers.
  t->set_enabled(false);
  // Invoking the event directly leaves pointer handling out, so the enabled flag alone decides
  // whether the opener runs.
  t->onHrefClick().Invoke("https://ok.example/y");
  EXPECT_EQ(opened.size(), 1u);
  t->set_enabled(true);
  t->onHrefClick().Invoke("https://ok.example/y");
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(HyperlinkTextTest, AdversarialTextStaysLinear) {
  std::string raw;
  // 500 opening tags that are never closed, 20 characters each, make 10,000 characters. A search
  // that ran to the end of the text from every tag would do quadratic work; no time is asserted,
  // so that would show as a slow run.
  for (int i = 0; i < 500; ++i) raw += "<a href=x>" + std::string(10, 'y');
  auto t = Make(raw, {100000, 200});
  EXPECT_TRUE(t->hrefInfos().empty());
  EXPECT_EQ(t->outputText(), raw);
  // Tags inside tags: the inner text is drawn with the tag text it holds.
  auto u = Make("<a href=a><a href=b>x</a></a>");
  // The outer tag makes the link. The inner one does not become a link of its own, because the
  // drawn text is not parsed a second time.
  ASSERT_EQ(u->hrefInfos().size(), 1u);
  EXPECT_EQ(u->hrefInfos()[0].name, "a");
  EXPECT_EQ(u->outputText(), "<a href=b>x</a>");
}

}  // namespace
}  // namespace Ovix
