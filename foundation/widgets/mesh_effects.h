#pragma once
// Mesh effects over the toolkit's vertex buffer: layered text outlines, vertical and angled
// colour gradients, mirroring, a grey material switch and a repeating raw image.
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace Ovix::UI {

using engine::Color;
using engine::Vector2;
using engine::ui::Color32;
using engine::ui::UIVertex;
using engine::ui::VertexHelper;

// A text outline drawn once per entry of `shadowPosList`: each entry (scaled by the font size)
// places a four-way outline, and a non-zero entry also a moved copy of the text beneath it.
class OutLineOvix : public engine::ui::Shadow {
 public:
  static constexpr int DOWNWIDTH = 6;
  std::vector<Vector2> shadowPosList{{0, 0}, {0, -6}};

  void ModifyMesh(VertexHelper& vh) override;

 private:
  engine::ui::Text* Target();
  engine::Ref<engine::ui::Text> text_;
};

// A vertical gradient text with up to three layered outlines; every pass copies the whole mesh.
class TextColor3Ovix : public engine::ui::Shadow {
 public:
  static constexpr int DOWNWIDTH = 6;
  Color topColor{242 / 255.0f, 252 / 255.0f, 227 / 255.0f, 1};
  Color bottomColor{163 / 255.0f, 225 / 255.0f, 103 / 255.0f, 1};
  std::vector<Vector2> shadowPosList{{0, 0}, {0, -6}, {0, -6}};
  std::vector<Color32> colorList{{255, 255, 255, 255}, {86, 115, 59, 255}, {111, 111, 111, 255}};
  Color32 middleoutline{0, 0, 0, 255};
  Vector2 middleoutlineoffset{0.5f, -0.5f};

  void ModifyMesh(VertexHelper& vh) override;

 private:
  engine::ui::Text* Target();
  engine::Ref<engine::ui::Text> text_;
};

// Recolours a mesh from `bottomColor` at its lowest vertex to `topColor` at its highest.
class TextColorOvix : public engine::ui::BaseMeshEffect {
 public:
  Color32 topColor;
  Color32 bottomColor;
  void ModifyMesh(VertexHelper& vh) override;
};

// A linear gradient at an angle, repeating with period one; `offset` shifts it.
class GradientAngle : public engine::ui::BaseMeshEffect {
 public:
  Color32 startColor{255, 255, 255, 255};
  Color32 endColor{0, 0, 0, 255};
  float angle = 0;   // degrees
  float offset = 0;

  void ModifyMesh(VertexHelper& vh) override;

 protected:
  // The foot of the perpendicular from `point` to the line through `linePoint` with slope k.
  static Vector2 GetProjectivePoint(Vector2 point, Vector2 linePoint, float k);
};

// Mirrors the mesh in the graphic's local space (about the rectangle's pivot).
class UIFlip : public engine::ui::BaseMeshEffect {
 public:
  bool horizontal() const { return m_Horizontal; }
  void set_horizontal(bool v);
  bool vertical() const { return m_Veritical; }
  void set_vertical(bool v);
  void ModifyMesh(VertexHelper& vh) override;

 private:
  bool m_Horizontal = false;
  bool m_Veritical = false;
};

// Puts `hueMaterial` (shared, tinted with the graphic's colour) on the graphic while enabled.
class GrayColor : public engine::Component {
 public:
  engine::Ref<engine::ui::Material> hueMaterial;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<engine::ui::Graphic> graphic_;
};

// A raw image whose texture repeats once per texture-sized piece of screen.
class TiledImage : public engine::ui::RawImage {
 protected:
  void OnRectTransformDimensionsChange() override;
};

}  // namespace Ovix::UI
