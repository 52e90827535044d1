/*
 * Runs the account interface as one component that shows home views, pop-up panels, alerts and
 * toasts in answer to SDK events. Create leaves the wanted mode in a shared static, instantiates
 * the prefab, and Awake picks the mode up, builds the layers and subscribes. SDK start-up then
 * leads through UpdateGuiInfo to UpdateLogin, which picks the home view. A view or panel asked for
 * while translations are pending is remembered by name and opened by OnMultilingualInitedHandler.
 * OnDestroy takes back the subscriptions.
 */
#include "account_ui/manager/zarn_gui.h"

#include "account_ui/manager/ui_utils.h"
#include "account_ui/panels/ui_panel.h"
#include "account_ui/panels/ui_verify_panel.h"
#include "base/bool_text.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"
#include "shell/resources/ovix_sprite_atlas.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Log;
using engine::Ref;

namespace {

// State shared by all instances. cache_mode carries a request from Create to Awake and is None
// otherwise.
struct Statics {
  Ref<ZarnGUI> instance;
  CallMode cache_mode = CallMode::None;
};

// Built on first use, so it does not depend on the order of static initialisation.
Statics& S() {
  static Statics s;
  return s;
}

// The default covers an absent key only. A key that is present with the wrong type, null included,
// makes get throw, and the GUIConfig constructor reports that.
template <class T>
T JsonOr(const nlohmann::json& j, const char* key, T def) {
  if (!j.is_object() || !j.contains(key)) return def;
  return j.at(key).get<T>();
}


}  // namespace

// ---- GUIConfig ----

GUIConfig::GUIConfig() : engine::DataAsset(kTypeName, nlohmann::json::object(), nullptr, typeid(GUIConfig)) {}

// Each field passes its own current value as the default, so a partial asset keeps the declared
// defaults for the rest. A field of the wrong type rejects the whole asset with a runtime_error.
GUIConfig::GUIConfig(const std::string& type, const nlohmann::json& data) : engine::DataAsset(type, data, nullptr, typeid(GUIConfig)) {
  try {
    home_page = static_cast<HomePageMode>(JsonOr<int>(data, "home_page", 0));
    OffsetAxisY = JsonOr<float>(data, "OffsetAxisY", OffsetAxisY);
    OffsetPanelY = JsonOr<float>(data, "OffsetPanelY", OffsetPanelY);
    // Out-of-range values are pulled in instead of refused: 1.5 becomes 1.
    CoverAlpha = std::clamp(JsonOr<float>(data, "CoverAlpha", CoverAlpha), 0.0f, 1.0f);
    AutoCacheLogin = JsonOr<bool>(data, "AutoCacheLogin", AutoCacheLogin);
    UseGoogleLogin = JsonOr<bool>(data, "UseGoogleLogin", UseGoogleLogin);
    UseAppleLogin = JsonOr<bool>(data, "UseAppleLogin", UseAppleLogin);
    UseFacebookLogin = JsonOr<bool>(data, "UseFacebookLogin", UseFacebookLogin);
    UseGooglePlayGame = JsonOr<bool>(data, "UseGooglePlayGame", UseGooglePlayGame);
    UseAppleGameCenter = JsonOr<bool>(data, "UseAppleGameCenter", UseAppleGameCenter);
    DestroyOnLogin = JsonOr<bool>(data, "DestroyOnLogin", DestroyOnLogin);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("GUIConfig: bad field: ") + e.what());
  }
}

void GUIConfig::RegisterType() {
  engine::DataAssetTypes::RegisterAsset<GUIConfig>(
      kTypeName, [](const std::string& t, const nlohmann::json& j) { return std::make_shared<GUIConfig>(t, j); });
}

// ---- LayerManager ----

LayerManager::LayerManager(const Ref<engine::Transform>& p_base, const GUIConfig* p_cfg) : base_(p_base) {
  // A missing layer costs a warning and leaves a null reference, which the users of the layers
  // test for. With no base, all three are reported.
  auto base = p_base.Get();
  auto find = [&](const char* name) {
    Ref<engine::Transform> t = base ? base->Find(name) : Ref<engine::Transform>();
    if (!t.alive()) Log::Warning(std::string("ZarnSDK.GUI.LayerManager: ") + name + " missing.");
    return t;
  };
  layer_pop_ = find("Layer_popup");
  layer_cover_ = find("Layer_cover");
  layer_top_ = find("Layer_top");
  // Without a configuration the alpha comes from a default-constructed GUIConfig, which keeps the
  // default value in one place.
  const float alpha = p_cfg ? p_cfg->CoverAlpha : GUIConfig().CoverAlpha;
  UIUtils::SetGraphAlpha(layer_cover_, alpha);
  // The cover starts hidden, and OnBusySwitchHandler switches it from then on.
  SetShelter(false);
}

void LayerManager::SetShelter(bool p_bool) {
  if (auto c = layer_cover_.Get()) c->gameObject()->SetActive(p_bool);
}

// ---- PromptView ----

void PromptView::Awake() {
  // The Text may sit on the toast or below it, whereas the CanvasGroup is added to the toast's own
  // object so that fading affects the whole of it.
  text_ = UIUtils::GetComponent<engine::ui::Text>(transform(), "");
  group_ = gameObject()->AddComponent<engine::ui::CanvasGroup>();
  if (auto shadow = UIUtils::GetComponent<engine::ui::Shadow>(transform(), ""); shadow.alive()) shadow->set_effectColor(UIStyle::SHADOW_TIPS);
}

// Restores full opacity and the full time, so a message arriving while an earlier one fades
// replaces it and starts afresh.
void PromptView::Show(const std::string& p_info, std::optional<engine::Color> p_color) {
  gameObject()->SetActive(true);
  if (auto g = group_.Get()) g->set_alpha(1);
  keep_time_ = KEEP_TIME;
  if (auto t = text_.Get()) {
    t->set_color(p_color.value_or(UIStyle::TEXT_TIPS));
    t->set_text(p_info);
  } else {
    Log::Warning("ZarnSDK.GUI.PromptView: the toast has no Text.");
  }
}

void PromptView::Hide() { gameObject()->SetActive(false); }

void PromptView::Update() {
  // Zero or less means that no toast is running.
  if (keep_time_ <= 0) return;
  keep_time_ -= engine::Time::deltaTime();
  // During the last second the remaining time serves as the alpha: 0.4 seconds left gives 0.4.
  if (keep_time_ < 1)
    if (auto g = group_.Get()) g->set_alpha(keep_time_ > 0 ? keep_time_ : 0);
  if (keep_time_ <= 0) Hide();
}

// ---- ZarnGUI: creation ----

Ref<ZarnGUI> ZarnGUI::Instance() { return S().instance.alive() ? S().instance : Ref<ZarnGUI>(); }

// Forgets the instance and the pending mode without destroying the object.
void ZarnGUI::ResetStatics() { S() = Statics(); }

Ref<ZarnGUI> ZarnGUI::CreateLogin(int p_layer) { return Create(CallMode::Login, p_layer); }
Ref<ZarnGUI> ZarnGUI::CreateInGame(int p_layer) { return Create(CallMode::InGame, p_layer); }

Ref<ZarnGUI> ZarnGUI::Create(CallMode p_mode, int p_layer) {
  // Must precede Instantiate, because Awake reads it. Both failing exits below put None back, so
  // that an interface made some other way later does not inherit this request.
  S().cache_mode = p_mode;
  auto root = UIUtils::Instantiate(UIUtils::GetPrefabPath("ZarnGUI"), {});
  if (!root.alive()) {
    S().cache_mode = CallMode::None;
    Log::Error("ZarnSDK.GUI.Create error: prefab null.");
    return {};
  }
  auto gui = root->GetComponent<ZarnGUI>();
  if (!gui.alive()) {
    S().cache_mode = CallMode::None;
    // A prefab without the component is removed at once; otherwise its objects would stay in the
    // scene with nothing to manage them.
    engine::Engine::Get().DestroyImmediate(root.Get().get());
    Log::Error("ZarnSDK.GUI.Create error: ZarnGUI component null.");
    return {};
  }
  if (auto canvas = root->GetComponent<engine::ui::Canvas>(); canvas.alive()) canvas->set_sortingOrder(p_layer);
  return gui;
}

void ZarnGUI::Destroy() {
  if (auto gui = Instance(); gui.alive()) gui->DestroySelf();
}

// Copies only what a template sets. Layers, subscriptions and open views belong to one live object
// and start empty, to be made by the copy's own Awake. A new template property has to be added
// here too, or copies lose it.
ZarnGUI::ZarnGUI(const ZarnGUI& other) : UICommonBase(other), ITranslator(other), IGUIInterface(other), _atlas(other._atlas), _config(other._config), _mode(other._mode) {}

void ZarnGUI::Awake() {
  // The newest interface wins. The old one gives up the shared slot before this one takes it, and
  // its later OnDestroy finds another owner there and leaves it alone.
  if (auto old = Instance(); old.alive() && old.raw() != this) {
    old->hold_res_on_destory_ = true;
    old->DestroySelf();
  }
  S().instance = engine::RefTo(this);
  is_landspace_ = engine::Screen::width() > engine::Screen::height();
  if (transform()->childCount() > 0) main_view_ = transform()->GetChild(0);
  else Log::Warning("ZarnSDK.GUI: the main view (child 0) is missing.");
  // The layers are looked up by name under the main view, so that must be known first, and the
  // toast is in turn looked up under the top layer.
  layer_ = std::make_unique<LayerManager>(main_view_, Config());
  if (layer_->layer_top().alive()) promp_ = UIUtils::GetComponent<PromptView>(layer_->layer_top(), "");
  // The mode asked for through Create overrides the template's and is used up here.
  if (S().cache_mode != CallMode::None) {
    _mode = S().cache_mode;
    S().cache_mode = CallMode::None;
  }
  JoinEvents();
  // Comes last because the handler can open a home view straight away, which needs the main view
  // and the final mode. When the SDK is already up, the handler is called directly instead of
  // waiting for the event.
  if (ZarnSDK::IsInited()) {
    OnSdkInitedHandler(ZarnSDK::IsSuccessInited());
  } else {
    ZarnSDK::OnInited += Delegate<void(bool)>::Bind(engine::RefTo(this), &ZarnGUI::OnSdkInitedHandler);
    waiting_init_ = true;
  }
}

// LeaveEvents binds the same target and method again to remove each handler, so anything added
// here needs its counterpart there. With no user manager nothing is joined and joined_user_ stays
// false.
void ZarnGUI::JoinEvents() {
  auto user = ZarnSDK::User();
  if (!user) return;
  auto self = engine::RefTo(this);
  using R = Delegate<void(const std::shared_ptr<ResultInfo>&)>;
  user->OnBusySwitch += Delegate<void(bool, BusyReason)>::Bind(self, &ZarnGUI::OnBusySwitchHandler);
  user->OnSendVerifyResult +=
      Delegate<void(const std::shared_ptr<ResultInfo>&, AccountType, const std::string&)>::Bind(self, &ZarnGUI::OnSendVerifyResultHandler);
  user->OnLoginResult += R::Bind(self, &ZarnGUI::OnLoginResultHandler);
  // For these eight results this object only reports failures; a success passes through the
  // handler without effect.
  for (auto* e : {&user->OnBindResult, &user->OnFindBackPasswordResult, &user->OnResetPasswordResult, &user->OnRegistResult,
                  &user->OnDeleteResult, &user->OnUploadAvatarResult, &user->OnGetQuestionResult, &user->OnConfirmQuestionResult})
    *e += R::Bind(self, &ZarnGUI::OnResultErrorHandler);
  user->OnMultilingualInited += R::Bind(self, &ZarnGUI::OnMultilingualInitedHandler);
  joined_user_ = true;
}

// The flags record what was actually subscribed, so a partly started interface leaves only what it
// joined, and a second call does nothing.
void ZarnGUI::LeaveEvents() {
  auto self = engine::RefTo(this);
  if (waiting_init_) ZarnSDK::OnInited -= Delegate<void(bool)>::Bind(self, &ZarnGUI::OnSdkInitedHandler);
  if (waiting_server_data_) ZarnSDK::OnServerDataInited -= Delegate<void()>::Bind(self, &ZarnGUI::OnServerDataInitedHandler);
  waiting_init_ = waiting_server_data_ = false;
  if (!joined_user_) return;
  joined_user_ = false;
  auto user = ZarnSDK::User();
  if (!user) return;
  using R = Delegate<void(const std::shared_ptr<ResultInfo>&)>;
  user->OnBusySwitch -= Delegate<void(bool, BusyReason)>::Bind(self, &ZarnGUI::OnBusySwitchHandler);
  user->OnSendVerifyResult -=
      Delegate<void(const std::shared_ptr<ResultInfo>&, AccountType, const std::string&)>::Bind(self, &ZarnGUI::OnSendVerifyResultHandler);
  user->OnLoginResult -= R::Bind(self, &ZarnGUI::OnLoginResultHandler);
  for (auto* e : {&user->OnBindResult, &user->OnFindBackPasswordResult, &user->OnResetPasswordResult, &user->OnRegistResult,
                  &user->OnDeleteResult, &user->OnUploadAvatarResult, &user->OnGetQuestionResult, &user->OnConfirmQuestionResult})
    *e -= R::Bind(self, &ZarnGUI::OnResultErrorHandler);
  user->OnMultilingualInited -= R::Bind(self, &ZarnGUI::OnMultilingualInitedHandler);
}

void ZarnGUI::OnDestroy() {
  LeaveEvents();
  // By now a newer interface may own the slot, and clearing it unconditionally would lose that
  // one.
  if (S().instance.raw() == this) S().instance = {};
}

void ZarnGUI::DestroySelf() {
  // Makes Instance return null at once, whether or not OnDestroy has run yet.
  if (S().instance.raw() == this) S().instance = {};
  engine::Destroy(gameObject());
}

// Null stands for no configuration or a destroyed one, and callers then use defaults. The pointer
// does not keep the asset alive, so use it at once and do not store it.
const GUIConfig* ZarnGUI::Config() const {
  auto c = _config.Get();
  return c && !c->IsDestroyed() ? c.get() : nullptr;
}

// ---- SDK data ----

void ZarnGUI::OnSdkInitedHandler(bool p_succ) {
  // Reached from the event or directly from Awake; only the first case has a subscription to
  // remove.
  if (waiting_init_) {
    ZarnSDK::OnInited -= Delegate<void(bool)>::Bind(engine::RefTo(this), &ZarnGUI::OnSdkInitedHandler);
    waiting_init_ = false;
  }
  ZarnSDK::UpdateGuiInfo(*this);
  UpdateLogin();
  // A failed start still shows a home view, then waits for the server data to refresh it. The flag
  // prevents a second subscription.
  if (!p_succ && !waiting_server_data_) {
    ZarnSDK::OnServerDataInited += Delegate<void()>::Bind(engine::RefTo(this), &ZarnGUI::OnServerDataInitedHandler);
    waiting_server_data_ = true;
  }
}

void ZarnGUI::OnServerDataInitedHandler() {
  if (waiting_server_data_) {
    ZarnSDK::OnServerDataInited -= Delegate<void()>::Bind(engine::RefTo(this), &ZarnGUI::OnServerDataInitedHandler);
    waiting_server_data_ = false;
  }
  ZarnSDK::UpdateGuiInfo(*this);
  UpdateLogin();
}

// Before any translations have arrived, each key reads as its default or in brackets.
std::string ZarnGUI::GetText(const std::string& p_key, const std::optional<std::string>& p_def) {
  const std::string* found = translate_ ? translate_->Find(p_key) : nullptr;
  return Resolve(found, p_key, p_def);
}

// An unknown name falls back to the atlas's "empty" sprite and leaves a log line; without a live
// atlas the result is null.
Ref<engine::Sprite> ZarnGUI::GetSprite(const std::string& p_sprite_name) {
  auto atlas = _atlas.Get();
  if (!atlas || atlas->IsDestroyed()) return {};
  auto s = atlas->GetSprite(p_sprite_name);
  if (s.alive()) return s;
  Log::Info("ZarnSDK.GUI.GetSprite failed:" + p_sprite_name);
  return atlas->GetSprite("empty");
}

// Atlas names are lower case, so "US" looks up "ic_us".
Ref<engine::Sprite> ZarnGUI::GetFlagSprite(const std::string& p_iso2) {
  std::string lower = p_iso2;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return GetSprite("ic_" + lower);
}

// ---- modes and home views ----

void ZarnGUI::SetGameMode() {
  _mode = CallMode::InGame;
  Log::Info("ZarnSDK.GUI.SetGameMode.");
}

void ZarnGUI::SetLoginMode() {
  _mode = CallMode::Login;
  // Cleared before UpdateLogin puts up a new home view.
  auto_login_started_ = false;
  Log::Info("ZarnSDK.GUI.SetLoginMode.");
  UpdateLogin();
}

// A valid stored login comes before the configured page. Without one, the stand-alone page appears
// when it is configured or when there is no configuration; another home_page value opens nothing
// here.
void ZarnGUI::UpdateLogin() {
  if (_mode != CallMode::Login) return;
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  if (login && login->IsValid()) {
    ShowHome(PATH_LOGIN_CACHE);
    return;
  }
  const GUIConfig* cfg = Config();
  if ((cfg ? cfg->home_page : GUIConfig::HomePageMode::AloneLogin) == GUIConfig::HomePageMode::AloneLogin) ShowHome(PATH_LOGIN_ALONE);
}

// True makes ShowHome and ShowPanel postpone their work. Without a user manager there is nothing
// to wait for.
bool ZarnGUI::WaitForTranslations() {
  auto user = ZarnSDK::User();
  return user && user->GetMultilingual();
}

Ref<engine::SceneObject> ZarnGUI::ShowHome(const std::string& p_path, bool p_skip_wait) {
  if (!p_skip_wait && WaitForTranslations()) {
    // One name is kept, so a later postponed request replaces an earlier one. The caller gets null
    // and must not take that for a failure.
    cache_home_on_multlanguage_ = p_path;
    return {};
  }
  auto view = UIUtils::Instantiate(UIUtils::GetPrefabPath(p_path), main_view_);
  if (!view.alive()) return {};
  // Puts the home view ahead of the layers among the main view's children. The layers were found
  // by name, so the shift in their positions does no harm.
  view->transform()->SetSiblingIndex(0);
  // The old view goes only after the new one exists; if the prefab fails, the current view stays.
  SetHome(view);
  return view;
}

void ZarnGUI::SetHome(const Ref<engine::SceneObject>& p_view) {
  if (auto old = home_view_.Get()) {
    engine::Destroy(old->gameObject());
    home_view_ = {};
  }
  if (p_view.alive()) home_view_ = p_view->GetComponent<UIViewBase>();
}

void ZarnGUI::ShowTest() {
  if (_mode == CallMode::InGame) ShowHome(PATH_GAME_TEST);
}

// ---- panels ----

Ref<UIPanel> ZarnGUI::ShowPanel(const std::string& p_name, bool p_skip_wait) {
  if (!p_skip_wait && WaitForTranslations()) {
    cache_panel_on_multlanguage_ = p_name;
    return {};
  }
  if (!layer_) return {};
  // Alerts live in the top layer, so HideAllPanel does not close them and they do not delay
  // OnPanelAllHide.
  const auto& parent = p_name == UIDefind::UI_ALERT ? layer_->layer_top() : layer_->layer_pop();
  if (!parent.alive()) {
    Log::Warning("ZarnSDK.GUI.ShowPanel: no layer for " + p_name + ".");
    return {};
  }
  auto root = UIUtils::Instantiate(UIUtils::GetPrefabPath(p_name), parent);
  if (!root.alive()) return {};
  const GUIConfig* cfg = Config();
  // The graphic on the panel's root takes the same alpha as the busy cover.
  UIUtils::SetGraphAlpha(root->transform(), cfg ? cfg->CoverAlpha : GUIConfig().CoverAlpha);
  auto panel = root->GetComponent<UIPanel>();
  if (panel.alive()) panel->PanelName = p_name;
  return panel;
}

void ZarnGUI::HidePanel(const Ref<UIPanel>& p_panel) {
  // Starts a countdown instead of checking now, since the destroyed panel may still be counted as
  // a child for a while. Update does the checking.
  check_panel_ = FRAME_HIDE;
  if (auto p = p_panel.Get(); p && !p->IsDestroyed()) engine::Destroy(p->gameObject());
}

void ZarnGUI::HideAllPanel() {
  if (!layer_) return;
  auto pop = layer_->layer_pop().Get();
  if (!pop) return;
  // Runs backwards so that the remaining indices stay valid even if a child leaves the list at
  // once.
  for (int i = pop->childCount() - 1; i >= 0; --i) {
    check_panel_ = FRAME_HIDE;
    engine::Destroy(pop->GetChild(i)->gameObject());
  }
}

void ZarnGUI::Update() {
  bool land = engine::Screen::width() > engine::Screen::height();
  // Equal width and height count as portrait. The event fires only when the result changes.
  if (land != is_landspace_) {
    is_landspace_ = land;
    OnOrientationChange.Invoke(land);
  }
  // Looks for an empty pop-up layer in each frame of the countdown. If panels are still there when
  // it runs out, no event is sent.
  if (check_panel_ > 0) {
    --check_panel_;
    auto pop = layer_ ? layer_->layer_pop().Get() : nullptr;
    if (pop && pop->childCount() == 0) {
      Log::Info("ZarnSDK.GUI OnPanelHide.");
      // Zeroed before the call so that a listener which hides another panel can start a new
      // countdown.
      check_panel_ = 0;
      OnPanelAllHide.Invoke();
    }
  }
}

// ---- alerts and toasts ----

void ZarnGUI::ShowAlert(const std::string& p_info, bool p_cancelable, std::function<void(bool)> p_callback) {
  Log::Info("ZarnSDK.GUI.ShowAlert:" + p_info);
  // Skips the translation wait because a postponed panel is remembered by name alone, which would
  // lose the message and the callback.
  auto alert = ShowPanel(UIDefind::UI_ALERT, true).As<UIAlertPanel>();
  if (auto a = alert.Get()) a->SetInfo(p_info, p_cancelable, std::move(p_callback));
}

void ZarnGUI::PopInfo(const std::string& p_str, std::optional<engine::Color> p_color) {
  if (auto p = promp_.Get(); p && !p->IsDestroyed()) p->Show(p_str, p_color);
}

void ZarnGUI::PopError(const std::string& p_str) { PopInfo(p_str, UIStyle::INPUT_ERROR); }

// ---- account results ----

void ZarnGUI::OnBusySwitchHandler(bool p_bool, BusyReason p_reason) {
  // A reason without a name is logged as its number.
  const char* name = EnumName(p_reason);
  Log::Info(GameTools::FormatStr("{0}.OnBusySwitchHandler:{1}, {2}", TAG, base::BoolText(p_bool),
                                 name ? std::string(name) : std::to_string(static_cast<int>(p_reason))));
  if (layer_) layer_->SetShelter(p_bool);
}

// Looks for a text of the error's own first, "Err403" for 403. Without one, 503 gives the general
// Err500 text followed by "(503)", while 404 gives the result's own message followed by "(404)".
void ZarnGUI::OnResultErrorHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info || p_info->success) return;
  // This code ends silently, with no alert.
  if (p_info->error == 407) return;
  std::string text = GetText("Err" + std::to_string(p_info->error), "");
  if (text.empty()) {
    if (p_info->error >= 500) text = GameTools::FormatStr("{0}({1})", GetText("Err500", std::nullopt), p_info->error);
    else text = GameTools::FormatStr("{0}({1})", p_info->message, p_info->error);
  }
  ShowAlert(text, false, nullptr);
}

void ZarnGUI::OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info || p_info->success) return;
  // The home view is chosen again from whatever login is still stored, and the alert follows on
  // the layer above it.
  UpdateLogin();
  OnResultErrorHandler(p_info);
}

void ZarnGUI::OnSendVerifyResultHandler(const std::shared_ptr<ResultInfo>& p_info, AccountType p_type, const std::string& p_account) {
  if (!p_info) return;
  if (!p_info->success) {
    OnResultErrorHandler(p_info);
    return;
  }
  // One code-entry panel at a time; a resend's result goes to the open one.
  if (verify_show_) return;
  auto panel = ShowPanel(UIDefind::UI_VERIFY, true).As<UIVerifyPanel>();
  if (!panel.alive()) return;
  // Set only once the panel exists; a failed ShowPanel must not block the next attempt.
  verify_show_ = true;
  panel->SetInfo(p_type, p_account);
  // The panel's handler holds a reference it can test, not a bare this, because the interface may
  // be gone when the panel hides.
  Ref<ZarnGUI> self = engine::RefTo(this);
  panel->SetOnHideHandler([self] {
    if (auto gui = self.Get()) gui->verify_show_ = false;
  });
}

// On failure the postponed names are dropped and nothing opens. On success the SDK data is passed
// in first, so that the views opened next can find their texts.
void ZarnGUI::OnMultilingualInitedHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info || !p_info->success) {
    cache_home_on_multlanguage_.clear();
    cache_panel_on_multlanguage_.clear();
    return;
  }
  ZarnSDK::UpdateGuiInfo(*this);
  if (!cache_home_on_multlanguage_.empty()) {
    // The name is taken out and the member cleared before the view opens, so the request cannot
    // run twice. The clear is needed because a moved-from string has no guaranteed content.
    // Passing true keeps ShowHome from postponing it again.
    std::string home = std::move(cache_home_on_multlanguage_);
    cache_home_on_multlanguage_.clear();
    ShowHome(home, true);
  }
  if (!cache_panel_on_multlanguage_.empty()) {
    std::string panel = std::move(cache_panel_on_multlanguage_);
    cache_panel_on_multlanguage_.clear();
    ShowPanel(panel, true);
  }
}

}  // namespace com::zarn::sdk
