/*
 * Builds and caches the meshes of UI graphics and resolves canvas, group and mask state by walking
 * up the scene parents. Setters and enable hooks only mark a graphic dirty; the shared registry
 * later runs the layout step, fits top-level canvases, checks each registered graphic's size and
 * rebuilds the dirty ones. A rebuild fills a vertex helper through the virtual populate method,
 * passes it through the mesh modifiers on the same object, then swaps the result into the stored
 * mesh. The registry holds plain pointers, so a graphic must leave it before it is gone; disable,
 * destroy and the destructor each see to that.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui/layout.h"

namespace engine::ui {

namespace {

// Null when the component has no owner or its object carries some other transform; callers test
// for this before using the rectangle.
RectTransform* RectOf(const Component& c) {
  auto* o = c.owner();
  return o ? dynamic_cast<RectTransform*>(&o->transformRef()) : nullptr;
}

SceneObject* ParentObject(const SceneObject& o) {
  auto p = o.transformRef().parent().Get();
  return p ? p->owner() : nullptr;
}

// The first component of type T that is not destroyed. Disabled ones count too, so a disabled
// canvas still acts as a parent canvas in the walks below.
template <class T>
T* FirstOn(const SceneObject& o) {
  for (const auto& c : o.components())
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) return t;
  return nullptr;
}

struct RegistryState {
  // Slots of registered graphics, not owned. A graphic's `registry_index_` is its position here; a
  // slot turns null when its graphic leaves and stays until the next compaction.
  std::vector<Graphic*> graphics;
  size_t holes = 0;
  std::function<void()> layout_step;
  // Alive as long as the engine that received the frame hook keeps it, which is how `EnsureHook`
  // tells whether the hook is installed.
  Ref<Object> hook_token;
  // Set during `PerformUpdate`, so a nested call returns at once.
  bool updating = false;
};

RegistryState& State() {
  static RegistryState* s = new RegistryState();  // outlives every graphic, even at exit
  return *s;
}

}  // namespace

// ---- Canvas ----

void Canvas::Awake() {
  if (isRootCanvas()) FitToScreen();
}

void Canvas::OnEnable() { CanvasUpdateRegistry::EnsureHook(); }

void Canvas::set_scaleFactor(float v) {
  // Zero, negative and NaN values fall back to 1, because `FitToScreen` divides by this factor.
  scale_factor_ = v > 0 ? v : 1;
  if (isRootCanvas()) FitToScreen();
}

bool Canvas::isRootCanvas() const {
  auto* o = owner();
  if (!o) return true;
  for (auto* p = ParentObject(*o); p; p = ParentObject(*p))
    if (FirstOn<Canvas>(*p)) return false;
  return true;
}

// Keeps overwriting `found` on the way up, so the topmost canvas wins; with none above, the result
// is this canvas itself.
Ref<Canvas> Canvas::rootCanvas() const {
  auto* o = owner();
  const Canvas* found = this;
  if (o)
    for (auto* p = ParentObject(*o); p; p = ParentObject(*p))
      if (auto* c = FirstOn<Canvas>(*p)) found = c;
  return Ref<Canvas>(const_cast<Canvas*>(found));
}

int Canvas::effectiveSortingOrder() const {
  if (override_sorting_) return sorting_order_;
  auto* o = owner();
  if (!o) return sorting_order_;
  // The nearest canvas above answers recursively, so the walk ends at the first overriding canvas
  // or at the root. A canvas with order 5 and no override under a root with order 2 yields 2.
  for (auto* p = ParentObject(*o); p; p = ParentObject(*p))
    if (auto* c = FirstOn<Canvas>(*p)) return c->effectiveSortingOrder();
  return sorting_order_;
}

void Canvas::FitToScreen() {
  auto* rt = RectOf(*this);
  if (!rt) return;
  float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
  rt->SetAnchorMin({0.5f, 0.5f});
  rt->SetAnchorMax({0.5f, 0.5f});
  rt->SetPivot({0.5f, 0.5f});
  // Size times scale gives back the screen size: at 1920x1080 with factor 2 the rectangle is
  // 960x540 units, scaled by 2 and centred at (960, 540). Children are thus laid out in units
  // while world positions remain pixels.
  rt->SetSizeDelta({w / scale_factor_, h / scale_factor_});
  rt->SetAnchoredPosition({w / 2, h / 2});
  rt->SetLocalScale({scale_factor_, scale_factor_, 1});
}

void Canvas::ForceUpdateCanvases() { CanvasUpdateRegistry::PerformUpdate(); }

// ---- CanvasGroup ----

namespace {
// Visits the enabled groups from the object up, stopping after one that ignores its parents.
template <class F>
void ForGroups(const SceneObject& obj, F&& f) {
  for (const SceneObject* o = &obj; o; o = ParentObject(*o)) {
    bool stop = false;
    for (const auto& c : o->components()) {
      auto* g = dynamic_cast<CanvasGroup*>(c.get());
      if (!g || c->IsDestroyed() || !g->enabled()) continue;
      f(*g);
      // Only ends the climb after this object, so other groups on the same object are still
      // visited.
      if (g->ignoreParentGroups()) stop = true;
    }
    if (stop) return;
  }
}
}  // namespace

float CanvasGroup::EffectiveAlpha(const SceneObject& obj) {
  float a = 1;
  // Factors multiply: a group at 0.5 under another at 0.5 gives 0.25. Without groups the result
  // stays 1.
  ForGroups(obj, [&](const CanvasGroup& g) { a *= g.alpha(); });
  return a;
}

bool CanvasGroup::AllowsInteraction(const SceneObject& obj) {
  bool ok = true;
  ForGroups(obj, [&](const CanvasGroup& g) { ok = ok && g.interactable(); });
  return ok;
}

bool CanvasGroup::AllowsRaycast(const SceneObject& obj) {
  bool ok = true;
  ForGroups(obj, [&](const CanvasGroup& g) { ok = ok && g.blocksRaycasts(); });
  return ok;
}

// ---- Material ----

Color Material::GetColor(const std::string& property) const {
  auto it = colors_.find(property);
  return it == colors_.end() ? Color::white() : it->second;
}

// ---- Graphic ----

Graphic::Graphic() = default;

// Copies settings but no runtime state. The copy starts unregistered (index -1), dirty, with an
// unknown size and an empty mesh, so it never claims the registry slot of the original.
Graphic::Graphic(const Graphic& other)
    : Component(other),
      use_legacy_mesh_generation_(other.use_legacy_mesh_generation_),
      color_(other.color_),
      raycast_target_(other.raycast_target_),
      material_(other.material_),
      tint_(other.tint_),
      renderer_alpha_(other.renderer_alpha_) {}

Graphic::~Graphic() {
  if (registry_index_ >= 0) CanvasUpdateRegistry::UnregisterGraphic(*this);
}

void Graphic::OnEnable() {
  CanvasUpdateRegistry::RegisterGraphic(*this);
  // Makes the next `CheckSize` record the size without firing the size-change hook; `SetAllDirty`
  // already requests the rebuild.
  size_known_ = false;
  SetAllDirty();
}

void Graphic::OnDisable() { CanvasUpdateRegistry::UnregisterGraphic(*this); }

void Graphic::OnDestroy() { CanvasUpdateRegistry::UnregisterGraphic(*this); }

void Graphic::set_color(Color c) {
  if (color_ == c) return;
  color_ = c;
  SetVerticesDirty();
}

Ref<Material> Graphic::material() const { return material_.alive() ? material_ : defaultMaterial(); }

void Graphic::set_material(const Ref<Material>& m) {
  material_ = m;
  SetMaterialDirty();
}

Ref<Material> Graphic::defaultMaterial() {
  // The engine holds the material and this is only a reference to it, so once the engine lets go
  // the next call creates a new one.
  static Ref<Material> current;
  if (!current.alive()) {
    auto m = std::make_shared<Material>("UI/Default");
    m->set_name("Default UI Material");
    Engine::Get().Keep(m);
    current = Ref<Material>(m);
  }
  return current;
}

// Changes only the tint, not `color_`, so no mesh rebuild is needed. Without `useAlpha` the
// current tint alpha is kept.
void Graphic::CrossFadeColor(Color target, float /*duration*/, bool /*ignoreTimeScale*/, bool useAlpha) {
  // Headless: the fade completes at once.
  tint_ = useAlpha ? target : Color{target.r, target.g, target.b, tint_.a};
}

void Graphic::CrossFadeAlpha(float alpha, float /*duration*/, bool /*ignoreTimeScale*/) { renderer_alpha_ = alpha; }

RectTransform* Graphic::rectTransform() const { return RectOf(*this); }

// The search starts at the graphic's own object, so a canvas on that object is found before those
// above it.
Ref<Canvas> Graphic::canvas() const {
  auto* o = owner();
  for (const SceneObject* p = o; p; p = ParentObject(*p))
    if (auto* c = FirstOn<Canvas>(*p)) return Ref<Canvas>(c);
  return {};
}

void Graphic::SetVerticesDirty() { vertices_dirty_ = true; }

void Graphic::SetLayoutDirty() {
  if (auto* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(*rt);
}

void Graphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}

void Graphic::Rebuild() {
  helper_.Clear();
  OnPopulateMesh(helper_);
  // Each modifier sees the output of the one before it. Only destroyed ones are skipped here; a
  // disabled effect has to return early by itself, as `Shadow` and `Outline` do.
  if (auto* o = owner())
    for (const auto& c : o->components())
      if (auto* m = dynamic_cast<IMeshModifier*>(c.get()); m && !c->IsDestroyed()) m->ModifyMesh(helper_);
  // Cleared before the size check, so a refused mesh is not regenerated and logged every frame
  // until something dirties the graphic again.
  vertices_dirty_ = false;
  if (helper_.currentVertCount() > kMaxMeshVertices) {
    Log::Error("Mesh of " + name() + " has " + std::to_string(helper_.currentVertCount()) +
               " vertices, more than " + std::to_string(kMaxMeshVertices) + "; the last mesh stays");
    return;
  }
  helper_.SwapMesh(mesh_);  // the buffer is cleared before its next use
  vertices_dirty_ = false;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  auto* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  Color32 c = Color32::FromColor(color_);
  // Corners run bottom left, top left, top right, bottom right; the two triangles share the
  // diagonal between corners 0 and 2. `Image` and `RawImage` use the same order.
  vh.AddVert({r.xMin(), r.yMin(), 0}, c, {0, 0, 0, 0});
  vh.AddVert({r.xMin(), r.yMax(), 0}, c, {0, 1, 0, 0});
  vh.AddVert({r.xMax(), r.yMax(), 0}, c, {1, 1, 0, 0});
  vh.AddVert({r.xMax(), r.yMin(), 0}, c, {1, 0, 0, 0});
  vh.AddTriangle(0, 1, 2);
  vh.AddTriangle(2, 3, 0);
}

void Graphic::OnRectTransformDimensionsChange() {
  SetVerticesDirty();
  SetLayoutDirty();
}

bool Graphic::ContainsScreenPoint(Vector2 sp) const {
  auto* rt = rectTransform();
  if (!rt) return false;
  // Screen pixels can be passed as a world position because overlay canvases use pixels as world
  // units.
  Vector3 local = rt->InverseTransformPoint({sp.x, sp.y, 0});
  if (!rt->rect().Contains({local.x, local.y})) return false;
  // Starts at the graphic's own object, so a mask there clips it too. A single active mask that
  // misses the point is enough to reject it.
  for (const SceneObject* o = owner(); o; o = ParentObject(*o))
    for (const auto& c : o->components())
      if (auto* m = dynamic_cast<RectMask2D*>(c.get()); m && m->isActiveAndEnabled() && !m->Contains(sp)) return false;
  return true;
}

void Graphic::CheckSize() {
  auto* rt = rectTransform();
  if (!rt) return;
  Vector2 size = rt->rect().size();
  if (size_known_ && size == last_size_) return;
  // The first measurement is only a baseline. Going from 100x50 to 120x50 later fires the hook,
  // which marks the vertices dirty in time for the rebuild that follows in `PerformUpdate`.
  bool changed = size_known_;
  size_known_ = true;
  last_size_ = size;
  if (changed) OnRectTransformDimensionsChange();
}

// ---- RectMask2D ----

bool RectMask2D::Contains(Vector2 sp) const {
  auto* rt = RectOf(*this);
  // A mask without a rectangle clips nothing.
  if (!rt) return true;
  Vector3 local = rt->InverseTransformPoint({sp.x, sp.y, 0});
  return rt->rect().Contains({local.x, local.y});
}

// ---- mesh effects ----

void BaseMeshEffect::OnEnable() {
  // Effects are baked into the mesh, so switching one on or off shows only after the graphic is
  // rebuilt.
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

void BaseMeshEffect::OnDisable() {
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

void Shadow::set_effectColor(Color c) {
  effect_color_ = c;
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

void Shadow::set_effectDistance(Vector2 d) {
  effect_distance_ = d;
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

void Shadow::set_useGraphicAlpha(bool v) {
  use_graphic_alpha_ = v;
  if (auto g = graphic().Get()) g->SetVerticesDirty();
}

// Clamps the range to the vector, and an empty range does nothing. The shadow takes over the
// original slots and the untouched copies go to the end, so the shadow comes earlier in the stream
// and is drawn behind.
void Shadow::ApplyShadow(std::vector<UIVertex>& verts, Color32 color, int start, int end, float x, float y) const {
  if (start < 0) start = 0;
  if (end > static_cast<int>(verts.size())) end = static_cast<int>(verts.size());
  if (end <= start) return;
  verts.reserve(verts.size() + static_cast<size_t>(end - start));
  for (int i = start; i < end; ++i) {
    UIVertex v = verts[static_cast<size_t>(i)];
    verts.push_back(v);
    Color32 c = color;
    // Scales by the vertex alpha in integers: 128 over a vertex alpha of 128 gives 16384 / 255 =
    // 64, so a fading graphic fades its shadow as well.
    if (use_graphic_alpha_) c.a = static_cast<uint8_t>((static_cast<unsigned>(color.a) * v.color.a) / 255u);
    v.position.x += x;
    v.position.y += y;
    v.color = c;
    verts[static_cast<size_t>(i)] = v;
  }
}

void Shadow::ModifyMesh(VertexHelper& vh) {
  if (!IsActive()) return;
  vh.GetUIVertexStream(stream_);
  ApplyShadow(stream_, Color32::FromColor(effect_color_), 0, static_cast<int>(stream_.size()), effect_distance_.x, effect_distance_.y);
  vh.Clear();
  vh.AddUIVertexTriangleStream(stream_);
}

void Outline::ModifyMesh(VertexHelper& vh) {
  if (!IsActive()) return;
  vh.GetUIVertexStream(stream_);
  int n = static_cast<int>(stream_.size());
  Color32 c = Color32::FromColor(effectColor());
  Vector2 d = effectDistance();
  // Each of the four passes appends n vertices, ending at 5n; reserving once avoids growing the
  // buffer in between.
  stream_.reserve(static_cast<size_t>(n) * 5);
  ApplyShadow(stream_, c, 0, n, d.x, d.y);
  // Works on the copies the previous pass appended. With n = 6 the passes cover 0-5, 6-11, 12-17
  // and 18-23, and the unshifted originals end up at 24-29, drawn last.
  ApplyShadow(stream_, c, n, 2 * n, d.x, -d.y);
  ApplyShadow(stream_, c, 2 * n, 3 * n, -d.x, d.y);
  ApplyShadow(stream_, c, 3 * n, 4 * n, -d.x, -d.y);
  vh.Clear();
  vh.AddUIVertexTriangleStream(stream_);
}

// ---- Image, RawImage ----

void Image::set_sprite(const Ref<Sprite>& s) {
  // Both tests must agree: references that compare equal but differ in being null still count as a
  // change.
  if (sprite_ == s && sprite_.IsNull() == s.IsNull()) return;
  sprite_ = s;
  SetAllDirty();
}

void Image::set_overrideSprite(const Ref<Sprite>& s) {
  override_sprite_ = s;
  SetAllDirty();
}

void Image::set_type(Type t) {
  type_ = t;
  SetVerticesDirty();
}

void Image::set_fillAmount(float v) {
  fill_amount_ = std::clamp(v, 0.0f, 1.0f);
  SetVerticesDirty();
}

float Image::preferredWidth() {
  auto s = overrideSprite().Get();
  return s && !s->IsDestroyed() ? s->rect().width : 0;
}

float Image::preferredHeight() {
  auto s = overrideSprite().Get();
  return s && !s->IsDestroyed() ? s->rect().height : 0;
}

void Image::SetNativeSize() {
  auto s = overrideSprite().Get();
  auto* rt = rectTransform();
  if (!s || !rt || s->IsDestroyed()) return;
  // Collapsing the anchors to one point makes the size delta the full size; with stretched anchors
  // it would be added to the span between them.
  rt->SetAnchorMax(rt->anchorMin());
  rt->SetSizeDelta(s->rect().size());
  SetAllDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  auto* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  Vector4 uv{0, 0, 1, 1};
  auto s = overrideSprite().Get();
  if (s && !s->IsDestroyed()) {
    Rect sr = s->rect();
    if (auto t = s->texture().Get(); t && t->width() > 0 && t->height() > 0) {
      float tw = static_cast<float>(t->width()), th = static_cast<float>(t->height());
      // Texture coordinates as left, bottom, right, top. A sprite from x 32 to 64 in a texture 128
      // wide runs from 0.25 to 0.5. Without a usable texture the full 0 to 1 range stays.
      uv = {sr.xMin() / tw, sr.yMin() / th, sr.xMax() / tw, sr.yMax() / th};
    }
    if (preserve_aspect_ && sr.width > 0 && sr.height > 0 && r.width > 0 && r.height > 0) {
      float ratio = sr.width / sr.height;
      // The rectangle is too wide for the sprite, so its width shrinks and the pivot shares out
      // the slack. A 100x50 sprite in a 300x100 rectangle gets width 200, and with pivot 0.5 it
      // moves right by 50.
      if (r.width / r.height > ratio) {
        float w = r.height * ratio;
        r.x += (r.width - w) * rt->pivot().x;
        r.width = w;
      } else {
        // Too tall or an exact fit: the height shrinks instead. The same sprite in 100x100 gets
        // height 50 and moves up by 25 with pivot 0.5.
        float h = r.width / ratio;
        r.y += (r.height - h) * rt->pivot().y;
        r.height = h;
      }
    }
  }
  Color32 c = Color32::FromColor(color_);
  vh.AddVert({r.xMin(), r.yMin(), 0}, c, {uv.x, uv.y, 0, 0});
  vh.AddVert({r.xMin(), r.yMax(), 0}, c, {uv.x, uv.w, 0, 0});
  vh.AddVert({r.xMax(), r.yMax(), 0}, c, {uv.z, uv.w, 0, 0});
  vh.AddVert({r.xMax(), r.yMin(), 0}, c, {uv.z, uv.y, 0, 0});
  vh.AddTriangle(0, 1, 2);
  vh.AddTriangle(2, 3, 0);
}

void RawImage::set_texture(const Ref<Texture2D>& t) {
  texture_ = t;
  SetAllDirty();
}

void RawImage::set_uvRect(Rect r) {
  if (uv_rect_ == r) return;
  uv_rect_ = r;
  SetVerticesDirty();
}

void RawImage::SetNativeSize() {
  auto t = texture_.Get();
  auto* rt = rectTransform();
  if (!t || !rt) return;
  rt->SetAnchorMax(rt->anchorMin());
  // Counts only the part of the texture on show: 256 pixels with a uv width of 0.5 give 128.
  rt->SetSizeDelta({t->width() * uv_rect_.width, t->height() * uv_rect_.height});
  SetAllDirty();
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  auto* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  Rect u = uv_rect_;
  Color32 c = Color32::FromColor(color_);
  vh.AddVert({r.xMin(), r.yMin(), 0}, c, {u.xMin(), u.yMin(), 0, 0});
  vh.AddVert({r.xMin(), r.yMax(), 0}, c, {u.xMin(), u.yMax(), 0, 0});
  vh.AddVert({r.xMax(), r.yMax(), 0}, c, {u.xMax(), u.yMax(), 0, 0});
  vh.AddVert({r.xMax(), r.yMin(), 0}, c, {u.xMax(), u.yMin(), 0, 0});
  vh.AddTriangle(0, 1, 2);
  vh.AddTriangle(2, 3, 0);
}

// ---- registry ----

void CanvasUpdateRegistry::RegisterGraphic(Graphic& g) {
  // Runs before the duplicate check, so even a graphic that is already registered gets the hook
  // installed in a new engine.
  EnsureHook();
  auto& s = State();
  if (g.registry_index_ >= 0) return;
  g.registry_index_ = static_cast<int>(s.graphics.size());
  s.graphics.push_back(&g);
}

void CanvasUpdateRegistry::UnregisterGraphic(Graphic& g) {
  auto& s = State();
  if (g.registry_index_ < 0) return;
  auto i = static_cast<size_t>(g.registry_index_);
  // The slot is emptied, not erased, because `PerformUpdate` may be looping over the vector and
  // the other graphics' indices must stay valid. Repeated calls stop at the index check above.
  if (i < s.graphics.size() && s.graphics[i] == &g) {
    s.graphics[i] = nullptr;
    ++s.holes;
  }
  g.registry_index_ = -1;
}

// There is one step; a later call replaces the earlier one.
void CanvasUpdateRegistry::SetLayoutStep(std::function<void()> step) { State().layout_step = std::move(step); }

void CanvasUpdateRegistry::PerformUpdate() {
  auto& s = State();
  if (s.updating) return;
  s.updating = true;
  // Runs first because layouts can resize rectangles that the meshes are built from. If it throws,
  // the error is logged and the meshes are still rebuilt.
  if (s.layout_step) {
    try {
      s.layout_step();
    } catch (const std::exception& e) {
      Log::Exception(e);
    }
  }
  for (const auto& root : Engine::Get().roots()) {
    if (root->IsDestroyed() || !root->activeSelf()) continue;
    for (const auto& c : root->components())
      if (auto* canvas = dynamic_cast<Canvas*>(c.get()); canvas && !c->IsDestroyed()) canvas->FitToScreen();
  }
  // Indexes and rereads the size each round, since a hook or rebuild may register graphics and
  // reallocate the vector; those added are handled in this same pass.
  for (size_t i = 0; i < s.graphics.size(); ++i) {
    Graphic* g = s.graphics[i];
    if (!g) continue;
    try {
      g->CheckSize();
      if (g->vertices_dirty_) g->Rebuild();
    } catch (const std::exception& e) {
      // A graphic that throws keeps its last mesh and is not tried again until it is dirtied, so
      // one failure does not repeat every frame or stop the others.
      g->vertices_dirty_ = false;
      Log::Exception(e);
    }
  }
  // Compacts only after the loop, then renumbers. Slots [A, null, B] become [A, B] and the index
  // of B goes from 2 to 1; a stale index would make `UnregisterGraphic` miss its slot.
  if (s.holes > 0) {
    std::erase(s.graphics, nullptr);
    for (size_t i = 0; i < s.graphics.size(); ++i) s.graphics[i]->registry_index_ = static_cast<int>(i);
    s.holes = 0;
  }
  s.updating = false;
}

void CanvasUpdateRegistry::EnsureHook() {
  auto& s = State();
  if (s.hook_token.alive()) return;
  // The engine keeps the token and drops it with its hooks, so a new engine gets the hook again.
  // The hook itself captures nothing: the frame loop copies it every frame without allocating.
  auto token = std::make_shared<Object>();
  Engine::Get().Keep(token);
  s.hook_token = Ref<Object>(token);
  Engine::Get().AddFrameHook(FramePhase::CanvasRebuild, [] { PerformUpdate(); });
}

// Emptied slots are subtracted, so the count is right between compactions too.
size_t CanvasUpdateRegistry::graphicCount() { return State().graphics.size() - State().holes; }

}  // namespace engine::ui
