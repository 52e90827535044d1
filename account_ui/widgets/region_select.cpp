/*
 * A dropdown for choosing a region by its number, with flags filled in over several frames. Awake
 * builds one option for each region, and Update replaces the placeholder images in batches. On
 * opening, CreateItem collects the widgets of each row and CreateBlocker fills in their texts and
 * scrolls to the selection; DestroyBlocker drops them again. Options, regions and collected
 * widgets are matched by index, so their order must stay the same.
 */
#include "account_ui/widgets/region_select.h"

#include <fmt/format.h>

#include <algorithm>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/scroll_rect.h"
#include "sdk/core/client_helper.h"

namespace com::zarn::sdk {

namespace {

template <class T>
bool Live(const engine::Ref<T>& r) {
  return r.alive();
}

}  // namespace

// Gives the four interaction states one colour, so hovering or pressing does not change the
// background; the other fields of the block are kept.
void RegionSelect::SetTints(engine::Color p_color) {
  auto block = colors();
  block.normalColor = p_color;
  block.highlightedColor = p_color;
  block.pressedColor = p_color;
  block.selectedColor = p_color;
  set_colors(block);
}

void RegionSelect::Awake() {
  Dropdown::Awake();
  __drop_show = false;
  __focus_changed = false;
  if (Live(captionText())) captionText()->set_color(UIStyle::INPUT_FOCUS_OUT);
  SetTints(UIStyle::INPUT_BACK_NORM);
  // Styles the template's toggle, the item that CreateItem receives as its model.
  if (auto tmpl = template_().Get()) {
    auto item = tmpl->gameObject()->GetComponentInChildren<engine::ui::DropdownItem>(true);
    if (auto it = item.Get(); it && Live(it->toggle)) {
      auto block = it->toggle->colors();
      block.normalColor = UIStyle::INPUT_BACK_NORM;
      block.highlightedColor = UIStyle::INPUT_BACK_EDIT;
      block.pressedColor = UIStyle::INPUT_BACK_EDIT;
      it->toggle->set_colors(block);
    }
  }
  auto gui = ZarnGUI::Instance();
  if (gui.alive()) __region_list = gui->RegionInfoList();
  if (!gui.alive() || !__region_list) {
    __region_list = nullptr;
    engine::Log::Warning("ZarnSDK.GUI.RegionSelect.Init gui is null.");
    return;
  }
  ClearOptions();
  std::string region = ClientHelper::GetRegionCode();
  __empty_sprite = gui->GetSprite("empty");
  std::vector<OptionData> options;
  int selected = 0;
  // A null region still gets an option, "+0", so that option i keeps matching region i. Only the
  // entry for the current region gets its flag at once; the rest share the empty sprite until
  // Update reaches them.
  for (size_t i = 0; i < __region_list->size(); ++i) {
    const auto& info = (*__region_list)[i];
    OptionData o;
    o.text = fmt::format("+{0}", info ? info->idd : 0);
    bool own = info && info->iso2 == region;
    o.image = own ? gui->GetFlagSprite(info->iso2) : __empty_sprite;
    if (own) selected = static_cast<int>(i);
    options.push_back(std::move(o));
  }
  set_options(std::move(options));
  // Selects the user's own region, or entry 0 if none matches, without telling listeners, as
  // nobody has made a choice yet.
  SetValueWithoutNotify(selected);
  __init_idx = 0;
  __initing = !this->options().empty();
}

// Works on a copy of the options and sets the whole list back. An index outside either list is
// ignored.
void RegionSelect::LoadFlag(size_t p_index) {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive() || !__region_list || p_index >= __region_list->size() || p_index >= options().size()) return;
  const auto& info = (*__region_list)[p_index];
  auto options = this->options();
  options[p_index].image = info ? gui->GetFlagSprite(info->iso2) : __empty_sprite;
  set_options(std::move(options));
}

void RegionSelect::Update() {
  // If the GUI is gone, loading pauses with __init_idx kept, and carries on from there once it is
  // back.
  if (!__initing || !ZarnGUI::Instance().alive()) return;
  const int count = static_cast<int>(options().size());
  for (int n = 0; n < kFlagsPerFrame && __initing; ++n) {
    LoadFlag(static_cast<size_t>(__init_idx));
    ++__init_idx;
    __initing = __init_idx < count;
  }
  // Reached with loading finished only on the frame that loads the last flag. A list already open
  // then still shows placeholders, so its images are updated once.
  if (!__initing && __drop_show) RefreshListImages();
}

void RegionSelect::RefreshListImages() {
  const auto& options = this->options();
  // With fewer images than options, some row had no image and the indexes no longer match, so
  // nothing is touched.
  if (options.empty() || __image_list.size() < options.size()) return;
  for (size_t i = 0; i < options.size(); ++i)
    if (Live(__image_list[i])) __image_list[i]->set_sprite(options[i].image);
}

// Null when there is no list, when the value is out of range, or when the entry itself is null.
std::shared_ptr<RegionInfo> RegionSelect::GetRegionInfo() const {
  if (!__region_list) return nullptr;
  int v = value();
  if (v < 0 || static_cast<size_t>(v) >= __region_list->size()) return nullptr;
  return (*__region_list)[static_cast<size_t>(v)];
}

// The first region with this number wins where several share it; an unknown number leaves the
// selection as it was.
void RegionSelect::SetRegionCode(int p_idd) {
  if (!__region_list) return;
  for (size_t i = 0; i < __region_list->size(); ++i) {
    const auto& info = (*__region_list)[i];
    if (!info || info->idd != p_idd) continue;
    // Update may not have reached this entry yet, so its flag is loaded before the selection moves
    // to it.
    if (i < options().size() && options()[i].image == __empty_sprite) LoadFlag(i);
    set_value(static_cast<int>(i));
    return;
  }
}

// Appends each row's widgets in creation order, which is what ties list positions to regions. A
// row lacking one of the named children leaves that list short, and the size checks elsewhere then
// skip it.
engine::Ref<engine::ui::DropdownItem> RegionSelect::CreateItem(const engine::Ref<engine::ui::DropdownItem>& p_item_template) {
  auto item = Dropdown::CreateItem(p_item_template);
  auto p = item.Get();
  if (!p) return item;
  auto own = p->transform();
  for (int i = 0; i < own->childCount(); ++i) {
    auto child = own->GetChild(i)->gameObject();
    const std::string& name = child->name();
    if (name == "Item Region" || name == "Item Code") {
      auto text = child->GetComponent<engine::ui::Text>();
      if (!Live(text)) continue;
      text->set_color(UIStyle::INPUT_FOCUS_OUT);
      (name == "Item Region" ? __text_region_list : __text_code_list).push_back(text);
    } else if (name == "Image Region") {
      auto image = child->GetComponent<engine::ui::Image>();
      if (Live(image)) __image_list.push_back(image);
    }
  }
  return item;
}

// Expects the rows to have been collected by CreateItem already. A text list shorter than the
// region list is left alone, as its positions could belong to other regions.
engine::Ref<engine::SceneObject> RegionSelect::CreateBlocker(const engine::Ref<engine::ui::Canvas>& p_root_canvas) {
  __drop_show = true;
  __focus_changed = true;
  if (__region_list && !__region_list->empty()) {
    const size_t count = __region_list->size();
    for (size_t i = 0; i < count && __text_region_list.size() >= count; ++i)
      if ((*__region_list)[i] && Live(__text_region_list[i])) __text_region_list[i]->set_text((*__region_list)[i]->name);
    for (size_t i = 0; i < count && __text_code_list.size() >= count; ++i)
      if ((*__region_list)[i] && Live(__text_code_list[i])) __text_code_list[i]->set_text("+" + std::to_string((*__region_list)[i]->idd));
    auto scroll = Live(dropdownList()) ? dropdownList()->GetComponent<engine::ui::ScrollRect>() : engine::Ref<engine::ui::ScrollRect>();
    if (Live(scroll) && Live(scroll->content())) {
      float content = scroll->content()->rect().height;
      auto* own = scroll->gameObject()->transform().As<engine::RectTransform>().raw();
      float view = own ? own->rect().height : 0;
      // Also keeps the divisor below above zero.
      if (content > view) {
        // Position 1 is the top. With 20 regions, content 1000 and view 200, a row is 50 high, so
        // value 4 gives 1 - 200 / 800 = 0.75. Value 19 gives a negative result, which the clamp
        // turns into 0, the bottom.
        float pos = 1 - (content / static_cast<float>(count)) * static_cast<float>(value()) / (content - view);
        scroll->set_verticalNormalizedPosition(std::clamp(pos, 0.0f, 1.0f));
      }
    }
  }
  return Dropdown::CreateBlocker(p_root_canvas);
}

void RegionSelect::DestroyBlocker(const engine::Ref<engine::SceneObject>& p_blocker) {
  __drop_show = false;
  __focus_changed = true;
  Dropdown::DestroyBlocker(p_blocker);
  // Each opening appends afresh, so entries left from this one would shift every index of the
  // next.
  __text_region_list.clear();
  __text_code_list.clear();
  __image_list.clear();
}

// Opening and closing only set flags; the colours are applied here once per change, after the base
// class has done its own work for the frame.
void RegionSelect::LateUpdate() {
  Dropdown::LateUpdate();
  if (!__focus_changed) return;
  __focus_changed = false;
  if (Live(captionText())) captionText()->set_color(__drop_show ? UIStyle::INPUT_FOCUS_IN : UIStyle::INPUT_FOCUS_OUT);
  SetTints(__drop_show ? UIStyle::INPUT_BACK_EDIT : UIStyle::INPUT_BACK_NORM);
}

void RegionSelect::OnDestroy() {
  Dropdown::OnDestroy();
  ClearOptions();
}

}  // namespace com::zarn::sdk
