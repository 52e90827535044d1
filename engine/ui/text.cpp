/*
 * Turns UTF-8 text into coloured glyph quads and wraps that generator in a label component. Parse
 * fills units_ with UTF-16 units that carry their own advance, size and colour, and Lines then
 * cuts units_ into the line ranges in spans_. Populate places those ranges in the rectangle as
 * glyphs_ and lines_, from which vertices are made on demand. The preferred-size queries run the
 * same two steps but stop before placing glyphs. Text keeps one generator for its mesh and another
 * for layout queries, so measuring does not disturb what is drawn.
 */
#include "engine/ui/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine::ui {

namespace {

// Decodes one code point at `i` (invalid bytes give U+FFFD, one byte each).
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The caller must pass i < s.size(), since the first byte is read unchecked. Each path moves i
  // forward by at least one, which is what lets the loop in Parse end.
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  if (b < 0x80) {
    ++i;
    return b;
  }
  // n is the number of continuation bytes that should follow; a stray continuation byte or a lead
  // of 0xF8 and above gives -1.
  int n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (n < 0) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits. For E4 B8 AD, n is 2 and the mask 0x0F leaves 4; the loop
  // then makes 0x138 and finally 0x4E2D.
  char32_t cp = b & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    if (!cont(i + static_cast<size_t>(k))) {
      // Steps over the lead byte alone, so the byte that broke the sequence is decoded in its own
      // right: E4 followed by 'a' gives U+FFFD and then 'a'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  }
  // Smallest code point allowed for each sequence length. It rejects overlong forms such as C0 80,
  // while the other tests reject surrogates and values above U+10FFFF.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(n) + 1;
  return cp;
}

// A tail shorter than the tag simply compares unequal. The position must not exceed s.size(), or
// substr throws.
bool StartsWith(std::string_view s, size_t at, std::string_view what) { return s.substr(at, what.size()) == what; }

// A tag's value up to '>' (no line break); npos when there is none.
size_t TagEnd(std::string_view s, size_t from) {
  for (size_t k = from; k < s.size(); ++k) {
    if (s[k] == '>') return k;
    if (s[k] == '\n' || s[k] == '<') return std::string_view::npos;
  }
  return std::string_view::npos;
}

// Strips one pair of equal quotes; a lone quote or a mismatched pair is left as it is.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

bool TextGenerator::IsWide(char32_t cp) {
  int w = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_EAST_ASIAN_WIDTH);
  return w == U_EA_WIDE || w == U_EA_FULLWIDTH;
}

void TextGenerator::Parse(std::string_view text, const TextGenerationSettings& s) {
  // Emptying the stacks as well keeps a tag left open in one text from affecting the next one
  // parsed.
  units_.clear();
  color_stack_.clear();
  size_stack_.clear();
  Color32 color = Color32::FromColor(s.color);
  float size = static_cast<float>(s.fontSize);
  // Counts tag characters too, so a unit's index can be larger than its position in units_: in
  // "<b>x" the x is units_[0] with index 3.
  int index = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (s.richText && text[i] == '<') {
      size_t consumed = 0;
      // Bold and italic tags are only swallowed: they change neither advance nor colour, and their
      // ends need no matching start.
      if (StartsWith(text, i, "<b>") || StartsWith(text, i, "<i>")) {
        consumed = 3;
      } else if (StartsWith(text, i, "</b>") || StartsWith(text, i, "</i>")) {
        consumed = 4;
      } else if (StartsWith(text, i, "</color>")) {
        consumed = 8;
        // An end tag with no open start is still swallowed and leaves the colour as it was.
        if (!color_stack_.empty()) {
          color = color_stack_.back();
          color_stack_.pop_back();
        }
      } else if (StartsWith(text, i, "</size>")) {
        consumed = 7;
        if (!size_stack_.empty()) {
          size = size_stack_.back();
          size_stack_.pop_back();
        }
      } else if (StartsWith(text, i, "<color=")) {
        size_t end = TagEnd(text, i + 7);
        Color c;
        // When the value does not parse, consumed stays 0 and the '<' falls through to be drawn as
        // text, with the rest of the tag after it.
        if (end != std::string_view::npos && ColorUtility::TryParseHtmlString(Unquote(text.substr(i + 7, end - i - 7)), c)) {
          color_stack_.push_back(color);
          color = Color32::FromColor(c);
          consumed = end - i + 1;
        }
      } else if (StartsWith(text, i, "<size=")) {
        size_t end = TagEnd(text, i + 6);
        if (end != std::string_view::npos && end > i + 6) {
          std::string_view v = text.substr(i + 6, end - i - 6);
          // Six digits at most keep atoi within int range. Signs, quotes, units and longer numbers
          // turn the whole tag into plain text.
          bool digits = std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) && v.size() <= 6;
          if (digits) {
            size_stack_.push_back(size);
            size = static_cast<float>(std::atoi(std::string(v).c_str()));
            consumed = end - i + 1;
          }
        }
      }
      if (consumed > 0) {
        index += static_cast<int>(consumed);  // tags are ASCII: one unit per byte
        i += consumed;
        continue;
      }
    }
    char32_t cp = DecodeUtf8(text, i);
    if (cp >= 0x10000) {
      float adv = size / 2;  // a pair spans the whole size, half on each unit
      // Splits the code point into a surrogate pair. U+1F600 gives v = 0xF600, so the units are
      // 0xD83D and 0xDE00.
      char32_t v = cp - 0x10000;
      units_.push_back({static_cast<char16_t>(0xD800 + (v >> 10)), adv, size, color, index++});
      units_.push_back({static_cast<char16_t>(0xDC00 + (v & 0x3FF)), adv, size, color, index++});
    } else {
      float adv = IsWide(cp) ? size : size / 2;
      units_.push_back({static_cast<char16_t>(cp), adv, size, color, index++});
    }
  }
}

// Greedy line breaking over units_, so Parse must have run first. Without wrap, only '\n' ends a
// line.
void TextGenerator::Lines(const TextGenerationSettings& s, bool wrap) {
  spans_.clear();
  // The small margin keeps a line that fits exactly from being broken by float rounding.
  const float limit = s.generationExtents.x + 1e-4f;
  size_t start = 0;
  float width = 0;
  size_t last_space = SIZE_MAX;
  for (size_t i = 0; i < units_.size(); ++i) {
    const Unit& u = units_[i];
    if (u.unit == u'\n') {
      spans_.emplace_back(start, i);
      start = i + 1;
      width = 0;
      last_space = SIZE_MAX;
      continue;
    }
    bool low_surrogate = u.unit >= 0xDC00 && u.unit <= 0xDFFF;
    // Spaces do not force a break and may hang past the limit. Skipping low surrogates keeps both
    // halves of a pair on one line.
    if (wrap && u.unit != u' ' && !low_surrogate) {
      // This is a loop because the word carried over after a space break may itself be too wide.
      // The i > start test leaves at least one unit on a line, so a unit wider than the limit
      // cannot loop forever.
      while (i > start && width + u.advance > limit) {
        if (last_space != SIZE_MAX && last_space >= start) {
          spans_.emplace_back(start, last_space);
          // The space broken at belongs to neither line. The units after it move down, so their
          // width is summed again.
          start = last_space + 1;
          last_space = SIZE_MAX;
          width = 0;
          for (size_t k = start; k < i; ++k) width += units_[k].advance;
        } else {
          spans_.emplace_back(start, i);
          start = i;
          width = 0;
        }
      }
    }
    if (u.unit == u' ') last_space = i;
    width += u.advance;
  }
  // Runs for empty input too, so there is at least one span, and text ending in '\n' gets an empty
  // last line.
  spans_.emplace_back(start, units_.size());
}

void TextGenerator::MakeQuad(const Glyph& g, UIVertex (&quad)[4]) {
  // Sets position, colour and uv0 only, which lets callers reuse one array for glyph after glyph.
  // Y grows upwards, so the bottom edge is y - size.
  for (UIVertex& v : quad) v.color = g.color;
  quad[0].position = {g.x, g.y, 0};
  quad[0].uv0 = {0, 1, 0, 0};
  quad[1].position = {g.x + g.advance, g.y, 0};
  quad[1].uv0 = {1, 1, 0, 0};
  quad[2].position = {g.x + g.advance, g.y - g.size, 0};
  quad[2].uv0 = {1, 0, 0, 0};
  quad[3].position = {g.x, g.y - g.size, 0};
  quad[3].uv0 = {0, 0, 0, 0};
}

const std::vector<UIVertex>& TextGenerator::verts() const {
  // Builds into mutable members on the first call after Populate; later calls return the same
  // vector.
  if (!verts_made_) {
    verts_.clear();
    verts_.reserve(glyphs_.size() * 4);
    UIVertex quad[4];
    for (const Glyph& g : glyphs_) {
      MakeQuad(g, quad);
      verts_.insert(verts_.end(), quad, quad + 4);
    }
    verts_made_ = true;
  }
  return verts_;
}

void TextGenerator::AddQuadsTo(VertexHelper& vh) const {
  vh.ReserveQuads(glyphs_.size());
  UIVertex quad[4];
  for (const Glyph& g : glyphs_) {
    MakeQuad(g, quad);
    vh.AddUIVertexQuad(quad);
  }
}

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& s) {
  glyphs_.clear();
  verts_.clear();
  verts_made_ = false;
  lines_.clear();
  Parse(text, s);
  Lines(s, s.horizontalOverflow == HorizontalWrapMode::Wrap);
  // Comes from the base font size, so a <size> tag enlarges its glyphs without moving the lines
  // apart.
  const float line_height = static_cast<float>(s.fontSize) * s.lineSpacing;
  size_t count = spans_.size();
  if (s.verticalOverflow == VerticalWrapMode::Truncate && line_height > 0) {
    double fit = std::floor(static_cast<double>(s.generationExtents.y) / line_height + 1e-4);
    size_t max_lines = fit <= 0 ? 0 : static_cast<size_t>(std::min(fit, 1e9));
    count = std::min(count, max_lines);
  }
  const float w = s.generationExtents.x, h = s.generationExtents.y;
  // Rectangle edges relative to the pivot: a centred pivot in 100 x 100 gives left -50 and top 50.
  const float left = -s.pivot.x * w, top = (1 - s.pivot.y) * h;
  // Uses the count after truncation, so alignment places only the lines that are kept.
  const float block = static_cast<float>(count) * line_height;
  // Relies on the TextAnchor order of three columns per row: MiddleRight is 5, giving row 1 and
  // column 2.
  int row = static_cast<int>(s.textAnchor) / 3, col = static_cast<int>(s.textAnchor) % 3;
  float y = row == 0 ? top : row == 1 ? top - (h - block) / 2 : top - h + block;
  for (size_t l = 0; l < count; ++l) {
    auto [b, e] = spans_[l];
    float lw = 0;
    for (size_t k = b; k < e; ++k) lw += units_[k].advance;
    float x = col == 0 ? left : col == 1 ? left + (w - lw) / 2 : left + w - lw;
    UILineInfo info;
    // An empty last line has no unit of its own, so its start is one past the last unit: "a\nb\n"
    // gives 4 for its third line.
    info.startCharIdx = b < units_.size() ? units_[b].index : (units_.empty() ? 0 : units_.back().index + 1);
    info.height = line_height;
    info.topY = y;
    info.width = lw;
    lines_.push_back(info);
    for (size_t k = b; k < e; ++k) {
      const Unit& u = units_[k];
      if (u.unit != u' ') glyphs_.push_back({x, y, u.advance, u.size, u.color});
      x += u.advance;
    }
    y -= line_height;
  }
  return true;
}

// Overwrites units_ and spans_ but leaves glyphs_ and lines_, so an earlier Populate result stays
// readable.
float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& s) {
  Parse(text, s);
  Lines(s, false);
  float best = 0;
  for (auto [b, e] : spans_) {
    float lw = 0;
    for (size_t k = b; k < e; ++k) lw += units_[k].advance;
    best = std::max(best, lw);
  }
  return best;
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& s) {
  // Vertical truncation is ignored here, and empty text still measures one line high.
  Parse(text, s);
  Lines(s, s.horizontalOverflow == HorizontalWrapMode::Wrap);
  return static_cast<float>(spans_.size()) * static_cast<float>(s.fontSize) * s.lineSpacing;
}

// ---- Text ----

Text::Text() { color_ = {50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1}; }

void Text::set_text(std::string value) {
  if (value == text_) return;
  text_ = std::move(value);
  SetVerticesDirty();
  SetLayoutDirty();
}

void Text::set_fontSize(int v) {
  if (v == font_size_) return;
  font_size_ = v;
  SetAllDirty();
}

void Text::set_lineSpacing(float v) {
  if (v == line_spacing_) return;
  line_spacing_ = v;
  SetAllDirty();
}

void Text::set_supportRichText(bool v) {
  if (v == rich_text_) return;
  rich_text_ = v;
  SetAllDirty();
}

void Text::set_alignment(TextAnchor a) {
  if (a == alignment_) return;
  alignment_ = a;
  // Alignment only moves lines inside the rectangle and the preferred sizes do not read it, so
  // layout is not marked dirty.
  SetVerticesDirty();
}

void Text::set_horizontalOverflow(HorizontalWrapMode m) {
  if (m == horizontal_) return;
  horizontal_ = m;
  SetAllDirty();
}

void Text::set_verticalOverflow(VerticalWrapMode m) {
  if (m == vertical_) return;
  vertical_ = m;
  SetAllDirty();
}

void Text::set_fontStyle(FontStyle f) {
  if (f == font_style_) return;
  font_style_ = f;
  SetAllDirty();
}

float Text::pixelsPerUnit() const {
  auto c = canvas().Get();
  return c ? c->scaleFactor() : 1.0f;
}

TextGenerationSettings Text::GetGenerationSettings(Vector2 extents) const {
  TextGenerationSettings s;
  s.fontSize = font_size_;
  s.lineSpacing = line_spacing_;
  s.richText = rich_text_;
  s.textAnchor = alignment_;
  s.horizontalOverflow = horizontal_;
  s.verticalOverflow = vertical_;
  s.generationExtents = extents;
  if (auto* rt = rectTransform()) s.pivot = rt->pivot();
  s.color = color_;
  s.fontStyle = font_style_;
  return s;
}

float Text::preferredWidth() {
  // Zero extents do no harm because the width is measured without wrapping.
  return layout_generator_.GetPreferredWidth(text(), GetGenerationSettings({0, 0}));
}

float Text::preferredHeight() {
  auto* rt = rectTransform();
  // Wraps at the rectangle's present width, so the result holds only for that width.
  Vector2 ext{rt ? rt->rect().width : 0, 0};
  return layout_generator_.GetPreferredHeight(text(), GetGenerationSettings(ext));
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  // Comes before the early return, so a label without a rectangle adds no quads to an emptied
  // helper.
  vh.Clear();
  auto* rt = rectTransform();
  if (!rt) return;
  generator_.Populate(text(), GetGenerationSettings(rt->rect().size()));
  generator_.AddQuadsTo(vh);
}

}  // namespace engine::ui
