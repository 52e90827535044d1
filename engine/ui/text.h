#pragma once
// Text labels and the deterministic glyph-quad generator.
//
// Layout rules: every UTF-16 unit of the shown text makes one quad (corners top left, top right,
// bottom right, bottom left, relative to the rectangle's pivot) except U+0020, '\n' and rich-text
// tags (<color=...>, <size=...>, <b>, <i> and their ends), which make none. A code point advances
// half the font size per UTF-16 unit, or the whole size when it is East Asian wide; lines are
// font size x line spacing apart. Wrapping breaks at the last space that fits (inside a word
// only when no space does); vertical truncation drops the lines that do not fit whole.
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/graphic.h"

namespace engine::ui {

enum class TextAnchor {
  UpperLeft = 0, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct TextGenerationSettings {
  int fontSize = 14;
  float lineSpacing = 1;
  bool richText = true;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  Vector2 generationExtents;
  Vector2 pivot{0.5f, 0.5f};
  Color color = Color::white();
  FontStyle fontStyle = FontStyle::Normal;
  float scaleFactor = 1;
};

struct UILineInfo {
  int startCharIdx = 0;  // index of the line's first UTF-16 unit in the shown text
  float height = 0;
  float topY = 0;
  float width = 0;
};

class TextGenerator {
 public:
  // Lays the text out; the quads (4 vertices each) are then in verts().
  bool Populate(std::string_view text, const TextGenerationSettings& settings);
  // Made from the laid-out glyphs when first asked for after a layout.
  const std::vector<UIVertex>& verts() const;
  int vertexCount() const { return static_cast<int>(glyphs_.size() * 4); }
  const std::vector<UILineInfo>& lines() const { return lines_; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  // Quads made (visible UTF-16 units kept after truncation).
  int characterCountVisible() const { return static_cast<int>(glyphs_.size()); }
  // Adds the quads of verts() to `vh`, without making verts().
  void AddQuadsTo(VertexHelper& vh) const;

  // Width of the widest line without wrapping; height of the lines wrapped at the extents.
  float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
  float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);
  void Invalidate() {
    glyphs_.clear();
    verts_.clear();
    verts_made_ = true;
    lines_.clear();
  }

  // True for code points drawn at the full font size (East Asian wide and full-width).
  static bool IsWide(char32_t cp);

  struct Unit {
    char16_t unit;
    float advance;
    float size;
    Color32 color;
    int index;  // position among the shown text's UTF-16 units
  };

 private:
  void Parse(std::string_view text, const TextGenerationSettings& s);
  void Lines(const TextGenerationSettings& s, bool wrap);

  std::vector<Unit> units_;
  std::vector<std::pair<size_t, size_t>> spans_;  // [begin, end) of units_ per line
  std::vector<Color32> color_stack_;
  std::vector<float> size_stack_;
  // A visible unit's quad: top-left corner, width, height, colour.
  struct Glyph {
    float x, y, advance, size;
    Color32 color;
  };
  static void MakeQuad(const Glyph& g, UIVertex (&quad)[4]);

  std::vector<Glyph> glyphs_;
  mutable std::vector<UIVertex> verts_;
  mutable bool verts_made_ = true;
  std::vector<UILineInfo> lines_;
};

class Text : public MaskableGraphic, public ILayoutElement {
 public:
  Text();

  virtual const std::string& text() const { return text_; }
  virtual void set_text(std::string value);
  int fontSize() const { return font_size_; }
  void set_fontSize(int v);
  float lineSpacing() const { return line_spacing_; }
  void set_lineSpacing(float v);
  bool supportRichText() const { return rich_text_; }
  void set_supportRichText(bool v);
  TextAnchor alignment() const { return alignment_; }
  void set_alignment(TextAnchor a);
  HorizontalWrapMode horizontalOverflow() const { return horizontal_; }
  void set_horizontalOverflow(HorizontalWrapMode m);
  VerticalWrapMode verticalOverflow() const { return vertical_; }
  void set_verticalOverflow(VerticalWrapMode m);
  FontStyle fontStyle() const { return font_style_; }
  void set_fontStyle(FontStyle f);
  float pixelsPerUnit() const;

  TextGenerationSettings GetGenerationSettings(Vector2 extents) const;
  TextGenerator& cachedTextGenerator() { return generator_; }
  TextGenerator& cachedTextGeneratorForLayout() { return layout_generator_; }
  float minWidth() override { return 0; }
  float preferredWidth() override;
  float minHeight() override { return 0; }
  float preferredHeight() override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
  std::string text_;

 private:
  int font_size_ = 14;
  float line_spacing_ = 1;
  bool rich_text_ = true;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontal_ = HorizontalWrapMode::Wrap;
  VerticalWrapMode vertical_ = VerticalWrapMode::Truncate;
  FontStyle font_style_ = FontStyle::Normal;
  TextGenerator generator_;
  TextGenerator layout_generator_;
};

}  // namespace engine::ui
