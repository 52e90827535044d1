/*
 * Plays pointer and key input into the current EventSystem and reads the interface back as text.
 * Objects are looked up by path afresh on each call, and the driver keeps no state between calls.
 * Clicks and drags turn an object into the screen point at its centre and send pointer events
 * there, so whatever the raycast finds at that point gets them. Dump walks the tree below an
 * object and writes what it finds.
 */
#include "engine/ui/ui_driver.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/engine.h"
#include "engine/ui/selectable.h"
#include "base/utf16.h"

namespace engine::ui {

namespace {

// Makes a missing path an exception, so the callers below can dereference the result at once.
Ref<SceneObject> Require(std::string_view path) {
  auto o = UiDriver::Find(path);
  if (!o.alive()) throw std::invalid_argument("UiDriver: no object at " + std::string(path));
  return o;
}

// Adding 0.0f turns negative zero into plain zero, so a dump does not show "-0".
std::string Num(float v) { return fmt::format("{}", v + 0.0f); }

// Returns the first live component that is a T or derives from it, in component order, or null.
// The object still owns it.
template <class T>
T* First(const SceneObject& o) {
  for (const auto& c : o.components())
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) return t;
  return nullptr;
}

void DumpNode(const SceneObject& o, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += o.name();
  if (!o.activeSelf()) out += " (inactive)";
  if (auto* rt = dynamic_cast<RectTransform*>(&o.transformRef())) {
    Rect r = rt->rect();
    // Transforms two opposite corners and prints their difference as the size, so the figures
    // include the object's scale.
    Vector3 a = rt->TransformPoint({r.xMin(), r.yMin(), 0});
    Vector3 b = rt->TransformPoint({r.xMax(), r.yMax(), 0});
    out += " rect=(" + Num(a.x) + ", " + Num(a.y) + ", " + Num(b.x - a.x) + ", " + Num(b.y - a.y) + ")";
  }
  if (auto* t = First<Text>(o)) out += " text=\"" + t->text() + "\"";
  if (auto* img = First<Image>(o)) {
    auto s = img->overrideSprite().Get();
    out += " sprite=" + (s && !s->IsDestroyed() ? s->name() : std::string("none"));
  }
  // A canvas group's alpha is printed whatever its value and hides the graphic's own, which
  // appears only when it is not 1.
  if (auto* g = First<CanvasGroup>(o)) out += " alpha=" + Num(g->alpha());
  else if (auto* gr = First<Graphic>(o); gr && gr->color().a != 1) out += " alpha=" + Num(gr->color().a);
  if (auto* s = First<Selectable>(o)) out += std::string(" interactable=") + (s->IsInteractable() ? "true" : "false");
  if (auto* t = First<Toggle>(o)) out += std::string(" isOn=") + (t->isOn() ? "true" : "false");
  if (auto* f = First<InputField>(o); f && f->isFocused()) out += " focus";
  out += '\n';
  // Inactive children are listed as well; destroyed ones are left out with everything below them.
  for (const auto& child : o.transformRef().children())
    if (!child->IsDestroyed()) DumpNode(*child, depth + 1, out);
}

}  // namespace

Ref<SceneObject> UiDriver::Find(std::string_view path) {
  size_t slash = path.find('/');
  // "Canvas/Panel/Label" looks for a root named Canvas and hands "Panel/Label" to its transform.
  // With no slash the whole path is the root name.
  std::string_view root = path.substr(0, slash);
  for (const auto& r : Engine::Get().roots()) {
    if (r->IsDestroyed() || r->name() != root) continue;
    if (slash == std::string_view::npos) return Ref<SceneObject>(r);
    auto t = r->transformRef().Find(path.substr(slash + 1));
    if (auto p = t.Get(); p && p->owner()) return Ref<SceneObject>(p->owner());
    // The first live root with the name settles the search: a miss below it does not go on to
    // another root of that name.
    return {};
  }
  return {};
}

Vector2 UiDriver::CenterOf(const SceneObject& obj) {
  if (auto* rt = dynamic_cast<RectTransform*>(&obj.transformRef())) {
    Vector3 c = rt->TransformPoint(Vector3(rt->rect().center()));
    return {c.x, c.y};
  }
  Vector3 p = obj.transformRef().position();
  return {p.x, p.y};
}

std::string UiDriver::ClickAt(Vector2 p) {
  auto& es = EventSystem::current();
  es.PointerDown(p);
  // Read between press and release, so it names what the press hit whatever the release does to
  // the pointer state.
  Ref<SceneObject> hit = es.pointer().pointerPressRaycast.gameObject;
  Ref<SceneObject> clicked = es.PointerUp(p);
  if (auto c = clicked.Get()) return c->name();
  if (auto h = hit.Get()) return h->name();
  return "";
}

std::string UiDriver::Click(std::string_view path) { return ClickAt(CenterOf(*Require(path))); }

void UiDriver::Type(std::string_view path, std::string_view text) {
  auto o = Require(path);
  auto& es = EventSystem::current();
  if (auto f = o->GetComponent<InputField>(); f.alive()) {
    // A field that is already selected is not selected again, only activated.
    if (!(es.currentSelectedGameObject() == o)) es.SetSelectedGameObject(o);
    f->ActivateInputField();
  } else {
    es.SetSelectedGameObject(o);
  }
  // A character outside the basic plane arrives as two keystrokes, one for each surrogate.
  for (char16_t u : base::ToUtf16(text)) es.KeyChar(u);
}

void UiDriver::Submit() { EventSystem::current().KeyChar(u'\n'); }

void UiDriver::Drag(std::string_view path, Vector2 delta, int steps) {
  Vector2 from = CenterOf(*Require(path));
  auto& es = EventSystem::current();
  es.PointerDown(from);
  // Guarantees at least one move between press and release, even for a zero or negative step
  // count.
  if (steps < 1) steps = 1;
  // Positions are measured from the start, not added up: a delta of 100 in 5 steps visits 20, 40,
  // 60, 80 and 100.
  for (int i = 1; i <= steps; ++i) es.PointerMove(from + delta * (static_cast<float>(i) / static_cast<float>(steps)));
  es.PointerUp(from + delta);
}

std::string UiDriver::TextOf(std::string_view path) {
  auto o = Require(path);
  // The input field is tried first, through its label if it has one, so an object holding both a
  // field and a text reports the field.
  if (auto f = o->GetComponent<InputField>(); f.alive()) {
    if (auto t = f->textComponent().Get()) return t->text();
    return f->shownText();
  }
  if (auto t = o->GetComponent<Text>(); t.alive()) return t->text();
  if (auto t = o->GetComponentInChildren<Text>(true); t.alive()) return t->text();
  return "";
}

std::string UiDriver::Dump(const Ref<SceneObject>& root) {
  std::string out;
  // A null or destroyed root gives an empty string.
  if (auto o = root.Get(); o && !o->IsDestroyed()) DumpNode(*o, 0, out);
  return out;
}

std::string UiDriver::Dump(std::string_view path) { return Dump(Require(path)); }

}  // namespace engine::ui
