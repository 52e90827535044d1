/*
 * Checks the generator's quad counts, positions, colours, wrapping, truncation and alignment
 * against numbers worked out by hand, then checks a label on a canvas. The generator tests call
 * Populate or the preferred-size queries directly and need no scene. The label test goes through
 * the frame step, which is where a dirty text gets its mesh.
 */
#include "engine/ui/text.h"

#include <gtest/gtest.h>

#include "engine/testing/ui_test_support.h"

namespace engine::ui {
namespace {

// Top-left pivot: x grows right from 0, y goes down from 0.
TextGenerationSettings Settings(float w, float h, int size = 20) {
  TextGenerationSettings s;
  s.fontSize = size;
  s.generationExtents = {w, h};
  s.pivot = {0, 1};
  s.textAnchor = TextAnchor::UpperLeft;
  return s;
}

struct QuadCase {
  const char* name;
  const char* text;
  int quads;
};

TEST(TextGeneratorTest, OneQuadPerShownUnitExceptSpacesNewlinesAndTags) {
  // Rejected tags count character by character: "<u>a</u>" has 8, and "<color=nope>a" has 12 for
  // the tag plus 1. The surrogate pair makes one quad for each half.
  const QuadCase cases[] = {
      {"plain", "abc", 3},
      {"spaces", "a b  c", 3},
      {"newline", "a\nb\n", 2},
      {"tags", "<color=#ff0000>a</color><size=40>b</size><b>c</b><i>d</i>", 4},
      {"unknown tag is text", "<u>a</u>", 8},
      {"bad colour is text", "<color=nope>a", 13},
      {"surrogate pair", "\xF0\x9F\x98\x80", 2},
      {"wide", "\xE4\xB8\xAD\xE6\x96\x87", 2},
      {"empty", "", 0},
  };
  // The extents of 1000 are far larger than these texts, so neither wrapping nor truncation
  // changes the counts.
  for (const auto& c : cases) {
    TextGenerator g;
    g.Populate(c.text, Settings(1000, 1000));
    EXPECT_EQ(g.vertexCount(), c.quads * 4) << c.name;
  }
}

TEST(TextGeneratorTest, QuadsRunTopLeftTopRightBottomRightBottomLeftWithFixedAdvances) {
  TextGenerator g;
  g.Populate("a \xE4\xB8\xAD<size=40>b</size>", Settings(1000, 1000));
  const auto& v = g.verts();
  ASSERT_EQ(v.size(), 12u);
  // 'a': half the size wide.
  EXPECT_EQ(v[0].position, Vector3(0, 0, 0));
  EXPECT_EQ(v[1].position, Vector3(10, 0, 0));
  EXPECT_EQ(v[2].position, Vector3(10, -20, 0));
  EXPECT_EQ(v[3].position, Vector3(0, -20, 0));
  // The space advances 10 with no quad; the wide character is the whole size wide.
  EXPECT_EQ(v[4].position, Vector3(20, 0, 0));
  EXPECT_EQ(v[5].position, Vector3(40, 0, 0));
  // A size tag changes the glyph size.
  EXPECT_EQ(v[8].position, Vector3(40, 0, 0));
  // At size 40 the 'b' is 20 wide and 40 high. It starts at x 40, so its bottom right corner is
  // (60, -40).
  EXPECT_EQ(v[10].position, Vector3(60, -40, 0));
}

TEST(TextGeneratorTest, ColourTagsColourTheirQuadsAndEndRestoresTheColour) {
  TextGenerator g;
  auto s = Settings(1000, 1000);
  s.color = Color::white();
  g.Populate("<color=red>a<color=#00FF0080>b</color>c</color>d", s);
  ASSERT_EQ(g.vertexCount(), 16);
  // Vertices 0, 4, 8 and 12 are the first corners of a, b, c and d. The first end tag brings back
  // red, not white, which shows that colours nest; alpha 80 in hex is 128.
  EXPECT_EQ(g.verts()[0].color, Color32(255, 0, 0, 255));
  EXPECT_EQ(g.verts()[4].color, Color32(0, 255, 0, 128));
  EXPECT_EQ(g.verts()[8].color, Color32(255, 0, 0, 255));
  EXPECT_EQ(g.verts()[12].color, Color32(255, 255, 255, 255));
}

TEST(TextGeneratorTest, WrapsAtTheLastFittingSpaceAndInsideWordsOnlyWhenNoSpaceFits) {
  TextGenerator g;
  // "aaa bb" reaches 60 and the third b would reach 70, past 65, so the whole word moves to the
  // next line. Nine letters make 36 vertices.
  g.Populate("aaa bbb ccc", Settings(65, 1000));
  ASSERT_EQ(g.lineCount(), 3);
  EXPECT_EQ(g.vertexCount(), 36);
  // Spaces make no quads, so the first b is the fourth quad and starts at vertex 12.
  EXPECT_EQ(g.verts()[12].position, Vector3(0, -20, 0));  // first b starts line 2
  EXPECT_EQ(g.verts()[24].position, Vector3(0, -40, 0));  // first c starts line 3

  g.Populate("aaa bb cc", Settings(65, 1000));  // "aaa bb" is 60 wide and fits in 65
  EXPECT_EQ(g.lineCount(), 2);

  // Five units of 10 fill the limit of 50 exactly, and with no space to break at the word is cut
  // before 'f'.
  g.Populate("abcdefghij", Settings(50, 1000));
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.verts()[20].position, Vector3(0, -20, 0));  // 'f' starts line 2

  auto overflow = Settings(50, 1000);
  overflow.horizontalOverflow = HorizontalWrapMode::Overflow;
  g.Populate("aaa bbb ccc", overflow);
  EXPECT_EQ(g.lineCount(), 1);
}

TEST(TextGeneratorTest, TruncateDropsWholeLinesThatDoNotFit) {
  TextGenerator g;
  // 45 / 20 leaves room for two whole lines, so six letters remain.
  g.Populate("aaa bbb ccc", Settings(65, 45));
  EXPECT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.vertexCount(), 24);
  g.Populate("a", Settings(65, 19));
  EXPECT_EQ(g.vertexCount(), 0);
  auto spacing = Settings(65, 45);
  spacing.lineSpacing = 2;  // lines 40 apart: one fits
  g.Populate("aaa bbb ccc", spacing);
  EXPECT_EQ(g.lineCount(), 1);
  auto overflow = Settings(65, 45);
  overflow.verticalOverflow = VerticalWrapMode::Overflow;
  g.Populate("aaa bbb ccc", overflow);
  EXPECT_EQ(g.lineCount(), 3);
}

TEST(TextGeneratorTest, AlignmentPlacesLinesInTheRectangle) {
  TextGenerator g;
  auto s = Settings(100, 100);
  s.textAnchor = TextAnchor::MiddleCenter;
  // One line leaves 80 spare both ways: half of it puts the corner at (40, -40), and all of it
  // gives (80, -80) for LowerRight.
  g.Populate("ab", s);  // 20 wide, 20 high in 100 x 100
  EXPECT_EQ(g.verts()[0].position, Vector3(40, -40, 0));
  s.textAnchor = TextAnchor::LowerRight;
  g.Populate("ab", s);
  EXPECT_EQ(g.verts()[0].position, Vector3(80, -80, 0));
  s.pivot = {0.5f, 0.5f};  // pivot-relative: the rectangle runs from -50 to 50
  s.textAnchor = TextAnchor::UpperLeft;
  g.Populate("ab", s);
  EXPECT_EQ(g.verts()[0].position, Vector3(-50, 50, 0));
}

TEST(TextGeneratorTest, PreferredWidthIsTheWidestUnwrappedLine) {
  TextGenerator g;
  // The extents of 10 would wrap both texts if they counted; the widest line is "abcd" at 40.
  EXPECT_FLOAT_EQ(g.GetPreferredWidth("ab\nabcd", Settings(10, 10)), 40);
  // Adds 20 for the wide character and 10 each for a, the space and x. The literal is split so
  // that the 'a' is not read as part of the hex escape.
  EXPECT_FLOAT_EQ(g.GetPreferredWidth("\xE4\xB8\xAD" "a <b>x</b>", Settings(10, 10)), 50);
  // Three wrapped lines of 20 make 60, although the extents are only 10 high.
  EXPECT_FLOAT_EQ(g.GetPreferredHeight("aaa bbb ccc", Settings(65, 10)), 60);
}

using TextTest = test_support::UiTest;

TEST_F(TextTest, TheCanvasRebuildRegeneratesADirtyTextOnTheNextFrame) {
  auto canvas = MakeCanvas();
  auto label = MakeRect(canvas, "Label", {0, 0}, {200, 40})->AddComponent<Text>();
  label->set_fontSize(20);
  label->set_text("ab");
  // Setting properties does not build the mesh; it stays empty until the first step.
  EXPECT_TRUE(label->mesh().vertices.empty());
  Step();
  EXPECT_EQ(label->mesh().vertices.size(), 8u);
  // Two quads of two triangles each take 12 indices.
  EXPECT_EQ(label->mesh().indices.size(), 12u);
  label->set_text("abc d");
  EXPECT_TRUE(label->verticesDirty());
  Step();
  EXPECT_EQ(label->mesh().vertices.size(), 16u);
  EXPECT_FALSE(label->verticesDirty());
  // The space counts towards the width though it makes no quad: five units of 10.
  EXPECT_FLOAT_EQ(label->preferredWidth(), 50);
}

}  // namespace
}  // namespace engine::ui
