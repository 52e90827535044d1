#pragma once
// The panel framework: every dialog of the account interface is a panel on the root of a
// template that the manager instantiates by name and destroys on hide.
//
// A panel finds its view ("View"), translates its "@" labels, joins the account client's
// notices and the manager's orientation changes when it wakes; on its first frame it plays its
// entrance animation and then adds the touch background. Derived panels override the virtual
// hooks and call the base's Awake and OnDestroy first.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account_ui/widgets/show_anim.h"
#include "account_ui/widgets/ui_view_base.h"
#include "sdk/account/popup_type.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class ZarnGUI;

class UIPanel : public UIViewBase {
 public:
  std::string PanelName;
  const engine::Ref<engine::RectTransform>& Root() const { return view_; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  virtual void OnStart() { InitTouchGround(); }
  virtual engine::Ref<ShowAnim> GetShowAnim();
  virtual void OnClickBackgroundHandler() { HidePanel(); }
  virtual void OnClickCancelHandler() { HidePanel(); }
  // A panel that wires a confirm button must override this.
  virtual void OnClickSureHandler();
  virtual bool CheckOnPopInfoHandler(PopupType /*p_type*/) { return false; }

  void HidePanel();
  void InitOperateButton();
  void InitTouchGround();
  void ShowShake();
  void SubmitShake() { ShowShake(); }
  void OnPopInfoHandler(PopupType p_type);
  void OnOrientationChangedHandler(bool p_landspace);

 protected:
  engine::Ref<engine::RectTransform> view_;

 private:
  void OnClickBackground() { OnClickBackgroundHandler(); }
  void OnClickCancel() { OnClickCancelHandler(); }
  void OnClickSure() { OnClickSureHandler(); }
  void OnStartFinished() { OnStart(); }
  engine::Ref<ZarnGUI> joined_gui_;
  bool joined_user_ = false;
};

class UIAlertPanel : public UIPanel {
 public:
  void Awake() override;
  engine::Ref<ShowAnim> GetShowAnim() override;
  void OnClickBackgroundHandler() override {}
  void OnClickSureHandler() override;
  void OnClickCancelHandler() override;
  void SetInfo(const std::string& p_info, bool p_cancelable, std::function<void(bool)> p_callback);

 private:
  engine::Ref<engine::ui::Button> btn_sure_, btn_cancel_;
  std::function<void(bool)> callback_;
};

class UIQueuePanel : public UIPanel {
 public:
  // What a panel wants restored when the chain comes back to it.
  class BackData {
   public:
    virtual ~BackData() = default;
  };
  struct PanelInfo {
    std::string name;
    std::shared_ptr<BackData> info;
  };
  using Stack = std::vector<PanelInfo>;

  virtual void OnPrevBackDataUpdateHandler() {}
  virtual std::shared_ptr<BackData> GetBackData() { return nullptr; }
  virtual void SetBackData(const std::shared_ptr<BackData>& /*p_info*/) {}

  engine::Ref<ShowAnim> GetShowAnim() override;
  void OnClickCancelHandler() override { HideBack(); }

  // Goes forward to another panel, which can come back to this one.
  void ShowPanel(const std::string& p_name);
  // Goes back one panel.
  void HideBack();
  // The back data an earlier panel of the chain left (0 or none: the panel just before).
  std::shared_ptr<BackData> GetPrevBackData(std::optional<int> p_index = std::nullopt) const;

  bool isBack() const { return is_back_; }
  bool frameBack() const { return frame_back_; }
  const std::shared_ptr<Stack>& prevPanels() const { return prev_panels_; }

 protected:
  // After a successful login from a panel: every panel goes, then the manager itself when the
  // configuration says so, else its home view is brought up to date.
  static void CloseAfterLogin(const std::shared_ptr<ResultInfo>& p_info);

 private:
  std::shared_ptr<Stack> prev_panels_;
  bool is_back_ = false;
  bool frame_back_ = false;
};

class UISwitchPanel : public UIQueuePanel {
 public:
  void Awake() override;
  virtual void OnSwichChangedHandler(int /*p_page*/) {}
  engine::Ref<engine::SceneObject> GetTab(int p_idx) const;
  void GotoTab(bool p_first) { OnToggleChangedHandler(p_first); }
  void OnToggleChangedHandler(bool p_bool);
  int CurrentPage() const { return current_page_; }
  const engine::Ref<engine::ui::Toggle>& toggle(int i) const { return toggle_list_[i & 1]; }

 private:
  engine::Ref<engine::ui::Toggle> toggle_list_[2];
  engine::Ref<engine::ui::Text> toggle_text_list_[2];
  engine::Ref<engine::SceneObject> tab_list_[2];
  int current_page_ = 0;
  bool toggle_lock_ = false;
};

}  // namespace com::zarn::sdk
