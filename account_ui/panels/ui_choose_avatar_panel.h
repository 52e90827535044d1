#pragma once
// The built-in avatar grid ("ui_choose_avatar"): three cells a row in a scroll view; a logged-in
// player also gets id 0 (the template's own picture). Sure hands (id as text, sprite) of the
// selected cell to the choose handler; cancel hands ("", null).
#include <memory>
#include <string>
#include <vector>

#include "account_ui/panels/ui_get_avatar_panel.h"
#include "account_ui/panels/ui_panel.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

namespace com::zarn::sdk {

class UIChooseAvatarPanel : public UIPanel {
 public:
  static constexpr int __AVATAR_LEN = 4;
  static constexpr int __ROW_LEN = 3;

  // One avatar of the grid on its cell object "Box_avatar ({0})".
  class AvatarCell {
   public:
    using ChooseHandler = std::function<void(AvatarCell&)>;
    AvatarCell(const engine::Ref<engine::Transform>& p_tf, int p_id, ChooseHandler p_handler);

    bool selected() const { return __selected; }
    const engine::Ref<engine::Transform>& transform() const { return __transform; }
    int id() const { return __id; }
    engine::Ref<engine::Sprite> sprite() const;

    void SetSelect(bool p_selected);
    void OnButtonClickHandler();

   private:
    bool __selected = false;
    engine::Ref<engine::Transform> __transform;
    int __id = 0;
    ChooseHandler __choose_handler;
    engine::Ref<engine::ui::Image> __image_avatar;
    engine::Ref<engine::ui::Image> __image_select;
    engine::Ref<engine::SceneObject> __view_select;
  };

  void Awake() override;
  void OnDestroy() override;
  void OnClickCancelHandler() override;
  void OnClickSureHandler() override;

  void SetChooseHandler(AvatarHandler p_handler) { __finish_handler = std::move(p_handler); }
  void OnOrientationChangeHandler(bool p_landspace);
  void OnCellClickHandler(AvatarCell& p_cell);

  const std::vector<std::shared_ptr<AvatarCell>>& cells() const { return __cells; }
  int rowLen() const { return __row_len; }

 private:
  AvatarHandler __finish_handler;
  std::vector<std::shared_ptr<AvatarCell>> __cells;
  int __row_len = 0;
  engine::Ref<engine::RectTransform> __tf_content;
  engine::Ref<engine::RectTransform> __tf_scroll;
  engine::Ref<ZarnGUI> __joined_gui;
};

}  // namespace com::zarn::sdk
