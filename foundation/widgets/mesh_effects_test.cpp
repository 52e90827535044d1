/*
 * Checks the effects against vertex positions and colours worked out by hand. Most tests build a
 * small mesh of quads, call ModifyMesh directly and read the result back by index or as a triangle
 * stream. Others go through a forced canvas rebuild, which brings in component order, the vertex
 * limit and size changes. The last one creates a component from a template to check how colour
 * bytes are parsed. Font size 50 is used where offsets matter, because it makes the effects' scale
 * exactly 1.
 */
#include "foundation/widgets/mesh_effects.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/testing/ui_test_support.h"

namespace Ovix::UI {
namespace {

using engine::Ref;
using engine::SceneObject;
using engine::Vector3;
using engine::ui::Text;

// MakeText makes a new canvas on each call and keeps it in canvas_, so a test can put a second
// object beside the label. Tests that make one text per case destroy the label's parent, which is
// that canvas, before the next round.
class MeshEffectsTest : public engine::ui::test_support::UiTest {
 protected:
  // A text object under a canvas (the effects need a text to read the font size from).
  Ref<SceneObject> MakeText(int fontSize = 50, const std::string& content = "") {
    canvas_ = MakeCanvas();
    auto o = MakeRect(canvas_, "Label", {0, 0}, {1000, 200});
    auto t = o->AddComponent<Text>();
    t->set_fontSize(fontSize);
    t->set_horizontalOverflow(engine::ui::HorizontalWrapMode::Overflow);
    t->set_text(content);
    return o;
  }
  // Quads with the given lower-left corners (10 x 10 each), white, alpha `alpha`.
  static VertexHelper Quads(std::vector<Vector2> corners, uint8_t alpha = 255) {
    VertexHelper vh;
    for (auto c : corners) {
      UIVertex q[4];
      // The order is upper left, upper right, lower right, lower left. Tests rely on it: index 0
      // is a top vertex and index 3 a bottom one, and the next quad starts at index 4.
      const Vector2 p[4] = {{c.x, c.y + 10}, {c.x + 10, c.y + 10}, {c.x + 10, c.y}, {c.x, c.y}};
      for (int i = 0; i < 4; ++i) {
        q[i].position = {p[i].x, p[i].y, 0};
        q[i].color = {255, 255, 255, alpha};
      }
      vh.AddUIVertexQuad(q);
    }
    return vh;
  }
  // A quad comes out as six vertices, so quad or copy k starts at k * 6. Entry 0 is its upper left
  // corner and entry 2 its lower right.
  static std::vector<UIVertex> Stream(const VertexHelper& vh) {
    std::vector<UIVertex> s;
    vh.GetUIVertexStream(s);
    return s;
  }
  Ref<SceneObject> canvas_;
};

TEST_F(MeshEffectsTest, OutLineWithOnlyTheOriginEntryEqualsTheToolkitOutline) {
  auto o = MakeText();
  auto mine = o->AddComponent<OutLineOvix>();
  // A zero entry adds no moved copy, so just the four outline passes remain. With the text that
  // makes five blocks of 12 stream vertices for the two quads. The plain object needs no text,
  // since the toolkit outline does not read a font size.
  mine->shadowPosList = {{0, 0}};
  mine->set_effectDistance({2, -3});
  auto plain = SceneObject::Create("Plain", true);
  auto outline = plain->AddComponent<engine::ui::Outline>();
  outline->set_effectDistance({2, -3});

  VertexHelper a = Quads({{0, 0}, {20, 0}}), b = Quads({{0, 0}, {20, 0}});
  mine->ModifyMesh(a);
  outline->ModifyMesh(b);
  EXPECT_EQ(a.currentVertCount(), 5 * 12);
  EXPECT_EQ(Stream(a), Stream(b));
}

// With the default entries (0, 0) and (0, -6), the first gives four passes and the second five,
// since it also draws a moved copy. Nine passes and the text make ten blocks. The block order is
// the drawing order, so a change in it would alter what covers what.
TEST_F(MeshEffectsTest, OutLineDefaultLayersFromTheBottomUpAtFontSize50) {
  auto o = MakeText(50);
  auto effect = o->AddComponent<OutLineOvix>();
  effect->set_effectColor({1, 0, 0, 1});
  effect->set_effectDistance({1, -1});
  VertexHelper vh = Quads({{0, 0}});
  const auto text = Stream(vh);
  effect->ModifyMesh(vh);
  const auto out = Stream(vh);
  const size_t n = text.size();
  ASSERT_EQ(out.size(), 10 * n);
  const Color32 red{255, 0, 0, 255};
  // Block k: its offset from the text, red except the last.
  const Vector2 offsets[10] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}, {0, -6}, {1, -7}, {1, -5}, {-1, -7}, {-1, -5}, {0, 0}};
  for (size_t k = 0; k < 10; ++k)
    for (size_t i = 0; i < n; ++i) {
      const auto& v = out[k * n + i];
      SCOPED_TRACE("block " + std::to_string(k));
      EXPECT_FLOAT_EQ(v.position.x, text[i].position.x + offsets[k].x);
      EXPECT_FLOAT_EQ(v.position.y, text[i].position.y + offsets[k].y);
      EXPECT_EQ(v.color, k == 9 ? text[i].color : red);
    }
}

TEST_F(MeshEffectsTest, ShadowPassAlphaAndColourRounding) {
  struct Case {
    float channel;
    bool useGraphicAlpha;
    uint8_t vertexAlpha;
    uint8_t r, a;
  } cases[] = {
      {0.5f, false, 100, 128, 128},   // 127.5 rounds to the even 128
      {0.25f, false, 100, 64, 64},    // 63.75
      {0.75f, false, 100, 191, 191},  // 191.25
      {0.5f, true, 100, 128, 50},     // 128 * 100 / 255 = 50.2, integer division
      {1.5f, true, 255, 255, 255},    // clamped first
  };
  for (const auto& c : cases) {
    auto o = MakeText();
    auto effect = o->AddComponent<OutLineOvix>();
    // One zero entry keeps it to four passes. Vertex 0 lies in the block that the first pass
    // coloured and later passes leave alone, so it shows the rounding of a single pass.
    effect->shadowPosList = {{0, 0}};
    effect->set_effectColor({c.channel, 0, 0, c.channel});
    effect->set_useGraphicAlpha(c.useGraphicAlpha);
    VertexHelper vh = Quads({{0, 0}}, c.vertexAlpha);
    effect->ModifyMesh(vh);
    UIVertex v;
    vh.PopulateUIVertex(v, 0);
    EXPECT_EQ(v.color.r, c.r) << c.channel;
    EXPECT_EQ(v.color.a, c.a) << c.channel << " " << c.useGraphicAlpha;
    // Destroys the canvas together with the label, so cases do not pile up in the scene.
    engine::Destroy(o->transform()->parent()->gameObject());
  }
}

// A pass doubles the list: four passes for the first entry give 16 copies, two more for the second
// give 64, and one for the third gives 128. The fourth case shows that a further entry adds
// nothing.
TEST_F(MeshEffectsTest, TextColor3CopiesPerPassAndOrdersCopiesByTheirLastPass) {
  struct Case {
    std::vector<Vector2> list;
    size_t copies;
  } cases[] = {{{{0, 0}}, 16}, {{{0, 0}, {0, -6}}, 64}, {{{0, 0}, {0, -6}, {0, -6}}, 128}, {{{0, 0}, {0, -6}, {0, -6}, {3, 3}}, 128}};
  for (const auto& c : cases) {
    auto o = MakeText(50);
    auto effect = o->AddComponent<TextColor3Ovix>();
    effect->shadowPosList = c.list;
    VertexHelper vh = Quads({{0, 0}});
    effect->ModifyMesh(vh);
    EXPECT_EQ(static_cast<size_t>(vh.currentVertCount()), 6 * c.copies);
    engine::Destroy(o->transform()->parent()->gameObject());
  }

  auto o = MakeText(50);
  auto effect = o->AddComponent<TextColor3Ovix>();
  effect->set_effectDistance({1, -1});
  // With graphic alpha on, a pass multiplies in the alpha left by the pass before it. Off, a copy
  // simply has the alpha of the last colour it was given, which the expected values below rely on.
  effect->set_useGraphicAlpha(false);
  VertexHelper vh = Quads({{0, 0}});
  effect->ModifyMesh(vh);
  const auto out = Stream(vh);
  // The number of a copy tells which passes moved it: pass p moved copy k when bit p - 1 of k is
  // 0. Copy 127 has seven bits set and was never moved. 63 lacks bit 6, so only pass 7 moved it;
  // 95 lacks bit 5, for pass 6; 126 lacks bit 0, for pass 1.
  ASSERT_EQ(out.size(), 128u * 6);
  // The untouched copy comes last: the gradient text, (163, 225, 103) at the bottom, (242, 252, 227) at the top.
  const UIVertex& topLeft = out[127 * 6 + 0];
  const UIVertex& bottomRight = out[127 * 6 + 2];
  EXPECT_EQ(topLeft.position, (Vector3{0, 10, 0}));
  EXPECT_EQ(topLeft.color, (Color32{242, 252, 227, 255}));
  EXPECT_EQ(bottomRight.color, (Color32{163, 225, 103, 255}));
  // The first copy went through all seven passes: moved by (0.5, -0.5) + 2 * (0, -6), in colorList 2.
  EXPECT_FLOAT_EQ(out[0].position.x, 0.5f);
  // The four outline offsets cancel out, as (1, -1), (1, 1), (-1, -1) and (-1, 1) add up to zero.
  // What is left comes from the two listed copies and the middle outline.
  EXPECT_FLOAT_EQ(out[0].position.y, 10 - 0.5f - 12);
  EXPECT_EQ(out[0].color, (Color32{111, 111, 111, 255}));
  // Copy 63 went only through the last pass, copy 95 only through the middle outline, copy 126
  // only through the first outline pass (the effect colour, at (1, -1)).
  EXPECT_FLOAT_EQ(out[63 * 6].position.y, 10 - 6.0f);
  EXPECT_EQ(out[63 * 6].color, (Color32{111, 111, 111, 255}));
  EXPECT_FLOAT_EQ(out[95 * 6].position.x, 0.5f);
  EXPECT_EQ(out[95 * 6].color, (Color32{0, 0, 0, 255}));
  EXPECT_FLOAT_EQ(out[126 * 6].position.y, 10 - 1.0f);
  EXPECT_EQ(out[126 * 6].color, (Color32{0, 0, 0, 128}));
}

TEST_F(MeshEffectsTest, TextColor3WithAShortColourListSkipsThosePassesWithAnError) {
  engine::ScopedLogCapture log;
  auto o = MakeText(50);
  auto effect = o->AddComponent<TextColor3Ovix>();
  // Entries 1 and 2 are missing, so two of the seven passes drop out and the other five give 2^5 =
  // 32 copies. The middle outline still runs because its colour does not come from the list.
  effect->colorList = {{255, 255, 255, 255}};
  VertexHelper vh = Quads({{0, 0}});
  effect->ModifyMesh(vh);
  EXPECT_EQ(vh.currentVertCount(), 6 * 32);  // passes 5 and 7 skipped
  EXPECT_TRUE((*log).Contains(engine::LogLevel::Error, "colorList has no entry 1"));
  EXPECT_TRUE((*log).Contains(engine::LogLevel::Error, "colorList has no entry 2"));
}

TEST_F(MeshEffectsTest, TextColorRunsFromBottomToTopAndTruncates) {
  auto o = MakeText();
  auto effect = o->AddComponent<TextColorOvix>();
  effect->bottomColor = {0, 0, 0, 255};
  effect->topColor = {255, 100, 10, 255};
  VertexHelper vh = Quads({{0, 0}, {0, 30}});  // y from 0 to 40
  effect->ModifyMesh(vh);
  EXPECT_EQ(vh.currentVertCount(), 8);  // by index: still quads
  UIVertex v;
  vh.PopulateUIVertex(v, 3);  // (0, 0): bottom
  EXPECT_EQ(v.color, (Color32{0, 0, 0, 255}));
  vh.PopulateUIVertex(v, 0);  // (0, 10): t = 0.25
  // 255 * 0.25 = 63.75 and 10 * 0.25 = 2.5 both lose their fraction; rounding to nearest would
  // make the first 64.
  EXPECT_EQ(v.color, (Color32{63, 25, 2, 255}));
  vh.PopulateUIVertex(v, 4);  // (0, 40): top
  EXPECT_EQ(v.color, (Color32{255, 100, 10, 255}));

  // One height: the bottom colour.
  VertexHelper flat;
  UIVertex q[4];
  // With no height to divide by, the gradient takes t = 0 for these vertices.
  for (auto& x : q) x.position = {1, 5, 0};
  flat.AddUIVertexQuad(q);
  effect->ModifyMesh(flat);
  flat.PopulateUIVertex(v, 2);
  EXPECT_EQ(v.color, (Color32{0, 0, 0, 255}));
}

// At angle 0 the gradient starts at the right edge, x = 50, and runs left over a length of 100.
// The point (25, -40) is 25 away, so t = 0.25 and white falls to 255 - 63.75, cut to 191. At 180
// the colours are swapped instead, and the same distance gives 63. The point at x = -50 has d = 1,
// which wraps to 0 and is white again. An offset of -0.25 acts like 0.25.
TEST_F(MeshEffectsTest, GradientAngleTable) {
  struct Case {
    float angle, offset;
    Vector2 point;
    uint8_t grey;  // start white, end black
  } cases[] = {
      {0, 0, {50, 0}, 255},  {0, 0, {-50, 10}, 255}, {0, 0, {0, 0}, 127},   {0, 0, {25, -40}, 191},
      {0, 0.25f, {50, 0}, 191}, {0, 0.25f, {0, 0}, 63}, {0, -0.25f, {0, 0}, 63},
      {45, 0, {25, 25}, 191}, {45, 0, {25, -25}, 127}, {45, 0.25f, {25, 25}, 127},
      {90, 0, {10, 25}, 191}, {90, 0, {0, -25}, 63}, {90, 0.25f, {0, 0}, 63},
      {180, 0, {25, 0}, 63}, {180, 0.25f, {0, 0}, 191},
      {270, 0, {0, 25}, 63}, {270, 0.25f, {0, 25}, 127},
  };
  for (const auto& c : cases) {
    auto o = SceneObject::Create("G", true);
    auto effect = o->AddComponent<GradientAngle>();
    effect->angle = c.angle;
    effect->offset = c.offset;
    // The two quads reach from -50 to 50 on both axes, which puts the centre at the origin and
    // keeps the expected distances simple.
    VertexHelper vh = Quads({{-50, -50}, {40, 40}});
    UIVertex probe[4];
    for (auto& p : probe) p.position = {c.point.x, c.point.y, 0};
    vh.AddUIVertexQuad(probe);
    // The probe quad is degenerate; the square (-50..50) sets the bounds.
    effect->ModifyMesh(vh);
    const auto out = Stream(vh);
    ASSERT_EQ(out.size(), 18u);
    // The first two quads take up stream entries 0 to 11, so entry 12 is the first probe vertex.
    EXPECT_EQ(out[12].color, (Color32{c.grey, c.grey, c.grey, 255})) << c.angle << " " << c.offset << " (" << c.point.x << ", " << c.point.y << ")";
    engine::Destroy(o);
  }
  // No extent at all: d is the offset alone.
  auto o = SceneObject::Create("G", true);
  auto effect = o->AddComponent<GradientAngle>();
  // The gradient length is 0 here, and the guard against dividing by it leaves 0 + 0.25, so white
  // drops to 191.
  effect->offset = 0.25f;
  VertexHelper vh;
  UIVertex q[4];
  for (auto& x : q) x.position = {3, 3, 0};
  vh.AddUIVertexQuad(q);
  effect->ModifyMesh(vh);
  EXPECT_EQ(Stream(vh)[0].color, (Color32{191, 191, 191, 255}));
}

TEST_F(MeshEffectsTest, UIFlipMirrorsAndFlattens) {
  auto o = MakeText();
  auto flip = o->AddComponent<UIFlip>();
  VertexHelper vh;
  vh.AddVert({3, 4, 2}, {255, 255, 255, 255}, {});
  flip->set_horizontal(true);
  flip->set_vertical(true);
  flip->ModifyMesh(vh);
  UIVertex v;
  vh.PopulateUIVertex(v, 0);
  EXPECT_EQ(v.position, (Vector3{-3, -4, 0}));
  flip->set_vertical(false);
  // Runs on the mesh that is already mirrored: x goes from -3 back to 3, while y stays at -4
  // because the vertical flip is now off.
  flip->ModifyMesh(vh);
  vh.PopulateUIVertex(v, 0);
  EXPECT_EQ(v.position, (Vector3{3, -4, 0}));
}

TEST_F(MeshEffectsTest, EffectsRunInComponentOrderAtTheRebuildAndSkipWhileInactive) {
  auto o = MakeText(20, "ab");
  auto text = o->GetComponent<Text>();
  auto flip = o->AddComponent<UIFlip>();
  flip->set_vertical(true);
  auto grad = o->AddComponent<TextColorOvix>();
  grad->bottomColor = {0, 0, 0, 255};
  grad->topColor = {255, 255, 255, 255};
  // The gradient colours are plain fields, so writing them does not mark the mesh. This call does,
  // and the forced update then rebuilds it at once.
  text->SetVerticesDirty();
  engine::ui::Canvas::ForceUpdateCanvases();
  // Flipped first, coloured after: the highest vertex is white.
  auto highest = [&] {
    const auto& vs = text->mesh().vertices;
    const UIVertex* best = &vs.at(0);
    for (const auto& v : vs)
      if (v.position.y > best->position.y) best = &v;
    return *best;
  };
  EXPECT_EQ(highest().color, (Color32{255, 255, 255, 255}));

  // The flip switched off: the gradient alone.
  const auto flipped = text->mesh().vertices;
  flip->set_enabled(false);
  text->SetVerticesDirty();
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(highest().color, (Color32{255, 255, 255, 255}));
  // The highest vertex is white with or without the flip, so the colour check alone could not tell
  // that the flip was skipped. The changed height does.
  EXPECT_NE(text->mesh().vertices[0].position.y, flipped[0].position.y);

  // Gradient first, flip after: the highest vertex (the old bottom) is black.
  auto o2 = MakeRect(canvas_, "Label2", {0, 0}, {1000, 200});
  auto text2 = o2->AddComponent<Text>();
  text2->set_fontSize(20);
  text2->set_text("ab");
  auto grad2 = o2->AddComponent<TextColorOvix>();
  // Same colours as before with the two components added in the opposite order. The bottom
  // vertices are painted black first and then mirrored to the top.
  grad2->bottomColor = {0, 0, 0, 255};
  grad2->topColor = {255, 255, 255, 255};
  o2->AddComponent<UIFlip>()->set_vertical(true);
  text2->SetVerticesDirty();
  engine::ui::Canvas::ForceUpdateCanvases();
  const UIVertex* best = &text2->mesh().vertices.at(0);
  for (const auto& v : text2->mesh().vertices)
    if (v.position.y > best->position.y) best = &v;
  EXPECT_EQ(best->color, (Color32{0, 0, 0, 255}));
}

// A letter is one quad, so the effect makes 6 * 128 = 768 vertices of it. 84 letters give 64512,
// which is accepted, and 85 give 65280, which is refused with an error while the previous mesh
// stays.
TEST_F(MeshEffectsTest, AMeshAboveTheVertexLimitIsRefusedAndTheLastOneStays) {
  engine::ScopedLogCapture log;
  auto o = MakeText(14, std::string(84, 'a'));
  auto text = o->GetComponent<Text>();
  o->AddComponent<TextColor3Ovix>();
  engine::ui::Canvas::ForceUpdateCanvases();
  ASSERT_EQ(text->mesh().vertices.size(), 84u * 768);
  text->set_text(std::string(85, 'a'));
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(text->mesh().vertices.size(), 84u * 768);
  EXPECT_TRUE((*log).Contains(engine::LogLevel::Error, "Mesh of Label has 65280 vertices"));
  // A shorter text must be built again afterwards: a refusal may not leave the widget stuck on its
  // old mesh.
  text->set_text(std::string(10, 'a'));
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(text->mesh().vertices.size(), 10u * 768);
}

TEST_F(MeshEffectsTest, GrayColorSharesItsMaterialAndRestoresTheDefault) {
  auto canvas = MakeCanvas();
  auto o = MakeRect(canvas, "Icon", {0, 0}, {10, 10});
  auto image = o->AddComponent<engine::ui::Image>();
  auto other = std::make_shared<engine::ui::Material>("Other");
  auto hue = std::make_shared<engine::ui::Material>("Hue");
  // A material of its own is set first, so the last check can tell a return to the default from a
  // return to this one.
  image->set_material(Ref<engine::ui::Material>(other));
  image->set_color({0.5f, 0.25f, 1, 1});
  auto gray = o->AddComponent<GrayColor>();
  // Switched off while the material is assigned, because OnEnable is where it is read and tinted.
  gray->set_enabled(false);
  gray->hueMaterial = Ref<engine::ui::Material>(hue);
  gray->set_enabled(true);
  EXPECT_EQ(image->material().Get(), hue);
  EXPECT_EQ(hue->GetColor("_Color"), (engine::Color{0.5f, 0.25f, 1, 1}));
  gray->set_enabled(false);
  EXPECT_EQ(image->material().Get(), engine::ui::Graphic::defaultMaterial().Get());
}

TEST_F(MeshEffectsTest, TiledImageRepeatsPerTexturePieceOnASizeChange) {
  auto canvas = MakeCanvas();
  canvas->GetComponent<engine::ui::Canvas>()->set_scaleFactor(2);
  auto o = MakeRect(canvas, "Tiles", {0, 0}, {100, 100});
  auto tiled = o->AddComponent<TiledImage>();
  auto tex = std::make_shared<engine::Texture2D>(64, 32, std::vector<uint8_t>(64 * 32 * 4));
  // Set before the resize, because the repeat is worked out in the handler for size changes. Both
  // sides then come to 4: 128 / 64 * 2 and 64 / 32 * 2.
  tiled->set_texture(Ref<engine::Texture2D>(tex));
  engine::ui::Canvas::ForceUpdateCanvases();
  o->transform().As<engine::RectTransform>()->SetSizeDelta({128, 64});
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(tiled->uvRect(), (engine::Rect{0, 0, 4, 4}));

  // No texture, or a side of 0: left alone.
  auto bad = std::make_shared<engine::Texture2D>(0, 32, std::vector<uint8_t>());
  tiled->set_texture(Ref<engine::Texture2D>(bad));
  // The size has to change again for the handler to run. The uvRect keeping its value of 4 then
  // shows that the handler returned early, and not that it was never called.
  o->transform().As<engine::RectTransform>()->SetSizeDelta({256, 64});
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(tiled->uvRect(), (engine::Rect{0, 0, 4, 4}));
  tiled->set_texture(nullptr);
  o->transform().As<engine::RectTransform>()->SetSizeDelta({64, 64});
  engine::ui::Canvas::ForceUpdateCanvases();
  EXPECT_EQ(tiled->uvRect(), (engine::Rect{0, 0, 4, 4}));
}

// Colour bytes in templates are whole numbers 0 to 255: nothing wraps into range or is cut down.
TEST_F(MeshEffectsTest, TemplateColourBytesTakeOnlyWholeBytes) {
  struct Case {
    const char* color;
    bool ok;
    Color32 expected;
  };
  // Three numbers leave alpha at 255, and 128.0 passes because it has no fraction. The two values
  // near 2^32 would both become 200 if cut to 32 bits, so they show that the range is checked on
  // the full number. `expected` is not read for refused cases.
  const Case cases[] = {
      {"[255, 100, 10]", true, {255, 100, 10, 255}},
      {"[0, 128.0, 7, 9]", true, {0, 128, 7, 9}},
      {"[4294967496, 0, 0]", false, {}},  // 2^32 + 200
      {"[-4294967096, 0, 0]", false, {}},
      {"[1e300, 0, 0]", false, {}},
      {"[2.5, 0, 0]", false, {}},
      {"[true, 0, 0]", false, {}},
      {"[256, 0, 0]", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    auto templ = engine::Template::Parse(
        "Colours", nlohmann::json::parse(std::string(R"({"components": [{"type": "Ovix.UI.TextColorOvix", "props": {"topColor": )") +
                                         c.color + "}}]}"));
    if (!c.ok) {
      // Parsing the template succeeds even with a bad colour; the error is raised when the
      // component is created from it.
      EXPECT_THROW(templ->Instantiate(), engine::TemplateError);
      continue;
    }
    auto copy = templ->Instantiate();
    EXPECT_EQ(copy->GetComponent<TextColorOvix>()->topColor, c.expected);
  }
}

}  // namespace
}  // namespace Ovix::UI
