/*
 * Runs the views used as the interface's home: a plain login entry, an entry for a cached account
 * and an in-game test menu. The two login views share a base that keeps the agreement toggle in
 * the player preferences, changes the sprites of registered buttons to match and stops their
 * clicks until the toggle is on. Views find their children by name on waking, join the account
 * client's events and leave them on destruction. A click starts an operation, and its outcome
 * comes back through those events, after which the view asks the manager to update. The test menu
 * also loads the user's avatar in a routine that must cope with the view going away.
 */
#include "account_ui/panels/home_views.h"

#include <cstdint>
#include <utility>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs/player_prefs.h"
#include "engine/web/web_request_texture.h"
#include "foundation/game_tools.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Log;
using engine::Ref;

namespace {

// The direct child "View".
Ref<engine::Transform> DirectView(const Ref<engine::Transform>& p_self) {
  auto t = p_self.Get();
  if (!t) return {};
  auto view = t->Find("View");
  // A "View" found deeper in the tree is turned down by the parent check, so callers get either
  // the direct child or a null reference.
  return view.alive() && view->parent().raw() == t.get() ? view : Ref<engine::Transform>();
}

// Folds three cases into one null: no account client, no stored login, and a login that is not
// valid. Callers need a single test.
std::shared_ptr<LoginInfo> ValidLogin() {
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  return login && login->IsValid() ? login : nullptr;
}

bool IsWebAddress(const std::string& p_url) {
  auto starts = [&](std::string_view scheme) {
    // Must come before the loop, which reads as many characters as the scheme has.
    if (p_url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      char c = p_url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

// ---- PolicyView ----

PolicyView::PolicyView() : KEY_POLICY_CACHE("player_policy_key") {}

// The order matters: the toggle gets its stored value first, then OnAwake lets the derived view
// register its buttons, and only then can UpdateInteractable give those buttons the right sprite.
void PolicyView::Awake() {
  __button_list.clear();
  auto view = DirectView(transform());
  __root = view.As<engine::RectTransform>();
  __toggle = __root.alive() ? UIUtils::GetComponent<engine::ui::Toggle>(__root, "") : Ref<engine::ui::Toggle>();
  __toggle_locked = false;
  // The default 0 means not agreed on a first run; only a stored 1 turns the toggle on.
  const int32_t stored = engine::PlayerPrefs::GetInt(KEY_POLICY_CACHE, 0);
  if (auto toggle = __toggle.Get()) {
    // Set before the handler is bound, so this first setting stores nothing.
    toggle->set_isOn(stored == 1);
    toggle->onValueChanged().AddListener(Delegate<void(bool)>::Bind(engine::RefTo(this), &PolicyView::OnToggleChangeHandler));
  }
  OnAwake();
  UpdateInteractable();
}

void PolicyView::OnDestroy() { __button_list.clear(); }

// A missing or destroyed toggle counts as not agreed, so a template without one keeps every click
// behind CheckAgree blocked.
bool PolicyView::IsAgreeOn() const {
  auto toggle = __toggle.Get();
  return toggle && !toggle->IsDestroyed() && toggle->isOn();
}

// A button that cannot be found is skipped without a message. Registering affects only the sprite;
// the click handler is bound separately by the derived view.
void PolicyView::RegisterSelectable(const Ref<engine::Transform>& p_transform, const std::string& p_name) {
  auto button = UIUtils::GetComponent<engine::ui::Button>(p_transform, p_name);
  if (button.alive()) __button_list.push_back(button);
}

void PolicyView::RegisterSelectable(const Ref<engine::Component>& p_component, const std::string& p_name) {
  if (!p_component.alive()) return;
  RegisterSelectable(p_component->transform(), p_name);
}

// Changes the look alone and leaves the buttons clickable, so a click before agreeing still
// reaches CheckAgree and its toast. Buttons destroyed in the meantime are skipped.
void PolicyView::UpdateInteractable() {
  const char* sprite = IsAgreeOn() ? "button_white" : "button_disenable";
  for (const auto& b : __button_list) {
    auto button = b.Get();
    if (!button || button->IsDestroyed()) continue;
    if (auto image = button->GetComponent<engine::ui::Image>(); image.alive()) image->set_sprite(GetSprite(sprite));
  }
}

// Stores the choice and refreshes the buttons. Turning the toggle on, for example, sets the lock,
// writes true back, stores 1, switches the sprites to "button_white" and releases the lock.
void PolicyView::OnToggleChangeHandler(bool p_bool) {
  if (__toggle_locked) return;  // the echo of the set below
  __toggle_locked = true;
  // Releases the lock on every way out of the handler, an exception included; a lock left set
  // would make the view ignore all later toggles.
  struct Unlock {
    bool& locked;
    ~Unlock() { locked = false; }
  } unlock{__toggle_locked};
  if (auto toggle = __toggle.Get()) toggle->set_isOn(p_bool);
  engine::PlayerPrefs::SetInt(KEY_POLICY_CACHE, p_bool ? 1 : 0);
  UpdateInteractable();
}

// The gate that the click handlers call first. On false the toast has already been shown, so
// callers simply return.
bool PolicyView::CheckAgree() {
  if (IsAgreeOn()) return true;
  PopInfo(GetText("TxService"));
  return false;
}

// ---- AloneLogin ----

void AloneLogin::OnAwake() {
  PolicyView::OnAwake();
  auto button = __root.alive() ? UIUtils::GetComponent<engine::ui::Button>(__root, "Button_login") : Ref<engine::ui::Button>();
  if (!button.alive()) return;
  button->onClick().AddListener(Delegate<void()>::Bind(engine::RefTo(this), &AloneLogin::OnLoginClick));
  // Without this the button would still work but keep its template sprite whatever the toggle
  // says.
  RegisterSelectable(engine::Ref<engine::Transform>(__root), "Button_login");
}

void AloneLogin::OnLoginClick() {
  if (!CheckAgree()) return;
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->ShowPanel(UIDefind::UI_LOGIN);
  else Log::Warning("ZarnSDK.GUI.AloneLogin.OnLoginClick: no interface manager.");
}

// ---- CacheLogin ----

void CacheLogin::OnAwake() {
  PolicyView::OnAwake();
  auto self = engine::RefTo(this);
  if (__root.alive()) {
    // Both buttons are wired the same way. One missing from the template is skipped, and the other
    // still works.
    for (auto [name, handler] : {std::pair{"Button_enter", &CacheLogin::OnEnterClick}, std::pair{"Button_exit", &CacheLogin::OnExitClick}}) {
      auto button = UIUtils::GetComponent<engine::ui::Button>(__root, name);
      if (!button.alive()) continue;
      button->onClick().AddListener(Delegate<void()>::Bind(self, handler));
      RegisterSelectable(engine::Ref<engine::Transform>(__root), name);
    }
  }
  auto account = __root.alive() ? UIUtils::GetChild(__root, "View_account") : Ref<engine::Transform>();
  if (account.alive()) {
    // Without a valid login the label reads "TxEmpty" and the head picture stays as the template
    // has it.
    if (auto login = ValidLogin()) {
      const auto type = static_cast<AccountType>(login->account_type);
      if (auto head = UIUtils::GetComponent<engine::ui::Image>(account, "Image_head"); head.alive()) head->set_sprite(GetSprite(type));
      SetLabel(account, GetText(type, login), "Text_account");
    } else {
      SetLabel(account, GetText("TxEmpty"), "Text_account");
    }
  }
  auto user = ZarnSDK::User();
  if (user) {
    // Joined before the automatic login below, so its result reaches this view even if it comes at
    // once. __joined records this for OnDestroy.
    user->OnLoginResult += UserManager::ResultEvent::Handler::Bind(self, &CacheLogin::OnLoginResultHandler);
    user->OnLogoutResult += Delegate<void()>::Bind(self, &CacheLogin::OnLogoutResultHandler);
    __joined = true;
  }
  // The automatic token login runs without the agreement, once per manager wake or switch to
  // login mode: a failure or a success that keeps the interface shows this view again.
  auto gui = ZarnGUI::Instance();
  auto config = gui.alive() ? gui->GetConfig() : Ref<GUIConfig>();
  if (user && config.alive() && config->AutoCacheLogin && !gui->AutoLoginStarted()) {
    // The try is marked as used only if the login really started; a refused start leaves it open
    // for the next time this view wakes.
    if (user->LoginAuth()) gui->SetAutoLoginStarted();
  }
}

// Leaves what OnAwake joined. The delegates are bound anew from the same object and methods, which
// is how the event recognises the handlers to remove; a change to one side must be made on the
// other.
void CacheLogin::OnDestroy() {
  PolicyView::OnDestroy();
  if (!__joined) return;
  __joined = false;
  if (auto user = ZarnSDK::User()) {
    auto self = engine::RefTo(this);
    user->OnLoginResult -= UserManager::ResultEvent::Handler::Bind(self, &CacheLogin::OnLoginResultHandler);
    user->OnLogoutResult -= Delegate<void()>::Bind(self, &CacheLogin::OnLogoutResultHandler);
  }
}

// If the login starts, OnLoginResultHandler deals with the outcome. If it is refused no result is
// to be waited for, so the manager is updated here.
void CacheLogin::OnEnterClick() {
  if (!CheckAgree()) return;
  auto user = ZarnSDK::User();
  if (user && user->LoginAuth()) return;
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->UpdateLogin();
}

void CacheLogin::OnExitClick() {
  if (!CheckAgree()) return;
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) {
    Log::Warning("ZarnSDK.GUI.CacheLogin.OnExitClick: no interface manager.");
    return;
  }
  // The alert sits on the manager's top layer and can outlive this view, so the callback holds a
  // reference and checks it instead of using a raw pointer.
  Ref<CacheLogin> self = engine::RefTo(this);
  gui->ShowAlert(GetText("TxLogoutWarn"), true, [self](bool p_sure) {
    if (auto view = self.Get(); view && !view->IsDestroyed()) view->OnExitConfirm(p_sure);
  });
}

// A logout that starts is followed by OnLogoutResultHandler, which updates the manager. The direct
// update below covers a refused logout or a missing account client.
void CacheLogin::OnExitConfirm(bool p_sure) {
  if (!p_sure) return;
  auto user = ZarnSDK::User();
  if (user && user->Logout()) return;
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->UpdateLogin();
}

// Success hides this view at once, then either removes the whole interface or updates it, as
// DestroyOnLogin says. A failure with 401 also updates the manager; other failures leave the view
// up, so the player can press enter again.
void CacheLogin::OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive() || !p_info) return;
  if (p_info->success) {
    gameObject()->SetActive(false);
    auto config = gui->GetConfig();
    if (config.alive() && config->DestroyOnLogin) gui->DestroySelf();
    else gui->UpdateLogin();
    return;
  }
  if (p_info->error == 401) gui->UpdateLogin();
}

void CacheLogin::OnLogoutResultHandler() {
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->UpdateLogin();
}

// ---- GameTest ----

std::shared_ptr<ITranslator> GameTest::GetPrefabLabelTranslator() { return LocalTranslate::Instance(); }

// Binds the operation buttons, sets up the avatar and joins the account client's events. A missing
// button is logged and skipped, so the list can be shorter than the table of operations, while
// index keeps the position in that table: BIND is 1 even if RESET is absent.
void GameTest::Awake() {
  TranslatePrefabLabel();
  __root = DirectView(transform());
  __buttons.clear();
  Ref<GameTest> self = engine::RefTo(this);
  const char* const ops[] = {RESET, BIND, EXIT, LOGOUT, DELETE};
  for (int i = 0; i < 5; ++i) {
    auto button = __root.alive() ? UIUtils::GetComponent<engine::ui::Button>(__root, std::string("Button_") + ops[i]) : Ref<engine::ui::Button>();
    if (!button.alive()) {
      Log::Warning(std::string("ZarnSDK.GUI.GameTest: Button_") + ops[i] + " missing.");
      continue;
    }
    APIButton api;
    api.index = i;
    api.button = button;
    api.text = UIUtils::GetComponent<engine::ui::Text>(button->transform(), "");
    api.api = ops[i];
    if (api.api == LOGOUT) __logout = button;
    // The handler takes its own copy of the record, since the local one is moved into the list
    // right after. It goes through a reference to the view, so a click that arrives after
    // destruction does nothing.
    button->onClick().AddListener([self, api] {
      if (auto view = self.Get(); view && !view->IsDestroyed()) view->OnApiButtonClickHandler(api);
    });
    __buttons.push_back(std::move(api));
  }
  InitAvatar();
  if (auto user = ZarnSDK::User()) {
    user->OnLoginResult += UserManager::ResultEvent::Handler::Bind(self, &GameTest::OnLoginResultHandler);
    user->OnLogoutResult += Delegate<void()>::Bind(self, &GameTest::OnLogoutResultHandler);
    __joined = true;
  }
}

void GameTest::InitAvatar() {
  auto box = UIUtils::GetChild(transform(), "Box_avatar");
  if (!box.alive()) {
    Log::Warning("ZarnSDK.GUI.GameTest: Box_avatar missing.");
    return;
  }
  __box_avatar = box->gameObject();
  __box_avatar->SetActive(true);
  __image_avatar = UIUtils::GetComponent<engine::ui::Image>(box, "Image_avatar");
  auto image = __image_avatar.Get();
  if (!image) {
    Log::Warning("ZarnSDK.GUI.GameTest: Image_avatar missing.");
    return;
  }
  // Stays disabled until there is something to show, so a user without an avatar, or no login at
  // all, leaves the picture hidden.
  image->set_enabled(false);
  auto user = ZarnSDK::User();
  auto login = user ? user->GetLoginInfo() : nullptr;
  auto info = login ? login->GetUserInfo() : nullptr;
  if (!info || !info->HasAvatar()) return;
  if (info->IsBuildinAvatar()) {
    image->set_enabled(true);
    // Built-in avatars come from the atlas by id: an id of "3" gives the sprite "icon_avatar_3".
    // Other avatars are downloaded below.
    image->set_sprite(GetSprite("icon_avatar_" + info->avatar_id));
    return;
  }
  StartRoutine(LoadAvatar(info->avatar));
}

void GameTest::OnDestroy() {
  if (__joined) {
    __joined = false;
    if (auto user = ZarnSDK::User()) {
      auto self = engine::RefTo(this);
      user->OnLoginResult -= UserManager::ResultEvent::Handler::Bind(self, &GameTest::OnLoginResultHandler);
      user->OnLogoutResult -= Delegate<void()>::Bind(self, &GameTest::OnLogoutResultHandler);
    }
  }
  // The downloaded picture lives only as long as the view.
  if (auto sprite = __avatar_sprite.Get()) {
    // Taken before the sprite is destroyed, because the sprite is the only way to reach the
    // texture from here.
    auto texture = sprite->texture();
    engine::Destroy(__avatar_sprite);
    if (texture.alive()) engine::Destroy(texture);
  }
  __avatar_sprite = {};
}

// The test view may run without a manager, so one is created for in-game use when none is alive.
// Callers must still stop on false, as creation can fail.
bool GameTest::EnsureManager() {
  if (ZarnGUI::Instance().alive()) return true;
  if (ZarnGUI::CreateInGame(1000).alive()) return true;
  Log::Warning("ZarnSDK.GUI.GameTest: no interface manager.");
  return false;
}

// Takes a key of the local translations, not a finished text; without the local translator the key
// itself is shown, such as "[LogoutWarn]". With no manager alive a warning is logged and the
// callback is never run.
void GameTest::ShowAlert(const std::string& p_local_key, std::function<void(bool)> p_callback) {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) {
    Log::Warning("ZarnSDK.GUI.GameTest: no interface manager for the alert " + p_local_key + ".");
    return;
  }
  auto local = LocalTranslate::Instance();
  gui->ShowAlert(local ? local->GetText(p_local_key, std::nullopt) : "[" + p_local_key + "]", true, std::move(p_callback));
}

void GameTest::OnApiButtonClickHandler(const APIButton& p_btn) {
  const std::string& api = p_btn.api;
  // The operations that open a panel: a manager first, then the panel with a valid login, else
  // the login panel (bind) or the toast "TxNotLogin".
  auto open = [this](const char* p_panel, bool p_login_panel_without) {
    if (!EnsureManager()) return;
    auto gui = ZarnGUI::Instance();
    if (ValidLogin()) gui->ShowPanel(p_panel);
    else if (p_login_panel_without) gui->ShowPanel(UIDefind::UI_LOGIN);
    else gui->PopInfo(GetText("TxNotLogin"));
  };
  if (api == BIND) {
    open(UIDefind::UI_BIND, true);
  } else if (api == RESET) {
    open(UIDefind::UI_RESET_PWD, false);
  } else if (api == DELETE) {
    open(UIDefind::UI_DELETE, false);
  } else if (api == LOGOUT) {
    Ref<GameTest> self = engine::RefTo(this);
    auto button = p_btn.button;
    ShowAlert("LogoutWarn", [self, button](bool p_sure) {
      if (!p_sure || !self.alive()) return;
      if (auto user = ZarnSDK::User()) user->Logout();
      // Disabled right after the request, whatever Logout returned. OnLoginResultHandler enables
      // the button again after a successful login.
      if (auto b = button.Get(); b && !b->IsDestroyed()) b->set_interactable(false);
    });
  } else if (api == EXIT) {
    // Does the same logout as above but then switches the manager to login mode, so the player
    // ends at a login home instead of staying in this menu.
    Ref<GameTest> self = engine::RefTo(this);
    ShowAlert("BackLoginWarn", [self](bool p_sure) {
      if (!p_sure || !self.alive()) return;
      if (auto user = ZarnSDK::User()) user->Logout();
      if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->SetLoginMode();
    });
  }
}

int32_t GameTest::AvatarNonce(float p_value) {
  const double scaled = static_cast<double>(p_value) * 2147483648.0;
  // Written as a negation so that NaN, for which every comparison is false, also ends as 0 instead
  // of reaching the cast.
  if (!(scaled > 0)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

// The address is taken by value because the routine goes on after its caller has returned. The
// picture ends white with the sprite on success and plain red on refusal or after the last failed
// attempt.
engine::Routine GameTest::LoadAvatar(std::string p_url) {
  if (!IsWebAddress(p_url)) {
    Log::Warning(GameTools::FormatStr("{0}.LoadAvatar refused:{1}", ZarnGUI::TAG, p_url));
    if (auto image = __image_avatar.Get(); image && !image->IsDestroyed()) {
      image->set_enabled(true);
      image->set_sprite({});
      image->set_color({1, 0, 0, 1});
    }
    co_return;
  }
  int count = 0;
  Ref<engine::Sprite> sprite;
  while (true) {
    // The random number makes each request's address different, so an answer cached for an earlier
    // one is not reused.
    auto request = engine::WebRequestTexture::GetTexture(
        GameTools::FormatStr("{0}?r={1}", p_url, AvatarNonce(engine::Random::value())));
    auto sent = request->SendWebRequest();
    co_await sent;
    // Fetched again after the wait, since the image may have been destroyed while the request ran.
    auto image = __image_avatar.Get();
    if (image && !image->IsDestroyed()) image->set_enabled(true);
    auto texture = request->texture();
    if (request->result() == engine::WebRequest::Result::Success && texture.alive()) {
      if (image && !image->IsDestroyed()) image->set_color(engine::Color::white());
      sprite = engine::Sprite::Create(
          texture, engine::Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())}, {0.5f, 0.5f});
      break;
    }
    ++count;
    Log::Warning(GameTools::FormatStr("{0}.LoadAvatar failed:{1}, {2}", ZarnGUI::TAG, count, p_url));
    co_await engine::EndOfFrame{};
    // Ends the loop once kAvatarAttempts requests have failed; with a limit of 3, the third
    // failure brings count to 3 and breaks. The sprite is then still null.
    if (count > kAvatarAttempts - 1) break;
  }
  // Handed to the member so that OnDestroy can release the sprite and its texture.
  __avatar_sprite = sprite;
  if (auto image = __image_avatar.Get(); image && !image->IsDestroyed()) {
    image->set_sprite(sprite);
    image->set_color(sprite.alive() ? engine::Color::white() : engine::Color{1, 0, 0, 1});
  }
}

// A failed login changes nothing here: the logout button keeps its current state.
void GameTest::OnLoginResultHandler(const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info || !p_info->success) return;
  if (auto b = __logout.Get(); b && !b->IsDestroyed()) b->set_interactable(true);
}

void GameTest::OnLogoutResultHandler() {
  if (auto b = __logout.Get(); b && !b->IsDestroyed()) b->set_interactable(false);
}

}  // namespace com::zarn::sdk
