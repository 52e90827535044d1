#pragma once
// The second step of a new account: the optional profile (user name, first and last name, an
// avatar, the marketing consent). Submit starts the registration of the account the
// registration panel left on the back stack; a successful result moves on by the configured
// next action.
#include <memory>
#include <optional>
#include <string>

#include "account_ui/panels/ui_panel.h"
#include "account_ui/panels/ui_regist_panel.h"
#include "account_ui/widgets/frame_input.h"
#include "engine/assets/assets.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIProfilePanel : public UIQueuePanel {
 public:
  void Awake() override;
  void OnDestroy() override;
  void OnClickBackgroundHandler() override { ShowShake(); }
  void OnClickSureHandler() override;
  void OnPrevBackDataUpdateHandler() override;

  void OnBtnAvatarClickHandler();
  void OnAvatarChooseHandler(const std::string& p_uid, engine::Ref<engine::Sprite> p_spr);
  void OnRegistResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info);

  const std::shared_ptr<FrameInput>& userNameInput() const { return __user_name; }
  const std::shared_ptr<FrameInput>& firstNameInput() const { return __first_name; }
  const std::shared_ptr<FrameInput>& lastNameInput() const { return __last_name; }
  const engine::Ref<engine::ui::Toggle>& marketToggle() const { return __market; }
  const std::shared_ptr<UIRegistPanel::RegisterData>& registData() const { return __regist_data; }
  const std::optional<std::string>& avatarUid() const { return __avatar_uid; }

 private:
  static std::string TextOf(const std::shared_ptr<FrameInput>& p_frame);

  std::shared_ptr<FrameInput> __user_name;
  std::shared_ptr<FrameInput> __first_name;
  std::shared_ptr<FrameInput> __last_name;
  engine::Ref<engine::ui::Toggle> __market;
  std::shared_ptr<UIRegistPanel::RegisterData> __regist_data;
  std::optional<std::string> __avatar_uid;
  bool __joined_user = false;
};

}  // namespace com::zarn::sdk
