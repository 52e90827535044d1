#pragma once
// Canvases, canvas groups, graphics and mesh effects of the headless interface toolkit.
//
// A root canvas spans the screen: its world x and y are pixels (origin bottom left). Graphics
// keep a mesh that the canvas rebuild (a `CanvasRebuild` frame hook) regenerates when they are
// dirty: layouts first, then each dirty graphic's `OnPopulateMesh` followed by the mesh
// modifiers on its object in component order. A graphic whose rectangle changed size gets its
// size-change hook first.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/scene.h"
#include "engine/ui/vertex.h"

namespace engine::ui {

class Graphic;

class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  // -1: no opinion.
  virtual float minWidth() { return -1; }
  virtual float preferredWidth() { return -1; }
  virtual float flexibleWidth() { return -1; }
  virtual float minHeight() { return -1; }
  virtual float preferredHeight() { return -1; }
  virtual float flexibleHeight() { return -1; }
  virtual int layoutPriority() { return 0; }
};

class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  virtual bool ignoreLayout() const = 0;
};

class Canvas : public Component {
 public:
  enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

  void Awake() override;
  void OnEnable() override;

  int sortingOrder() const { return sorting_order_; }
  void set_sortingOrder(int v) { sorting_order_ = v; }
  bool overrideSorting() const { return override_sorting_; }
  void set_overrideSorting(bool v) { override_sorting_ = v; }
  float scaleFactor() const { return scale_factor_; }
  void set_scaleFactor(float v);
  RenderMode renderMode() const { return render_mode_; }
  void set_renderMode(RenderMode m) { render_mode_ = m; }

  // No canvas above this one.
  bool isRootCanvas() const;
  Ref<Canvas> rootCanvas() const;
  // The order this canvas draws in: its own for a root or overriding canvas, else its parent's.
  int effectiveSortingOrder() const;
  // Sizes a root canvas to the screen (scaled by the scale factor).
  void FitToScreen();

  // Runs the canvas rebuild now.
  static void ForceUpdateCanvases();

 private:
  int sorting_order_ = 0;
  bool override_sorting_ = false;
  float scale_factor_ = 1;
  RenderMode render_mode_ = RenderMode::ScreenSpaceOverlay;
};

// Alpha, interactivity and raycast blocking for an object and everything below it.
class CanvasGroup : public Component {
 public:
  float alpha() const { return alpha_; }
  void set_alpha(float a) { alpha_ = a < 0 ? 0 : (a > 1 ? 1 : a); }
  bool interactable() const { return interactable_; }
  void set_interactable(bool v) { interactable_ = v; }
  bool blocksRaycasts() const { return blocks_raycasts_; }
  void set_blocksRaycasts(bool v) { blocks_raycasts_ = v; }
  bool ignoreParentGroups() const { return ignore_parent_groups_; }
  void set_ignoreParentGroups(bool v) { ignore_parent_groups_ = v; }

  // The combined values of the groups on an object and above it (enabled groups only).
  static float EffectiveAlpha(const SceneObject& obj);
  static bool AllowsInteraction(const SceneObject& obj);
  static bool AllowsRaycast(const SceneObject& obj);

 private:
  float alpha_ = 1;
  bool interactable_ = true;
  bool blocks_raycasts_ = true;
  bool ignore_parent_groups_ = false;
};

class Material : public Asset {
 public:
  Material() = default;
  explicit Material(std::string shader) : shader_(std::move(shader)) {}
  const std::string& shader() const { return shader_; }
  void SetColor(const std::string& property, Color c) { colors_[property] = c; }
  Color GetColor(const std::string& property) const;
  bool HasProperty(const std::string& property) const { return colors_.count(property) > 0; }
  Color color() const { return GetColor("_Color"); }
  void set_color(Color c) { SetColor("_Color", c); }

 private:
  std::string shader_ = "UI/Default";
  std::map<std::string, Color> colors_;
};

// Something the graphic's mesh passes through after it is generated.
class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

class Graphic : public Component {
 public:
  Graphic();
  Graphic(const Graphic& other);
  ~Graphic() override;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  virtual Color color() const { return color_; }
  virtual void set_color(Color c);
  bool raycastTarget() const { return raycast_target_; }
  void set_raycastTarget(bool v) { raycast_target_ = v; }
  // The material set on this graphic, else the shared default.
  Ref<Material> material() const;
  void set_material(const Ref<Material>& m);
  static Ref<Material> defaultMaterial();
  bool useLegacyMeshGeneration() const { return use_legacy_mesh_generation_; }

  // The tint a selectable puts over the graphic, and the alpha a toggle gives its check mark.
  Color tintColor() const { return tint_; }
  void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
  float canvasRendererAlpha() const { return renderer_alpha_; }
  void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);

  RectTransform* rectTransform() const;
  Ref<Canvas> canvas() const;

  // Derived graphics may extend this; they must call the base.
  virtual void SetVerticesDirty();
  void SetLayoutDirty();
  void SetMaterialDirty() {}
  void SetAllDirty();
  bool verticesDirty() const { return vertices_dirty_; }

  // Regenerates the mesh now (the canvas rebuild calls this for dirty graphics). A result above
  // kMaxMeshVertices is refused with an error line; the last mesh stays.
  static constexpr int kMaxMeshVertices = 65000;
  void Rebuild();
  const Mesh& mesh() const { return mesh_; }

  // True when the screen point falls in the rectangle and no mask above clips it.
  bool ContainsScreenPoint(Vector2 screenPoint) const;

  // Runs the size-change hook when the rectangle changed size since the last rebuild.
  void CheckSize();

 protected:
  virtual void OnPopulateMesh(VertexHelper& vh);
  virtual void OnRectTransformDimensionsChange();
  bool use_legacy_mesh_generation_ = true;
  Color color_ = Color::white();

 private:
  friend class CanvasUpdateRegistry;
  bool raycast_target_ = true;
  Ref<Material> material_;
  Color tint_ = Color::white();
  float renderer_alpha_ = 1;
  bool vertices_dirty_ = true;
  bool size_known_ = false;
  Vector2 last_size_;
  Mesh mesh_;
  VertexHelper helper_;
  int registry_index_ = -1;
};

class MaskableGraphic : public Graphic {
 public:
  bool maskable() const { return maskable_; }
  void set_maskable(bool v) { maskable_ = v; }

 private:
  bool maskable_ = true;
};

// Clips raycasts (and, on a real screen, drawing) to its rectangle.
class RectMask2D : public Component {
 public:
  bool Contains(Vector2 screenPoint) const;
};

class BaseMeshEffect : public Component, public IMeshModifier {
 public:
  void OnEnable() override;
  void OnDisable() override;
  Ref<Graphic> graphic() const { return GetComponent<Graphic>(); }
  bool IsActive() const { return isActiveAndEnabled(); }
};

class Shadow : public BaseMeshEffect {
 public:
  Color effectColor() const { return effect_color_; }
  void set_effectColor(Color c);
  Vector2 effectDistance() const { return effect_distance_; }
  void set_effectDistance(Vector2 d);
  bool useGraphicAlpha() const { return use_graphic_alpha_; }
  void set_useGraphicAlpha(bool v);

  void ModifyMesh(VertexHelper& vh) override;

  // For i in [start, end): appends an unchanged copy of vertex i, then moves vertex i by (x, y)
  // and gives it `color` (its alpha scaled by its own alpha when the graphic's alpha is used).
  void ApplyShadow(std::vector<UIVertex>& verts, Color32 color, int start, int end, float x, float y) const;

 protected:
  std::vector<UIVertex> stream_;

 private:
  Color effect_color_{0, 0, 0, 0.5f};
  Vector2 effect_distance_{1, -1};
  bool use_graphic_alpha_ = true;
};

// Four shadow passes at (±x, ±y).
class Outline : public Shadow {
 public:
  void ModifyMesh(VertexHelper& vh) override;
};

class Image : public MaskableGraphic, public ILayoutElement {
 public:
  float minWidth() override { return 0; }
  float preferredWidth() override;
  float minHeight() override { return 0; }
  float preferredHeight() override;

  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };

  const Ref<Sprite>& sprite() const { return sprite_; }
  void set_sprite(const Ref<Sprite>& s);
  const Ref<Sprite>& overrideSprite() const { return override_sprite_.IsNull() ? sprite_ : override_sprite_; }
  void set_overrideSprite(const Ref<Sprite>& s);
  Type type() const { return type_; }
  void set_type(Type t);
  bool preserveAspect() const { return preserve_aspect_; }
  void set_preserveAspect(bool v) { preserve_aspect_ = v; }
  float fillAmount() const { return fill_amount_; }
  void set_fillAmount(float v);
  // Sizes the rectangle to the sprite's pixels.
  void SetNativeSize();

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  Ref<Sprite> sprite_;
  Ref<Sprite> override_sprite_;
  Type type_ = Type::Simple;
  bool preserve_aspect_ = false;
  float fill_amount_ = 1;
};

class RawImage : public MaskableGraphic {
 public:
  const Ref<Texture2D>& texture() const { return texture_; }
  void set_texture(const Ref<Texture2D>& t);
  Rect uvRect() const { return uv_rect_; }
  void set_uvRect(Rect r);
  void SetNativeSize();

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  Ref<Texture2D> texture_;
  Rect uv_rect_{0, 0, 1, 1};
};

// The per-frame rebuild of layouts and meshes.
class CanvasUpdateRegistry {
 public:
  static void RegisterGraphic(Graphic& g);
  static void UnregisterGraphic(Graphic& g);
  // Layout controllers register a step that runs before the meshes are rebuilt.
  static void SetLayoutStep(std::function<void()> step);
  static void PerformUpdate();
  // Installs the frame hook in the running engine (once per engine).
  static void EnsureHook();
  static size_t graphicCount();
};

}  // namespace engine::ui
