#pragma once
// The home views: the screen the interface manager keeps beneath every panel.
//
// "view_alone" (AloneLogin): one sign-in button that opens the login panel.
// "view_cache" (CacheLogin): the remembered account with enter and exit.
// "view_ingame" (GameTest): the in-game account view with the avatar and the account operations.
//
// The two sign-in views are policy views: their buttons work only once the player has agreed to
// the terms with the toggle; the agreement is kept in the preference store under
// "player_policy_key" and shared by every policy view.
#include <memory>
#include <string>
#include <vector>

#include "account_ui/widgets/ui_view_base.h"
#include "engine/routine.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class PolicyView : public UIViewBase {
 public:
  PolicyView();

  void Awake() override;
  void OnDestroy() override;

  // A toggle exists and is on.
  bool IsAgreeOn() const;
  // The first button under the transform with that name (the first of all for ""); nothing
  // when there is none.
  void RegisterSelectable(const engine::Ref<engine::Transform>& p_transform, const std::string& p_name);
  void RegisterSelectable(const engine::Ref<engine::Component>& p_component, const std::string& p_name);
  // Repaints the registered buttons: "button_white" when agreed, else "button_disenable". They
  // stay clickable; their handlers test the agreement.
  void UpdateInteractable();
  void OnToggleChangeHandler(bool p_bool);

  const engine::Ref<engine::RectTransform>& Root() const { return __root; }
  const engine::Ref<engine::ui::Toggle>& toggle() const { return __toggle; }
  const std::vector<engine::Ref<engine::ui::Button>>& buttons() const { return __button_list; }

  const std::string KEY_POLICY_CACHE;

 protected:
  // The derived view's set-up; this one translates the "@" labels.
  virtual void OnAwake() { TranslatePrefabLabel(); }
  // The toast "TxService" when not agreed; true when agreed.
  bool CheckAgree();

  engine::Ref<engine::ui::Toggle> __toggle;
  bool __toggle_locked = false;
  std::vector<engine::Ref<engine::ui::Button>> __button_list;
  engine::Ref<engine::RectTransform> __root;
};

class AloneLogin : public PolicyView {
 public:
  void OnLoginClick();

 protected:
  void OnAwake() override;
};

class CacheLogin : public PolicyView {
 public:
  void OnDestroy() override;

  void OnEnterClick();
  void OnExitClick();
  void OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnLogoutResultHandler();

 protected:
  void OnAwake() override;

 private:
  void OnExitConfirm(bool p_sure);
  bool __joined = false;
};

class GameTest : public UIViewBase {
 public:
  static constexpr const char* RESET = "pwd_reset";
  static constexpr const char* BIND = "bind";
  static constexpr const char* EXIT = "exit";
  static constexpr const char* LOGOUT = "logout";
  static constexpr const char* DELETE = "delete";
  static constexpr int kAvatarAttempts = 3;

  class APIButton {
   public:
    int index = 0;
    engine::Ref<engine::ui::Button> button;
    engine::Ref<engine::ui::Text> text;
    std::string api;
  };

  std::shared_ptr<ITranslator> GetPrefabLabelTranslator() override;
  void Awake() override;
  void OnDestroy() override;

  void OnApiButtonClickHandler(const APIButton& p_btn);
  // Loads the picture at the address into the avatar image: at most three attempts, each with a
  // fresh "r" query value. Only http and https addresses are fetched.
  engine::Routine LoadAvatar(std::string p_url);
  void OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnLogoutResultHandler();

  // The "r" value of a random draw in [0, 1]: trunc(value * 2^31), at most 2147483647.
  static int32_t AvatarNonce(float p_value);

  const std::vector<APIButton>& apiButtons() const { return __buttons; }
  const engine::Ref<engine::ui::Image>& avatarImage() const { return __image_avatar; }
  const engine::Ref<engine::ui::Button>& logoutButton() const { return __logout; }

 private:
  bool EnsureManager();
  void ShowAlert(const std::string& p_local_key, std::function<void(bool)> p_callback);
  void InitAvatar();

  engine::Ref<engine::ui::Image> __image_avatar;
  engine::Ref<engine::SceneObject> __box_avatar;
  engine::Ref<engine::Transform> __root;
  engine::Ref<engine::ui::Button> __logout;
  std::vector<APIButton> __buttons;
  engine::Ref<engine::Sprite> __avatar_sprite;  // made from a download; destroyed with the view
  bool __joined = false;
};

}  // namespace com::zarn::sdk
