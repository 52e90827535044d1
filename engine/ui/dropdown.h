#pragma once
// A drop-down list. `Show` copies the template as "Dropdown List" on an overriding canvas above
// everything, makes one item per option through the virtual `CreateItem`, then the full-screen
// blocker through the virtual `CreateBlocker` (a tap on it closes the list). `Hide` destroys the
// list and calls `DestroyBlocker`. Choosing an item sets the value and closes the list.
#include <string>
#include <vector>

#include "engine/ui/selectable.h"

namespace engine::ui {

class DropdownItem : public Component {
 public:
  Ref<Text> text;
  Ref<Image> image;
  Ref<RectTransform> rectTransform;
  Ref<Toggle> toggle;
};

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  static constexpr int kListSortingOrder = 30000;
  struct OptionData {
    std::string text;
    Ref<Sprite> image;
  };

  const Ref<RectTransform>& template_() const { return template_rect_; }
  void set_template(const Ref<RectTransform>& t) { template_rect_ = t; }
  const Ref<Text>& captionText() const { return caption_text_; }
  void set_captionText(const Ref<Text>& t) { caption_text_ = t; RefreshShownValue(); }
  const Ref<Image>& captionImage() const { return caption_image_; }
  void set_captionImage(const Ref<Image>& i) { caption_image_ = i; RefreshShownValue(); }
  const Ref<Text>& itemText() const { return item_text_; }
  void set_itemText(const Ref<Text>& t) { item_text_ = t; }
  const Ref<Image>& itemImage() const { return item_image_; }
  void set_itemImage(const Ref<Image>& i) { item_image_ = i; }

  const std::vector<OptionData>& options() const { return options_; }
  void set_options(std::vector<OptionData> o);
  void AddOptions(const std::vector<OptionData>& o);
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();
  int value() const { return value_; }
  void set_value(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  void RefreshShownValue();
  UIEvent<int>& onValueChanged() { return on_value_changed_; }

  void Show();
  void Hide();
  bool IsExpanded() const { return list_.alive(); }
  const Ref<SceneObject>& dropdownList() const { return list_; }
  const Ref<SceneObject>& blocker() const { return blocker_; }
  const std::vector<Ref<DropdownItem>>& items() const { return items_; }

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  virtual Ref<SceneObject> CreateDropdownList(const Ref<SceneObject>& p_template);
  virtual void DestroyDropdownList(const Ref<SceneObject>& p_list);
  virtual Ref<DropdownItem> CreateItem(const Ref<DropdownItem>& p_item_template);
  virtual void DestroyItem(const Ref<DropdownItem>& /*p_item*/) {}
  virtual Ref<SceneObject> CreateBlocker(const Ref<Canvas>& p_root_canvas);
  virtual void DestroyBlocker(const Ref<SceneObject>& p_blocker);

 private:
  void Set(int v, bool send);
  void OnSelectItem(int index);
  Ref<RectTransform> template_rect_;
  Ref<Text> caption_text_;
  Ref<Image> caption_image_;
  Ref<Text> item_text_;
  Ref<Image> item_image_;
  std::vector<OptionData> options_;
  int value_ = 0;
  UIEvent<int> on_value_changed_;
  Ref<SceneObject> list_;
  Ref<SceneObject> blocker_;
  std::vector<Ref<DropdownItem>> items_;
};

}  // namespace engine::ui
