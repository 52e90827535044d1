#pragma once
// The account interface's manager: one live instance, made from the template "Prefabs/ZarnGUI"
// for the login flow or in game. It owns the popup, cover and top layers, the toast and the home
// view, makes panels from templates by name and destroys them on hide, holds the SDK's
// translations and regions, shows alerts, toasts and the busy cover, and turns failed account
// results into alert texts.
//
//   auto gui = ZarnGUI::CreateInGame(1000);
//   if (gui) gui->ShowAlert("Hello", false, nullptr);
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account_ui/manager/translator.h"
#include "account_ui/widgets/ui_view_base.h"
#include "engine/assets/assets.h"
#include "engine/delegate.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "sdk/core/busy_reason.h"
#include "sdk/core/records.h"
#include "sdk/core/sdk_modules.h"

namespace Ovix {
class OvixSpriteAtlas;
}

namespace com::zarn::sdk {

class UIPanel;

enum class CallMode : int32_t { None = 0, Login = 1, InGame = 2 };

// The interface's configuration asset (data asset type "GUIConfig").
class GUIConfig : public engine::DataAsset {
 public:
  static constexpr const char* kTypeName = "GUIConfig";
  enum class HomePageMode : int32_t { AloneLogin = 0, MultipleLogin = 1, ZarnAccontLogin = 2 };

  GUIConfig();
  GUIConfig(const std::string& type, const nlohmann::json& data);
  static void RegisterType();

  HomePageMode home_page = HomePageMode::AloneLogin;
  float OffsetAxisY = 0;
  float OffsetPanelY = 180;
  float CoverAlpha = 0.6f;
  bool AutoCacheLogin = false;
  bool UseGoogleLogin = true;
  bool UseAppleLogin = true;
  bool UseFacebookLogin = true;
  bool UseGooglePlayGame = true;
  bool UseAppleGameCenter = true;
  bool DestroyOnLogin = false;
};

struct UIDefind {
  static constexpr const char* UI_LOGIN = "ui_login";
  static constexpr const char* UI_REGISTER = "ui_register";
  static constexpr const char* UI_PROFILE = "ui_profile";
  static constexpr const char* UI_FORGET_PWD = "ui_forget";
  static constexpr const char* UI_NEW_PASSWORD = "ui_new_password";
  static constexpr const char* UI_BIND = "ui_bind";
  static constexpr const char* UI_VERIFY = "ui_verify";
  static constexpr const char* UI_ALERT = "ui_alert";
  static constexpr const char* UI_RESET_PWD = "ui_reset_password";
  static constexpr const char* UI_BIND_EMAIL = "ui_bind_email";
  static constexpr const char* UI_BIND_PHONE = "ui_bind_phone";
  static constexpr const char* UI_DELETE = "ui_delete";
  static constexpr const char* UI_GET_AVATAR = "ui_get_avatar";
  static constexpr const char* UI_QUEST_UPDATE = "ui_quest_update";
  static constexpr const char* UI_QUEST_VERIFY = "ui_quest_verify";
  static constexpr const char* UI_CHOOSE_AVATAR = "ui_choose_avatar";
};

// The three layers under the manager's main view and the busy cover.
class LayerManager {
 public:
  LayerManager(const engine::Ref<engine::Transform>& p_base, const GUIConfig* p_cfg);
  const engine::Ref<engine::Transform>& layer_pop() const { return layer_pop_; }
  const engine::Ref<engine::Transform>& layer_cover() const { return layer_cover_; }
  const engine::Ref<engine::Transform>& layer_top() const { return layer_top_; }
  void SetShelter(bool p_bool);

 private:
  engine::Ref<engine::Transform> base_, layer_pop_, layer_cover_, layer_top_;
};

// The toast.
class PromptView : public UICommonBase {
 public:
  static constexpr float KEEP_TIME = 3.5f;
  void Awake() override;
  void Update() override;
  void Show(const std::string& p_info, std::optional<engine::Color> p_color = std::nullopt);
  void Hide();
  float keepTime() const { return keep_time_; }

 private:
  engine::Ref<engine::ui::Text> text_;
  engine::Ref<engine::ui::CanvasGroup> group_;
  float keep_time_ = 0;
};

class ZarnGUI : public UICommonBase, public ITranslator, public IGUIInterface {
 public:
  static constexpr const char* TAG = "ZarnSDK.GUI";
  static constexpr const char* PATH_LOGIN_ALONE = "view_alone";
  static constexpr const char* PATH_LOGIN_CACHE = "view_cache";
  static constexpr const char* PATH_GAME_TEST = "view_ingame";
  static constexpr int FRAME_HIDE = 3;

  static engine::Ref<ZarnGUI> CreateLogin(int p_layer);
  static engine::Ref<ZarnGUI> CreateInGame(int p_layer);
  static void Destroy();
  static engine::Ref<ZarnGUI> Instance();
  // Forgets the static state (a fresh process; tests).
  static void ResetStatics();

  ZarnGUI() = default;
  ZarnGUI(const ZarnGUI& other);

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // IGUIInterface
  void SetTranslate(const std::shared_ptr<StringMap>& p_dic) override { translate_ = p_dic; }
  void SetRegionInfo(const RegionList& p_info_list) override { RegionInfoList_ = p_info_list; }
  // ITranslator over the SDK's translations.
  std::string GetText(const std::string& p_key, const std::optional<std::string>& p_def) override;

  engine::Ref<engine::Sprite> GetSprite(const std::string& p_sprite_name);
  engine::Ref<engine::Sprite> GetFlagSprite(const std::string& p_iso2);
  engine::Ref<GUIConfig> GetConfig() const { return _config; }
  CallMode GetMode() const { return _mode; }
  void SetGameMode();
  void SetLoginMode();
  void UpdateLogin();
  // The cached-account view's automatic token login runs at most once per wake of the manager
  // or switch to login mode, so a failure or a kept interface does not start it again.
  bool AutoLoginStarted() const { return auto_login_started_; }
  void SetAutoLoginStarted() { auto_login_started_ = true; }
  engine::Ref<engine::SceneObject> ShowHome(const std::string& p_path) { return ShowHome(p_path, false); }
  void SetHome(const engine::Ref<engine::SceneObject>& p_view);
  void ShowTest();
  engine::Ref<UIPanel> ShowPanel(const std::string& p_name) { return ShowPanel(p_name, false); }
  // Shows at once, also while translations load: for a panel set up right after it is shown.
  engine::Ref<UIPanel> ShowPanelNow(const std::string& p_name) { return ShowPanel(p_name, true); }
  void HidePanel(const engine::Ref<UIPanel>& p_panel);
  void HideAllPanel();
  void ShowAlert(const std::string& p_info, bool p_cancelable, std::function<void(bool)> p_callback);
  void PopInfo(const std::string& p_str, std::optional<engine::Color> p_color = std::nullopt);
  void PopError(const std::string& p_str);
  void DestroySelf();

  bool IsLandspace() const { return is_landspace_; }
  const RegionList& RegionInfoList() const { return RegionInfoList_; }
  engine::Event<void(bool)> OnOrientationChange;
  engine::Event<void()> OnPanelAllHide;

  // Set in the template.
  engine::Ref<Ovix::OvixSpriteAtlas> _atlas;
  engine::Ref<GUIConfig> _config;
  CallMode _mode = CallMode::Login;

  // Inspection.
  LayerManager* layers() const { return layer_.get(); }
  engine::Ref<UIViewBase> homeView() const { return home_view_; }
  engine::Ref<PromptView> prompt() const { return promp_; }
  int checkPanelFrames() const { return check_panel_; }
  const std::string& cachedHome() const { return cache_home_on_multlanguage_; }
  const std::string& cachedPanel() const { return cache_panel_on_multlanguage_; }

  // Handlers of the account client's events.
  void OnBusySwitchHandler(bool p_bool, BusyReason p_reason);
  void OnResultErrorHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info);
  void OnSendVerifyResultHandler(const std::shared_ptr<ResultInfo>& p_info, AccountType p_type, const std::string& p_account);
  void OnMultilingualInitedHandler(const std::shared_ptr<ResultInfo>& p_info);

 private:
  static engine::Ref<ZarnGUI> Create(CallMode p_mode, int p_layer);
  engine::Ref<engine::SceneObject> ShowHome(const std::string& p_path, bool p_skip_wait);
  engine::Ref<UIPanel> ShowPanel(const std::string& p_name, bool p_skip_wait);
  bool WaitForTranslations();
  void OnSdkInitedHandler(bool p_succ);
  void OnServerDataInitedHandler();
  void JoinEvents();
  void LeaveEvents();
  const GUIConfig* Config() const;

  std::shared_ptr<StringMap> translate_;
  RegionList RegionInfoList_;
  bool is_landspace_ = false;
  bool verify_show_ = false;
  engine::Ref<engine::Transform> main_view_;
  std::unique_ptr<LayerManager> layer_;
  engine::Ref<UIViewBase> home_view_;
  engine::Ref<PromptView> promp_;
  bool hold_res_on_destory_ = false;
  int check_panel_ = 0;
  std::string cache_home_on_multlanguage_;
  std::string cache_panel_on_multlanguage_;
  bool joined_user_ = false;
  bool waiting_init_ = false;
  bool waiting_server_data_ = false;
  bool auto_login_started_ = false;
};

}  // namespace com::zarn::sdk
