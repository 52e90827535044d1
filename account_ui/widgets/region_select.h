#pragma once
// The dialling-code drop-down of the phone inputs: "+<code>" options with country flags, the
// device's region preselected, flags loaded two per frame.
#include <memory>
#include <string>
#include <vector>

#include "account_ui/manager/ui_utils.h"
#include "engine/ui/dropdown.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class RegionSelect : public engine::ui::Dropdown {
 public:
  static constexpr int kFlagsPerFrame = 2;

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;

  // The region of the selected option; null without a list or with a selection outside it.
  std::shared_ptr<RegionInfo> GetRegionInfo() const;
  // Selects the first region with that dialling code; nothing when none has it.
  void SetRegionCode(int p_idd);

  template <class T>
  static engine::Ref<T> GetComponent(const engine::Ref<engine::Transform>& p_trans, const std::string& p_name) {
    auto t = p_trans.Get();
    if (!t) return {};
    auto child = t->Find(p_name);
    if (!child.alive()) return {};
    return child->gameObject()->template GetComponent<T>();
  }

  bool initing() const { return __initing; }
  bool dropShow() const { return __drop_show; }

 protected:
  engine::Ref<engine::ui::DropdownItem> CreateItem(const engine::Ref<engine::ui::DropdownItem>& p_item_template) override;
  engine::Ref<engine::SceneObject> CreateBlocker(const engine::Ref<engine::ui::Canvas>& p_root_canvas) override;
  void DestroyBlocker(const engine::Ref<engine::SceneObject>& p_blocker) override;

 private:
  void SetTints(engine::Color p_color);
  void LoadFlag(size_t p_index);
  void RefreshListImages();

  RegionList __region_list;
  std::vector<engine::Ref<engine::ui::Text>> __text_region_list;
  std::vector<engine::Ref<engine::ui::Text>> __text_code_list;
  std::vector<engine::Ref<engine::ui::Image>> __image_list;
  bool __initing = false;
  int __init_idx = 0;
  bool __drop_show = false;
  engine::Ref<engine::Sprite> __empty_sprite;
  bool __focus_changed = false;
};

}  // namespace com::zarn::sdk
