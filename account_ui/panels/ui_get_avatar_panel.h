#pragma once
// The avatar source panel ("ui_get_avatar"): a picture from the gallery or the camera through
// the device's picker, uploaded to the account service, or one of the built-in avatars through
// the grid panel. The caller's finish handler receives the avatar id and a sprite of it.
//
//   auto panel = gui->ShowPanelNow(UIDefind::UI_GET_AVATAR).As<UIGetAvatarPanel>();
//   if (panel.alive()) panel->SetFinishHandler([](const std::string& id, engine::Ref<engine::Sprite> s) { ... });
//
// While a pick, its upload or the picture's loading runs, the view is hidden and a tap on the
// background does nothing; after a failure the background closes the panel again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account_ui/panels/ui_panel.h"
#include "engine/assets/assets.h"
#include "engine/routine.h"
#include "sdk/core/records.h"

namespace engine::android {
class AndroidJavaClass;
}

namespace com::zarn::sdk {

// (avatar id, its sprite); the grid panel's cancel gives ("", null).
using AvatarHandler = std::function<void(const std::string& p_id, engine::Ref<engine::Sprite> p_image)>;

class UIGetAvatarPanel : public UIPanel {
 public:
  static constexpr const char* TEMP_AVATAR_NAME = "avatar.png";

  UIGetAvatarPanel();
  ~UIGetAvatarPanel() override;

  void Awake() override;
  void OnDestroy() override;
  engine::Ref<ShowAnim> GetShowAnim() override;
  void OnClickBackgroundHandler() override;

  void SetFinishHandler(AvatarHandler p_callback) { __callback = std::move(p_callback); }

  void OnPictureChooseHandler() { Choose(false); }
  void OnCameraChooseHandler() { Choose(true); }
  void OnBuildInChooseHandler();
  void OnCancelChooseHandler() { HidePanel(); }
  // The grid panel's answer.
  void OnChooseAvatarHandler(const std::string& p_id, engine::Ref<engine::Sprite> p_image);
  // The picker's answer through the SDK's bridge event.
  void OnOriginalEventHandler(const std::vector<std::string>& p_list);
  void OnUploadResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  engine::Routine LoadSprite();

  bool hideAble() const { return __hide_able; }
  const std::string& avatarUid() const { return __avatar_uid; }
  // The picture file the picker writes, '/' separated.
  static std::string AvatarPath();

 private:
  void Choose(bool p_camera);
  void ShowView(bool p_show);

  bool __hide_able = true;
  AvatarHandler __callback;
  std::unique_ptr<engine::android::AndroidJavaClass> __avatar_util;
  std::string __avatar_uid;
  bool __joined_sdk = false;
  bool __joined_user = false;
};

}  // namespace com::zarn::sdk
