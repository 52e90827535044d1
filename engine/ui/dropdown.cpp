/*
 * Runs a drop-down: keeps the options and chosen index, mirrors them in a caption, and builds the
 * open list from a template. Show copies the template, points the copied item's references into
 * the copy, clones that item per option and finally adds a blocker behind the list. A toggle
 * change on an item goes to OnSelectItem, which stores the value and calls Hide. list_, items_ and
 * blocker_ describe the open state, and Hide clears them together.
 */
#include "engine/ui/dropdown.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine::ui {

namespace {

// A reference into a copied tree points at the original (copies keep their references): move it
// to the object at the same place below `to`.
template <class T>
Ref<T> Remap(const Ref<T>& ref, const Transform& from, const Transform& to) {
  auto p = ref.Get();
  if (!p) return ref;
  std::vector<std::string> names;
  // Names are gathered from the component's object up to, but not including, `from`, then joined
  // in reverse: "Label", "Item" becomes "Item/Label". The root's own name plays no part, so Show
  // may rename the list before remapping.
  const Transform* t = &p->owner()->transformRef();
  while (t && t != &from) {
    names.push_back(t->owner() ? t->owner()->name() : std::string());
    auto parent = t->parent().Get();
    t = parent.get();
  }
  if (!t) return ref;  // not inside the copied tree
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
  // An empty path means the component sits on the root itself, so `to` is used without a search.
  auto found = path.empty() ? Ref<Transform>(const_cast<Transform*>(&to)) : to.Find(path);
  auto o = found.Get();
  return o && o->owner() ? o->owner()->GetComponent<T>() : Ref<T>();
}

void RemapItem(DropdownItem& item, const Transform& from, const Transform& to) {
  item.text = Remap(item.text, from, to);
  item.image = Remap(item.image, from, to);
  item.toggle = Remap(item.toggle, from, to);
  item.rectTransform = Remap(item.rectTransform, from, to);
}

}  // namespace

void Dropdown::set_options(std::vector<OptionData> o) {
  options_ = std::move(o);
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& o) {
  options_.insert(options_.end(), o.begin(), o.end());
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options_.push_back({t, {}});
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options_.clear();
  value_ = 0;
  RefreshShownValue();
}

// Clamps to the valid indices: with 3 options, 7 becomes 2 and -1 becomes 0; with no options the
// value is 0. An unchanged value refreshes the caption but sends no event, even when `send` is
// set.
void Dropdown::Set(int v, bool send) {
  int top = options_.empty() ? 0 : static_cast<int>(options_.size()) - 1;
  v = std::clamp(v, 0, top);
  if (v == value_) {
    RefreshShownValue();
    return;
  }
  value_ = v;
  RefreshShownValue();
  if (send) on_value_changed_.Invoke(value_);
}

void Dropdown::RefreshShownValue() {
  // Clamped again because replacing the options leaves value_ alone: a value of 5 with 3 new
  // options shows the option at index 2.
  const OptionData* o = options_.empty() ? nullptr : &options_[static_cast<size_t>(std::clamp(value_, 0, static_cast<int>(options_.size()) - 1))];
  if (auto t = caption_text_.Get()) t->set_text(o ? o->text : std::string());
  if (auto i = caption_image_.Get()) {
    i->set_sprite(o ? o->image : Ref<Sprite>());
    i->set_enabled(o && o->image.alive());
  }
}

void Dropdown::OnPointerClick(PointerEventData& /*e*/) { Show(); }
void Dropdown::OnSubmit() { Show(); }

// The blocker hangs below the root canvas rather than below this object, so it would stay over the
// screen if it were not removed here.
void Dropdown::OnDisable() {
  Hide();
  Selectable::OnDisable();
}

void Dropdown::OnDestroy() { Hide(); }

Ref<SceneObject> Dropdown::CreateDropdownList(const Ref<SceneObject>& p_template) {
  return Instantiate(p_template, transform());
}

void Dropdown::DestroyDropdownList(const Ref<SceneObject>& p_list) { engine::Destroy(p_list); }

Ref<DropdownItem> Dropdown::CreateItem(const Ref<DropdownItem>& p_item_template) {
  auto copy = Instantiate(p_item_template->gameObject(), p_item_template->transform()->parent());
  return copy->GetComponent<DropdownItem>();
}

Ref<SceneObject> Dropdown::CreateBlocker(const Ref<Canvas>& p_root_canvas) {
  auto blocker = SceneObject::Create("Blocker", true);
  if (auto c = p_root_canvas.Get()) blocker->transform()->SetParent(c->transform(), false);
  auto rt = blocker->transform().As<RectTransform>();
  // Anchors at opposite corners with a zero size delta stretch the blocker over its whole parent.
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({1, 1});
  rt->SetSizeDelta({0, 0});
  auto canvas = blocker->AddComponent<Canvas>();
  canvas->set_overrideSorting(true);
  int order = kListSortingOrder;
  if (auto list = list_.Get())
    if (auto lc = list->GetComponent<Canvas>(); lc.alive()) order = lc->sortingOrder();
  // One below the list, normally 29999, so the list's items get a tap first and the blocker gets
  // those that miss it. This reads list_, which Show must have set before.
  canvas->set_sortingOrder(order - 1);
  blocker->AddComponent<GraphicRaycaster>();
  // The clear image draws nothing visible but gives the raycast a graphic to hit.
  blocker->AddComponent<Image>()->set_color(Color::clear());
  Ref<Dropdown> self = RefTo(this);
  blocker->AddComponent<Button>()->onClick().AddListener([self] {
    if (self.alive()) self->Hide();
  });
  return blocker;
}

void Dropdown::DestroyBlocker(const Ref<SceneObject>& p_blocker) { engine::Destroy(p_blocker); }

void Dropdown::Show() {
  if (!IsActive() || !IsInteractable() || list_.alive()) return;
  auto tmpl = template_rect_.Get();
  if (!tmpl) {
    Log::Error("The dropdown template is not assigned.");
    return;
  }
  auto list = CreateDropdownList(tmpl->gameObject());
  if (!list.alive()) return;
  list->set_name("Dropdown List");
  list->SetActive(true);
  // Stored before the items and blocker are made: CreateBlocker reads it, and a second Show
  // returns early while it is alive.
  list_ = list;
  auto canvas = list->GetComponent<Canvas>();
  if (canvas.IsNull()) canvas = list->AddComponent<Canvas>();
  canvas->set_overrideSorting(true);
  canvas->set_sortingOrder(kListSortingOrder);
  if (list->GetComponent<GraphicRaycaster>().IsNull()) list->AddComponent<GraphicRaycaster>();

  auto item_template = list->GetComponentInChildren<DropdownItem>(true);
  items_.clear();
  if (auto it = item_template.Get()) {
    // First of two remaps. The item inside the list must refer to the list's own parts before it
    // is cloned; otherwise the second remap would find references outside the item and leave them
    // on the original template.
    RemapItem(*it, *tmpl, list->transformRef());
    it->gameObject()->SetActive(false);
    for (size_t i = 0; i < options_.size(); ++i) {
      auto item = CreateItem(item_template);
      auto p = item.Get();
      if (!p) continue;
      RemapItem(*p, it->owner()->transformRef(), p->owner()->transformRef());
      const OptionData& o = options_[i];
      p->gameObject()->set_name("Item " + std::to_string(i) + ": " + o.text);
      p->gameObject()->SetActive(true);
      if (auto t = p->text.Get()) t->set_text(o.text);
      if (auto img = p->image.Get()) {
        img->set_sprite(o.image);
        img->set_enabled(o.image.alive());
      }
      if (auto toggle = p->toggle.Get()) {
        toggle->set_group({});
        // Set silently and before the listener is added, so marking the current option does not
        // count as choosing it.
        toggle->SetIsOnWithoutNotify(static_cast<int>(i) == value_);
        Ref<Dropdown> self = RefTo(this);
        int index = static_cast<int>(i);
        // The toggle's new state is ignored: tapping the option already chosen switches it off,
        // yet it still counts as a choice and closes the list.
        toggle->onValueChanged().AddListener([self, index](bool) {
          if (self.alive()) self->OnSelectItem(index);
        });
      }
      items_.push_back(item);
    }
  } else {
    Log::Warning("The dropdown template has no item.");
  }
  auto root = canvas->rootCanvas();
  // The canvas above the dropdown is preferred; the list's own root serves when there is none.
  if (auto own = GetComponentInParent<Canvas>(); own.alive()) root = own->rootCanvas();
  blocker_ = CreateBlocker(root);
}

// May be called when nothing is open: the destroy calls are skipped and the fields are simply
// cleared. Items are handed to DestroyItem before their list goes, so an override still finds them
// alive.
void Dropdown::Hide() {
  if (auto list = list_.Get()) {
    for (const auto& item : items_) DestroyItem(item);
    DestroyDropdownList(list_);
  }
  list_ = {};
  items_.clear();
  if (blocker_.alive()) DestroyBlocker(blocker_);
  blocker_ = {};
  if (IsActive() && IsInteractable()) Select();
}

void Dropdown::OnSelectItem(int index) {
  // Listeners of the value run here, while the list is still open.
  set_value(index);
  Hide();
}

}  // namespace engine::ui
