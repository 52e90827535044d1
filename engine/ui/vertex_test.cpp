/*
 * Checks colour conversion and parsing, the vertex buffer, and the meshes that graphics end up
 * with after shadow and outline effects. The first tests call the classes directly. The
 * MeshEffectTest cases build objects under a canvas and call Step before reading a mesh, since
 * changes to a component or a size show in the mesh only after the rebuild.
 */
#include "engine/ui/vertex.h"

#include <gtest/gtest.h>

#include "engine/testing/ui_test_support.h"

namespace engine::ui {
namespace {

TEST(Color32Test, ChannelsRoundToNearestWithHalvesToEven) {
  // 0.5 * 255 = 127.5 rounds to 128 (even); 2.5 / 255 * 255 = 2.5 rounds to 2.
  EXPECT_EQ(Color32::FromColor({0.5f, 2.5f / 255.0f, 3.5f / 255.0f, 1}), Color32(128, 2, 4, 255));
  // Values outside the range are clamped, not wrapped: -1 gives 0 and 2 gives 255.
  EXPECT_EQ(Color32::FromColor({-1, 2, 0, 0}), Color32(0, 255, 0, 0));
  // Bytes divided by 255 must come back as the same bytes, despite float error.
  EXPECT_EQ(Color32::FromColor({242 / 255.0f, 252 / 255.0f, 227 / 255.0f, 1}), Color32(242, 252, 227, 255));
}

// Covers each accepted digit count except eight's opaque form, names in mixed case, and three
// failures: a wrong length, a bad digit and an unknown name.
TEST(ColorUtilityTest, ParsesHtmlColours) {
  struct Case {
    const char* text;
    bool ok;
    Color32 want;
  } cases[] = {
      {"#FF0000", true, {255, 0, 0, 255}}, {"#00ff0080", true, {0, 255, 0, 128}}, {"#fff", true, {255, 255, 255, 255}},
      {"#1234", true, {17, 34, 51, 68}},   {"red", true, {255, 0, 0, 255}},      {"Yellow", true, {255, 255, 0, 255}},
      {"#12345", false, {}},               {"#GG0000", false, {}},               {"nope", false, {}},
  };
  for (const auto& c : cases) {
    Color out;
    ASSERT_EQ(ColorUtility::TryParseHtmlString(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(Color32::FromColor(out), c.want) << c.text;
    }
  }
  // 0.5 becomes 128, which is 80 in hex.
  EXPECT_EQ(ColorUtility::ToHtmlStringRGBA({1, 0.5f, 0, 1}), "FF8000FF");
}

TEST(VertexHelperTest, QuadsBecomeSixVertexTriangleStreamsAndBack) {
  VertexHelper vh;
  UIVertex q[4];
  // The x position doubles as the corner's number, so the order can be read back from the stream.
  for (int i = 0; i < 4; ++i) q[i].position = {static_cast<float>(i), 0, 0};
  vh.AddUIVertexQuad(q);
  std::vector<UIVertex> stream;
  vh.GetUIVertexStream(stream);
  ASSERT_EQ(stream.size(), 6u);
  const float order[] = {0, 1, 2, 2, 3, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(stream[i].position.x, order[i]);
  vh.Clear();
  vh.AddUIVertexTriangleStream(stream);
  // The shared corners are not merged again: the quad's 4 vertices come back as 6.
  EXPECT_EQ(vh.currentVertCount(), 6);
  EXPECT_EQ(vh.currentIndexCount(), 6);
  UIVertex v;
  EXPECT_THROW(vh.PopulateUIVertex(v, 6), std::out_of_range);
}

using MeshEffectTest = test_support::UiTest;

TEST_F(MeshEffectTest, ShadowPassMovesAndRecoloursTheOriginalsAndAppendsUntouchedCopies) {
  auto canvas = MakeCanvas();
  auto o = MakeRect(canvas, "Label", {0, 0}, {200, 40});
  auto text = o->AddComponent<Text>();
  text->set_color({1, 1, 1, 0.5f});
  text->set_text("a");
  auto shadow = o->AddComponent<Shadow>();
  shadow->set_effectColor({0, 0, 0, 0.5f});  // alpha 128
  shadow->set_effectDistance({2, -3});
  Step();
  const auto& m = text->mesh();
  ASSERT_EQ(m.vertices.size(), 12u);  // one quad as a 6-vertex stream, doubled
  // The first six vertices are the shadow, which is therefore drawn under the copies in the last
  // six.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(m.vertices[i].position.x, m.vertices[i + 6].position.x + 2);
    EXPECT_EQ(m.vertices[i].position.y, m.vertices[i + 6].position.y - 3);
    // 128 * 128 / 255 is 64 in integer arithmetic.
    EXPECT_EQ(m.vertices[i].color, Color32(0, 0, 0, 128 * 128 / 255));  // the graphic's alpha scales it
    EXPECT_EQ(m.vertices[i + 6].color, Color32(255, 255, 255, 128));
  }
  shadow->set_useGraphicAlpha(false);
  Step();
  EXPECT_EQ(text->mesh().vertices[0].color.a, 128);
  shadow->set_enabled(false);
  Step();
  // With the effect off the text goes back to its own indexed quad of 4 vertices.
  EXPECT_EQ(text->mesh().vertices.size(), 4u);
}

TEST_F(MeshEffectTest, OutlineMakesFourShadowsUnderTheText) {
  auto canvas = MakeCanvas();
  auto o = MakeRect(canvas, "Label", {0, 0}, {200, 40});
  auto text = o->AddComponent<Text>();
  text->set_text("ab");
  o->AddComponent<Outline>();
  Step();
  // Two letters make 12 stream vertices; four shadows plus the text itself make 60.
  EXPECT_EQ(text->mesh().vertices.size(), 5u * 12u);
}

// Counts the callbacks to show that one resize gives one notification and an idle step gives none.
TEST_F(MeshEffectTest, ASizeChangeRebuildsTheMesh) {
  struct Counting : Image {
    int changes = 0;
    void OnRectTransformDimensionsChange() override {
      ++changes;
      // Forwarded so that Image still reacts to the change; the counter only observes.
      Image::OnRectTransformDimensionsChange();
    }
  };
  auto canvas = MakeCanvas();
  auto o = MakeRect(canvas, "Box", {0, 0}, {100, 100});
  auto img = o->AddComponent<Counting>();
  Step();
  EXPECT_EQ(img->changes, 0);
  // Vertex 2 is the upper right corner, at half the size from the centre: 50 at width 100, and 150
  // at width 300.
  EXPECT_EQ(img->mesh().vertices[2].position, Vector3(50, 50, 0));
  o->transform().As<RectTransform>()->SetSizeDelta({300, 100});
  Step();
  EXPECT_EQ(img->changes, 1);
  EXPECT_EQ(img->mesh().vertices[2].position, Vector3(150, 50, 0));
  Step();
  EXPECT_EQ(img->changes, 1);
}

}  // namespace
}  // namespace engine::ui
