/*
 * Lets the player pick an avatar from a picture, the camera or the built-in set, and hands its id
 * and image to a callback. The first two start a Java picker, whose answer comes back as an SDK
 * event; the picked file is then uploaded, loaded as a sprite and passed on. The built-in choice
 * opens a grid panel and skips the upload. Through these steps __hide_able tells whether a tap on
 * the background may close the panel.
 */
#include "account_ui/panels/ui_get_avatar_panel.h"

#include <filesystem>
#include <fmt/format.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_choose_avatar_panel.h"
#include "base/bool_text.h"
#include "base/number_text.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/web_request_texture.h"
#include "platform/android/android_java.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

namespace {

using ResultDelegate = Delegate<void(const std::shared_ptr<ResultInfo>&)>;
using EventDelegate = Delegate<void(const std::vector<std::string>&)>;

constexpr const char* kPickerClass = "com.zarn.common.SelectAvatar";
constexpr const char* kPickerEvent = "Choose Avatar";

}  // namespace

UIGetAvatarPanel::UIGetAvatarPanel() = default;
// Defined here, where AndroidJavaClass is a complete type, as a unique_ptr needs in order to
// delete it.
UIGetAvatarPanel::~UIGetAvatarPanel() = default;

// The meeting point of the steps: the picker is given the same file name, and both the upload and
// LoadSprite read from this path.
std::string UIGetAvatarPanel::AvatarPath() { return UIUtils::GetPersistentPath(TEMP_AVATAR_NAME); }

void UIGetAvatarPanel::Awake() {
  UIPanel::Awake();
  __hide_able = true;
  Ref<UIGetAvatarPanel> self = engine::RefTo(this);
  struct Entry {
    const char* name;
    void (UIGetAvatarPanel::*handler)();
  };
  for (const Entry& e : {Entry{"Button_picture", &UIGetAvatarPanel::OnPictureChooseHandler},
                         Entry{"Button_camera", &UIGetAvatarPanel::OnCameraChooseHandler},
                         Entry{"Button_buildin", &UIGetAvatarPanel::OnBuildInChooseHandler},
                         Entry{"Button_cancel", &UIGetAvatarPanel::OnCancelChooseHandler}}) {
    // A missing button is logged and skipped, so the remaining choices still work.
    auto button = view_.alive() ? UIUtils::GetComponent<engine::ui::Button>(view_, e.name) : Ref<engine::ui::Button>();
    if (button.alive()) button->onClick().AddListener(Delegate<void()>::Bind(self, e.handler));
    else engine::Log::Warning(std::string("ZarnSDK.GUI.UIGetAvatarPanel: View/") + e.name + " missing.");
  }
  // This event is static and can be joined without a user, so the two joins have separate flags.
  ZarnSDK::OnOriginalEvent += EventDelegate::Bind(self, &UIGetAvatarPanel::OnOriginalEventHandler);
  __joined_sdk = true;
  if (auto user = ZarnSDK::User()) {
    user->OnUploadAvatarResult += ResultDelegate::Bind(self, &UIGetAvatarPanel::OnUploadResultHandler);
    __joined_user = true;
  }
}

void UIGetAvatarPanel::OnDestroy() {
  UIPanel::OnDestroy();
  Ref<UIGetAvatarPanel> self = engine::RefTo(this);
  if (__joined_sdk) ZarnSDK::OnOriginalEvent -= EventDelegate::Bind(self, &UIGetAvatarPanel::OnOriginalEventHandler);
  __joined_sdk = false;
  if (__joined_user)
    if (auto user = ZarnSDK::User()) user->OnUploadAvatarResult -= ResultDelegate::Bind(self, &UIGetAvatarPanel::OnUploadResultHandler);
  __joined_user = false;
  __avatar_util.reset();
}

Ref<ShowAnim> UIGetAvatarPanel::GetShowAnim() { return gameObject()->AddComponent<FloatAnim>(); }

void UIGetAvatarPanel::OnClickBackgroundHandler() {
  if (__hide_able) HidePanel();
}

// Switches off the view and not the panel's own object, so the panel can still receive the
// picker's answer.
void UIGetAvatarPanel::ShowView(bool p_show) {
  if (auto view = view_.Get()) view->gameObject()->SetActive(p_show);
}

void UIGetAvatarPanel::Choose(bool p_camera) {
  // Set before the picker starts: a tap that closed the panel now would leave nobody to handle the
  // answer.
  __hide_able = false;
  ShowView(false);
  try {
    // Created on first use and kept for later picks. It sits inside the try, so a failed class
    // lookup is handled like a failed call.
    if (!__avatar_util) __avatar_util = std::make_unique<engine::android::AndroidJavaClass>(kPickerClass);
    auto gui = ZarnGUI::Instance();
    // Without an interface the picker is told portrait.
    const bool landscape = gui.alive() && gui->IsLandspace();
    __avatar_util->CallStatic("Choose", p_camera, std::string(TEMP_AVATAR_NAME), GetText("TxChooseAwatar"), landscape);
  } catch (const std::exception& e) {
    // No picker will answer: the panel takes taps again.
    engine::Log::Warning(std::string("ZarnSDK.GUI.UIGetAvatarPanel Choose failed: ") + e.what());
    __avatar_util.reset();
    __hide_able = true;
    ShowView(true);
  }
}

void UIGetAvatarPanel::OnOriginalEventHandler(const std::vector<std::string>& p_list) {
  // The event carries other messages too, so the first entry has to name the picker.
  if (p_list.empty() || p_list[0] != kPickerEvent) return;
  // The second entry must read 1: {"Choose Avatar", "1"} goes on to the upload, while {"Choose
  // Avatar", "0"} or a list without a second entry closes the panel. The size is tested first
  // because the entry is read right after.
  if (p_list.size() < 2 || base::text::ParseInt32(p_list[1]) != 1) {
    HidePanel();
    return;
  }
  const std::string path = AvatarPath();
  auto bytes = UIUtils::ReadBytes(path);
  engine::Log::Info(fmt::format("{0}.UIGetAvatarPanel: valid = {1}, select path = {2}", ZarnGUI::TAG, base::BoolText(bytes.has_value()), path));
  if (!bytes) {
    __hide_able = true;
    engine::Log::Error("ZarnSDK.GUI.UIGetAvatarPanel Invalid image when OnOriginalEventHandler\xEF\xBC\x9A" + path);
    return;
  }
  auto user = ZarnSDK::User();
  // A refused upload sends no answer: the background closes the panel again.
  if (!user || !user->UploadAvatar(*bytes, std::filesystem::path(TEMP_AVATAR_NAME).extension().string())) __hide_able = true;
}

void UIGetAvatarPanel::OnUploadResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  // Failures are the interface manager's alerts; the panel only waits for the background.
  if (!p_info || !p_info->success) {
    __hide_able = true;
    return;
  }
  auto info = std::dynamic_pointer_cast<AvatarInfo>(p_info);
  // A result of the wrong type and one without an avatar both end up as null here and share the
  // warning below.
  auto avatar = info ? info->GetAvatar() : nullptr;
  if (!avatar) {
    __hide_able = true;
    engine::Log::Warning(fmt::format("{0}.UIGetAvatarPanel Invalid data when OnUploadResultHandler:{1}", ZarnGUI::TAG, p_info->ToString()));
    return;
  }
  // Kept in a member because the callback needs the id later, once LoadSprite has the image.
  __avatar_uid = avatar->avatar_id;
  StartRoutine(LoadSprite());
}

engine::Routine UIGetAvatarPanel::LoadSprite() {
  // The image is read from the local file that was uploaded, so nothing is downloaded.
  const std::string url = "file://" + AvatarPath();
  engine::Log::Info("ZarnSDK.GUI.UIGetAvatarPanel.LoadSprite:" + url);
  auto request = engine::WebRequestTexture::GetTexture(url);
  co_await request->SendWebRequest();
  // Unlocked as soon as the load ends, before its result is examined, so a failure cannot leave
  // the panel locked.
  __hide_able = true;
  if (request->result() == engine::WebRequest::Result::Success) {
    auto texture = request->texture();
    // The sprite covers the whole texture, with its pivot in the middle; a 256 by 128 image gives
    // the rectangle 0, 0, 256, 128.
    auto sprite = engine::Sprite::Create(texture, engine::Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
                                         {0.5f, 0.5f});
    if (__callback) {
      // An exception from the callback is logged here, so that the panel is still closed below.
      try {
        __callback(__avatar_uid, sprite);
      } catch (const std::exception& e) {
        engine::Log::Exception(e);
      }
    }
  } else {
    engine::Log::Warning("ZarnSDK.GUI.UIGetAvatarPanel Avatar load failed when LoadSprite:" + request->error());
  }
  HidePanel();
}

void UIGetAvatarPanel::OnBuildInChooseHandler() {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return;
  auto grid = gui->ShowPanelNow(UIDefind::UI_CHOOSE_AVATAR).As<UIChooseAvatarPanel>();
  if (!grid.alive()) return;
  Ref<UIGetAvatarPanel> self = engine::RefTo(this);
  // Captures a Ref instead of this: if the panel is gone when the player chooses, Get returns null
  // and the choice is dropped.
  grid->SetChooseHandler([self](const std::string& p_id, Ref<engine::Sprite> p_image) {
    if (auto panel = self.Get()) panel->OnChooseAvatarHandler(p_id, std::move(p_image));
  });
}

void UIGetAvatarPanel::OnChooseAvatarHandler(const std::string& p_id, Ref<engine::Sprite> p_image) {
  // A choice without an image is ignored and leaves the panel open.
  if (!p_image.alive()) return;
  if (__callback) __callback(p_id, p_image);
  HidePanel();
}

}  // namespace com::zarn::sdk
