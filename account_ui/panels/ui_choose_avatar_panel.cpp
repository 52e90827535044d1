/*
 * Builds a scrollable grid of avatar cells from one template row, tracks which cell is selected
 * and reports the choice through a handler. Awake reads the login state once, copies the row as
 * often as the ids need, fills the cells and subscribes to orientation changes; OnDestroy ends
 * that subscription. A click travels from the button through the cell to the panel, which updates
 * the selection on all cells. The sure and cancel buttons then answer from that state and hide the
 * panel.
 */
#include "account_ui/panels/ui_choose_avatar_panel.h"

#include <algorithm>
#include <string>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

namespace {

constexpr float kLandscapeHeight = 900;
constexpr float kPortraitHeight = 1070;
constexpr float kRowHeight = 298;
constexpr float kRowGap = 18;

// Gives a null sprite once the GUI manager is gone, so callers need no check of their own.
Ref<engine::Sprite> AtlasSprite(const std::string& p_name) {
  auto gui = ZarnGUI::Instance();
  return gui.alive() ? gui->GetSprite(p_name) : Ref<engine::Sprite>();
}

std::string Indexed(const char* p_name, int p_index) { return std::string(p_name) + " (" + std::to_string(p_index) + ")"; }

}  // namespace

// ---- AvatarCell ----

UIChooseAvatarPanel::AvatarCell::AvatarCell(const Ref<engine::Transform>& p_tf, int p_id, ChooseHandler p_handler)
    : __transform(p_tf), __id(p_id), __choose_handler(std::move(p_handler)) {
  __image_avatar = UIUtils::GetComponent<engine::ui::Image>(p_tf, "Image_avatar");
  if (auto tf = p_tf.Get()) {
    if (auto owner = tf->owner()) __image_select = owner->GetComponent<engine::ui::Image>();
  }
  // The unselected look is set by hand here because SetSelect(false) on a new cell returns early:
  // __selected already starts as false.
  if (auto frame = __image_select.Get()) frame->set_sprite(AtlasSprite("empty"));
  if (auto mark = UIUtils::GetChild(p_tf, "Image_select").Get()) {
    __view_select = engine::RefTo(mark->owner());
    mark->owner()->SetActive(false);
  }
  // Id 0 has no atlas icon to load, so the picture already on the template stays.
  if (__id > 0)
    if (auto image = __image_avatar.Get()) image->set_sprite(AtlasSprite("icon_avatar_" + std::to_string(__id)));
}

Ref<engine::Sprite> UIChooseAvatarPanel::AvatarCell::sprite() const {
  auto image = __image_avatar.Get();
  return image ? image->sprite() : Ref<engine::Sprite>();
}

void UIChooseAvatarPanel::AvatarCell::SetSelect(bool p_selected) {
  // Keeping the flag and the visuals in step lets callers pass the same state repeatedly without
  // touching the sprites again.
  if (__selected == p_selected) return;
  __selected = p_selected;
  if (auto mark = __view_select.Get()) mark->SetActive(p_selected);
  if (auto frame = __image_select.Get()) frame->set_sprite(AtlasSprite(p_selected ? "avatar_rect" : "empty"));
}

void UIChooseAvatarPanel::AvatarCell::OnButtonClickHandler() {
  if (__choose_handler) __choose_handler(*this);
}

// ---- UIChooseAvatarPanel ----

void UIChooseAvatarPanel::Awake() {
  UIPanel::Awake();
  InitOperateButton();
  Ref<UIChooseAvatarPanel> self = engine::RefTo(this);

  auto runtime = ZarnSDK::Runtime();
  const bool login = runtime && runtime->IsLogin();
  std::vector<int> ids;
  // Logged in this gives 0 to 4, five ids; otherwise 1 to 4, four ids.
  for (int id = login ? 0 : 1; id <= __AVATAR_LEN; ++id) ids.push_back(id);
  const int count = static_cast<int>(ids.size());
  // Rounds up so a partly filled row still counts: 4 ids give (4 + 2) / 3 = 2 rows, and 5 give 7 /
  // 3 = 2.
  __row_len = (count + __ROW_LEN - 1) / __ROW_LEN;
  // Rows are filled from last to first, so each cell is stored by index into a presized slot
  // instead of being appended.
  __cells.assign(ids.size(), nullptr);

  auto row0 = view_.alive() ? UIUtils::GetChild(view_, "Box_item (0)") : Ref<engine::Transform>();
  if (!row0.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UIChooseAvatarPanel: View/Box_item (0) missing.");
  } else {
    auto row_parent = row0->parent();
    const int first_index = row0->GetSiblingIndex();
    auto handler = [self](AvatarCell& p_cell) {
      if (auto panel = self.Get(); panel && self.alive()) panel->OnCellClickHandler(p_cell);
    };
    // Copies come from the untouched template row, so row 0 is filled last.
    for (int r = __row_len - 1; r >= 0; --r) {
      Ref<engine::Transform> row = row0;
      if (r > 0) {
        auto copy = engine::Instantiate(engine::RefTo(row0->owner()), row_parent);
        copy->set_name(Indexed("Box_item", r));
        row = copy->transform();
        // Each copy goes directly behind the template and pushes earlier copies down, so counting
        // r downwards leaves the rows in ascending order.
        row->SetSiblingIndex(first_index + 1);
      }
      for (int k = 0; k < __ROW_LEN; ++k) {
        const std::string name = Indexed("Box_avatar", k);
        auto box = UIUtils::GetChild(row, name);
        if (!box.alive()) {
          engine::Log::Warning("ZarnSDK.GUI.UIChooseAvatarPanel: " + Indexed("Box_item", r) + "/" + name + " missing.");
          continue;
        }
        // With 5 ids, row 1 cell 2 gives index 5, which is past the end, so that box is hidden.
        const int index = __ROW_LEN * r + k;
        if (index >= count) {
          box->owner()->SetActive(false);
          continue;
        }
        auto cell = std::make_shared<AvatarCell>(box, ids[static_cast<size_t>(index)], handler);
        // The listener holds the cell weakly, leaving __cells as the owner; a click after the cell
        // is gone does nothing.
        std::weak_ptr<AvatarCell> weak = cell;
        if (auto button = box->owner()->GetComponent<engine::ui::Button>(); button.alive())
          button->onClick().AddListener([weak] {
            if (auto c = weak.lock()) c->OnButtonClickHandler();
          });
        __cells[static_cast<size_t>(index)] = std::move(cell);
      }
    }
  }
  // Slots whose box was missing are still null. Removing them lets the selection loops dereference
  // each cell unchecked and keeps the id order.
  std::erase(__cells, nullptr);

  auto scroll = view_.alive() ? UIUtils::GetChild(view_, "Scroll View") : Ref<engine::Transform>();
  __tf_scroll = scroll.As<engine::RectTransform>();
  if (scroll.alive()) __tf_content = UIUtils::GetChild(scroll, "Avatart_content").As<engine::RectTransform>();
  if (!__tf_scroll.alive() || !__tf_content.alive())
    engine::Log::Warning("ZarnSDK.GUI.UIChooseAvatarPanel: View/Scroll View/Avatart_content missing.");

  // Must follow the erase, so that front() is a real cell. Logged-in players start with nothing
  // selected.
  if (!login && !__cells.empty()) __cells.front()->SetSelect(true);

  auto gui = ZarnGUI::Instance();
  // Applies the current orientation at once instead of waiting for a change; it needs __row_len
  // and both scroll transforms set above.
  OnOrientationChangeHandler(gui.alive() && gui->IsLandspace());
  if (gui.alive()) {
    gui->OnOrientationChange += Delegate<void(bool)>::Bind(self, &UIChooseAvatarPanel::OnOrientationChangeHandler);
    // Remembers the manager that was joined, so OnDestroy unsubscribes from that same one.
    __joined_gui = gui;
  }
}

void UIChooseAvatarPanel::OnDestroy() {
  UIPanel::OnDestroy();
  if (auto gui = __joined_gui.Get())
    gui->OnOrientationChange -= Delegate<void(bool)>::Bind(engine::RefTo(this), &UIChooseAvatarPanel::OnOrientationChangeHandler);
  __joined_gui = {};
}

void UIChooseAvatarPanel::OnOrientationChangeHandler(bool p_landspace) {
  auto view = view_.Get();
  if (!view) return;
  view->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, p_landspace ? kLandscapeHeight : kPortraitHeight);
  // The scroll view's height is read below, so the layout has to take in the new view height
  // first.
  engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*view);
  auto content = __tf_content.Get();
  auto scroll = __tf_scroll.Get();
  if (!content || !scroll) return;
  // Each row's height includes a gap, and the last row's is taken off: 2 * 298 - 18 = 578.
  const float rows = static_cast<float>(__row_len) * kRowHeight - kRowGap;
  content->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, std::max(scroll->rect().height, rows));
}

void UIChooseAvatarPanel::OnCellClickHandler(AvatarCell& p_cell) {
  if (p_cell.selected()) return;
  const int id = p_cell.id();
  // Ids are unique in the grid, so this selects the clicked cell and clears the previous one in a
  // single pass.
  for (auto& cell : __cells) cell->SetSelect(cell->id() == id);
}

void UIChooseAvatarPanel::OnClickSureHandler() {
  auto it = std::find_if(__cells.begin(), __cells.end(), [](const auto& c) { return c->selected(); });
  // With no cell selected the handler is not called, yet the panel still closes.
  if (it != __cells.end() && __finish_handler) __finish_handler(std::to_string((*it)->id()), (*it)->sprite());
  HidePanel();
}

void UIChooseAvatarPanel::OnClickCancelHandler() {
  if (__finish_handler) __finish_handler("", Ref<engine::Sprite>());
  HidePanel();
}

}  // namespace com::zarn::sdk
