/*
 * Rewrites a widget's vertices after the toolkit has built them, adding shadow copies, gradients
 * or mirroring, and also switches a material and sets a texture repeat from the rectangle's size.
 * A ModifyMesh call either edits vertices by index, which keeps the triangles, or reads the mesh
 * as a triangle stream, changes it and refills the helper, which turns a four-vertex quad into six
 * vertices. Working lists are borrowed from a pool for one call. Effects on one object build on
 * each other's result, so their order changes the picture.
 */
#include "foundation/widgets/mesh_effects.h"

#include <cmath>
#include <memory>

#include "engine/log.h"
#include "foundation/pools/object_pool.h"

namespace Ovix::UI {

namespace {

using VertexList = ListPool<UIVertex>;

// Returns the pooled list at the end of a step, also when a pass throws.
struct PooledList {
  // Keep this a local that is not copied: a copy would share the list and release it a second
  // time.
  std::shared_ptr<std::vector<UIVertex>> list = VertexList::Get();
  ~PooledList() { VertexList::Release(list); }
  std::vector<UIVertex>& operator*() const { return *list; }
  std::vector<UIVertex>* operator->() const { return list.get(); }
};

uint8_t Lerp8(uint8_t from, uint8_t to, float t) {
  float v = static_cast<float>(from) + t * (static_cast<float>(to) - static_cast<float>(from));
  // Written as a negation so that NaN also ends up as 0; casting NaN or an out-of-range float to a
  // byte is undefined.
  if (!(v >= 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);  // truncation
}

Color32 Lerp(Color32 from, Color32 to, float t) {
  return {Lerp8(from.r, to.r, t), Lerp8(from.g, to.g, t), Lerp8(from.b, to.b, t), Lerp8(from.a, to.a, t)};
}

// Recolours every vertex by its height: `bottom` at the lowest, `top` at the highest. A mesh of
// one height takes the bottom colour.
void VerticalGradient(std::vector<UIVertex>& verts, Color32 top, Color32 bottom) {
  if (verts.empty()) return;
  float lo = verts[0].position.y, hi = lo;
  for (const auto& v : verts) {
    lo = std::min(lo, v.position.y);
    hi = std::max(hi, v.position.y);
  }
  float range = hi - lo;
  for (auto& v : verts) {
    float t = range > 0 ? (v.position.y - lo) / range : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    // Replaces the whole colour, alpha included, so a fade already in the vertex is lost.
    v.color = Lerp(bottom, top, t);
  }
}

void CopyOut(const VertexHelper& vh, std::vector<UIVertex>& out) {
  int n = vh.currentVertCount();
  out.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) vh.PopulateUIVertex(out[static_cast<size_t>(i)], i);
}

// Writes back by index without adding vertices, so `in` must not be longer than the mesh it came
// from.
void CopyIn(VertexHelper& vh, const std::vector<UIVertex>& in) {
  for (size_t i = 0; i < in.size(); ++i) vh.SetUIVertex(in[i], static_cast<int>(i));
}

// The stream holds three vertices per triangle. Without the Clear the old mesh would stay in front
// of the new one.
void Refill(VertexHelper& vh, const std::vector<UIVertex>& stream) {
  vh.Clear();
  vh.AddUIVertexTriangleStream(stream);
}

int Count(const std::vector<UIVertex>& v) { return static_cast<int>(v.size()); }

}  // namespace

// ---- OutLineOvix ----

engine::ui::Text* OutLineOvix::Target() {
  // Looked up on first use and again for as long as no text has been found.
  if (!text_) text_ = GetComponent<engine::ui::Text>();
  return text_ ? text_.Get().get() : nullptr;
}

void OutLineOvix::ModifyMesh(VertexHelper& vh) {
  if (!IsActive()) return;
  auto* text = Target();
  if (!text) return;
  PooledList list;
  vh.GetUIVertexStream(*list);
  list->reserve(list->size() * shadowPosList.size() * 5);
  const Color32 c = Color32::FromColor(effectColor());
  const Vector2 d = effectDistance();
  // Font size 50 gives scale 1, size 25 gives 0.5. The outline distance is not scaled.
  const float scale = static_cast<float>(text->fontSize()) * 0.02f;
  int s = 0;
  for (const Vector2& p : shadowPosList) {
    const float bx = p.x * scale, by = p.y * scale;
    // Tests the squared length before scaling, so the font size does not decide whether the moved
    // copy is drawn.
    if (p.x * p.x + p.y * p.y >= 9.9999994e-11f) {
      int end = Count(*list);
      ApplyShadow(*list, c, s, end, bx, by);
      // ApplyShadow moves and colours the range and appends an untouched copy. Starting the next
      // pass at that copy adds one block per pass and leaves the text last, on top.
      s = end;
    }
    const float offsets[4][2] = {{d.x, d.y}, {d.x, -d.y}, {-d.x, d.y}, {-d.x, -d.y}};
    for (const auto& o : offsets) {
      int end = Count(*list);
      ApplyShadow(*list, c, s, end, bx + o[0], by + o[1]);
      s = end;
    }
  }
  Refill(vh, *list);
}

// ---- TextColor3Ovix ----

engine::ui::Text* TextColor3Ovix::Target() {
  if (!text_) text_ = GetComponent<engine::ui::Text>();
  return text_ ? text_.Get().get() : nullptr;
}

void TextColor3Ovix::ModifyMesh(VertexHelper& vh) {
  if (!IsActive()) return;
  auto* text = Target();
  if (!text) return;
  PooledList list;
  CopyOut(vh, *list);
  VerticalGradient(*list, Color32::FromColor(topColor), Color32::FromColor(bottomColor));
  CopyIn(vh, *list);

  // Must follow CopyIn, because the stream is read from vh and would otherwise miss the gradient.
  // It replaces the indexed vertices in the list.
  vh.GetUIVertexStream(*list);
  list->reserve(list->size() * shadowPosList.size() * 5);
  const Color32 c = Color32::FromColor(effectColor());
  const Vector2 d = effectDistance();
  const float scale = static_cast<float>(text->fontSize()) * 0.02f;
  // Starts at 0, not at the newest copy, so a pass moves the earlier shadows too and doubles the
  // list.
  auto pass = [&](Color32 color, float x, float y) { ApplyShadow(*list, color, 0, Count(*list), x, y); };
  auto listed = [&](size_t i, Color32& out) {
    if (i < colorList.size()) {
      out = colorList[i];
      return true;
    }
    engine::Log::Error("TextColor3Ovix on " + name() + ": colorList has no entry " + std::to_string(i) + "; pass skipped");
    return false;
  };
  // The limit of three entries caps the growth at seven passes: 4 + 2 + 1, or 128 copies of the
  // mesh.
  for (size_t i = 0; i < shadowPosList.size() && i < 3; ++i) {
    const float bx = shadowPosList[i].x * scale, by = shadowPosList[i].y * scale;
    Color32 listedColor;
    if (i == 0) {
      pass(c, bx + d.x, by + d.y);
      pass(c, bx + d.x, by - d.y);
      pass(c, bx - d.x, by + d.y);
      pass(c, bx - d.x, by - d.y);
    } else if (i == 1) {
      if (listed(1, listedColor)) pass(listedColor, bx, by);
      pass(middleoutline, middleoutlineoffset.x, middleoutlineoffset.y);
    } else if (listed(2, listedColor)) {
      pass(listedColor, bx, by);
    }
  }
  Refill(vh, *list);
}

// ---- TextColorOvix ----

void TextColorOvix::ModifyMesh(VertexHelper& vh) {
  if (!IsActive() || vh.currentVertCount() == 0) return;
  PooledList list;
  CopyOut(vh, *list);
  VerticalGradient(*list, topColor, bottomColor);
  CopyIn(vh, *list);
}

// ---- GradientAngle ----

Vector2 GradientAngle::GetProjectivePoint(Vector2 o, Vector2 l, float k) {
  // The general formula below divides by k. For k = 1 it takes (4, 0) and a line through the
  // origin to x = 4 / 2 = 2, y = 2.
  if (k == 0) return {o.x, l.y};
  float x = (k * l.x + o.x / k + o.y - l.y) / (k + 1 / k);
  float y = o.y - (x - o.x) / k;
  return {x, y};
}

void GradientAngle::ModifyMesh(VertexHelper& vh) {
  if (!IsActive()) return;
  PooledList list;
  vh.GetUIVertexStream(*list);
  if (list->empty()) return;
  float minX = (*list)[0].position.x, maxX = minX, minY = (*list)[0].position.y, maxY = minY;
  for (const auto& v : *list) {
    minX = std::min(minX, v.position.x);
    maxX = std::max(maxX, v.position.x);
    minY = std::min(minY, v.position.y);
    maxY = std::max(maxY, v.position.y);
  }
  const float w = maxX - minX, h = maxY - minY;
  const Vector2 centre{minX + w / 2, minY + h / 2};

  // q stays a float: only its parity and its remainder by 4 matter.
  const float q = std::trunc(angle / 90);
  const float r = angle - 90 * q;
  const bool even = std::fmod(q, 2.0f) == 0;
  // In odd quarters the angle is counted back from 90: angle 90 gives q = 1, r = 0, a = 90. The
  // slope is then huge but finite, and points project almost straight onto the vertical axis.
  const float a = even ? r : 90 - r;
  const float k = std::tan(a * 3.1415927f / 180);
  const Vector2 k1 = even ? Vector2{w / 2, h / 2} : Vector2{-w / 2, h / 2};
  const Vector2 k2 = even ? Vector2{-w / 2, -h / 2} : Vector2{w / 2, -h / 2};
  const Vector2 origin{0, 0};
  const Vector2 p1 = GetProjectivePoint(k1, origin, k);
  const Vector2 p2 = GetProjectivePoint(k2, origin, k);
  const float len = std::hypot(p1.x - p2.x, p1.y - p2.y);
  // fmod keeps the sign, so angle -90 gives -1, raised to 3, the same quarter as 270.
  float quarter = std::fmod(q, 4.0f);
  if (quarter < 0) quarter += 4;
  const bool swap = quarter >= 2;
  const Color32 c0 = swap ? endColor : startColor;
  const Color32 c1 = swap ? startColor : endColor;
  const float shift = std::fabs(offset);
  for (auto& v : *list) {
    Vector2 p = GetProjectivePoint({v.position.x - centre.x, v.position.y - centre.y}, origin, k);
    float d = (len > 0 ? std::hypot(p.x - p1.x, p.y - p1.y) / len : 0.0f) + shift;
    // Keeps the fraction so the gradient repeats. At d = 1 it falls back to 0, so the far edge
    // takes the first colour again.
    float t = d - std::trunc(d);
    if (!(t >= 0)) t = 0;
    v.color = Lerp(c0, c1, t);
  }
  Refill(vh, *list);
}

// ---- UIFlip ----

void UIFlip::set_horizontal(bool v) {
  m_Horizontal = v;
  // The flag is read while the mesh is being modified, so the graphic has to be marked for a
  // rebuild.
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

void UIFlip::set_vertical(bool v) {
  m_Veritical = v;
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

void UIFlip::ModifyMesh(VertexHelper& vh) {
  if (!IsActive()) return;
  UIVertex v;
  for (int i = 0; i < vh.currentVertCount(); ++i) {
    vh.PopulateUIVertex(v, i);
    // Depth is dropped even when neither axis is mirrored.
    v.position = {m_Horizontal ? -v.position.x : v.position.x, m_Veritical ? -v.position.y : v.position.y, 0};
    vh.SetUIVertex(v, i);
  }
}

// ---- GrayColor ----

void GrayColor::Awake() { graphic_ = GetComponent<engine::ui::Graphic>(); }

void GrayColor::OnEnable() {
  if (!graphic_) graphic_ = GetComponent<engine::ui::Graphic>();
  auto g = graphic_.Get();
  if (!g || !graphic_) return;
  g->set_material(hueMaterial);
  // The tint is taken once, on enabling. The material is shared, so the last widget enabled sets
  // the colour for the others.
  if (auto m = hueMaterial.Get(); m && hueMaterial) m->SetColor("_Color", g->color());
}

void GrayColor::OnDisable() {
  // Null puts the graphic back on its default material, not on one it had before enabling.
  if (auto g = graphic_.Get(); g && graphic_) g->set_material(nullptr);
}

// ---- TiledImage ----

void TiledImage::OnRectTransformDimensionsChange() {
  RawImage::OnRectTransformDimensionsChange();
  auto tex = texture().Get();
  auto cv = canvas().Get();
  auto* rt = rectTransform();
  // A missing object or an empty texture leaves the previous uvRect; the size check also prevents
  // a division by zero.
  if (!tex || !canvas() || !cv || !rt || tex->width() <= 0 || tex->height() <= 0) return;
  Vector2 size = rt->sizeDelta();
  float s = cv->scaleFactor();
  // A width of 128 at canvas scale 2 over a 64-pixel texture gives 128 / 64 * 2 = 4 repeats.
  set_uvRect({0, 0, size.x / static_cast<float>(tex->width()) * s, size.y / static_cast<float>(tex->height()) * s});
}

}  // namespace Ovix::UI
