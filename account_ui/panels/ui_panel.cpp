/*
 * Gives the account panels their common life cycle, their dialog behaviour, a back history and a
 * two-tab page. Awake finds the view and joins the user and GUI events, Start plays the animation
 * a subclass picks, and OnDestroy leaves the events. Panels that open one another share a single
 * stack of names and saved data, which grows on the way forward and is popped on the way back. The
 * tabbed panel lets its first toggle decide which of two pages is visible.
 */
#include "account_ui/panels/ui_panel.h"

#include <stdexcept>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using engine::Delegate;
using engine::Ref;

// ---- UIPanel ----

void UIPanel::Awake() {
  auto view = transform()->Find("View");
  // View is accepted only as a direct child. Otherwise view_ stays empty, and shaking and
  // orientation changes do nothing.
  view_ = view.alive() && view->parent().raw() == transform().raw() ? view.As<engine::RectTransform>() : Ref<engine::RectTransform>();
  TranslatePrefabLabel();
  if (auto user = ZarnSDK::User()) {
    user->OnPopInfo += Delegate<void(PopupType)>::Bind(engine::RefTo(this), &UIPanel::OnPopInfoHandler);
    joined_user_ = true;
  }
  if (auto gui = ZarnGUI::Instance(); gui.alive()) {
    gui->OnOrientationChange += Delegate<void(bool)>::Bind(engine::RefTo(this), &UIPanel::OnOrientationChangedHandler);
    // Keeps the manager that was joined, so OnDestroy leaves that one and not whichever instance
    // exists by then.
    joined_gui_ = gui;
    // The event reports changes only, so the present orientation has to be applied once by hand.
    OnOrientationChangedHandler(gui->IsLandspace());
  }
}

// A panel without a show animation gets OnStart at once; with one, OnStartFinished is called from
// the animation's finish handler.
void UIPanel::Start() {
  auto anim = GetShowAnim();
  if (!anim.alive()) {
    OnStart();
    return;
  }
  Ref<UIPanel> self = engine::RefTo(this);
  anim->SetFinishHandler([self] {
    // The panel may be destroyed while the animation runs, so the reference is checked before use.
    if (self.alive()) self->OnStartFinished();
  });
}

void UIPanel::OnDestroy() {
  if (joined_user_)
    if (auto user = ZarnSDK::User()) user->OnPopInfo -= Delegate<void(PopupType)>::Bind(engine::RefTo(this), &UIPanel::OnPopInfoHandler);
  joined_user_ = false;
  if (auto gui = joined_gui_.Get())
    gui->OnOrientationChange -= Delegate<void(bool)>::Bind(engine::RefTo(this), &UIPanel::OnOrientationChangedHandler);
  joined_gui_ = {};
}

// Every call adds a component, so this is to be called once per showing and not used as a plain
// getter.
Ref<ShowAnim> UIPanel::GetShowAnim() { return gameObject()->AddComponent<DropAnim>(); }

// A panel whose sure button leads here must override this, or the click ends in an exception.
void UIPanel::OnClickSureHandler() { throw std::runtime_error("OnClickSureHandler error."); }

void UIPanel::HidePanel() {
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->HidePanel(engine::RefTo(this));
}

// A panel without Layout_btn, or with only one of the buttons, is accepted silently. Button names
// must match exactly for the clicks to arrive.
void UIPanel::InitOperateButton() {
  auto layout = UIUtils::GetChild(transform(), "Layout_btn");
  if (!layout.alive()) return;
  if (auto cancel = UIUtils::GetComponent<engine::ui::Button>(layout, "Button_cancel"); cancel.alive())
    cancel->onClick().AddListener(Delegate<void()>::Bind(engine::RefTo(this), &UIPanel::OnClickCancel));
  if (auto sure = UIUtils::GetComponent<engine::ui::Button>(layout, "Button_sure"); sure.alive())
    sure->onClick().AddListener(Delegate<void()>::Bind(engine::RefTo(this), &UIPanel::OnClickSure));
}

void UIPanel::InitTouchGround() {
  auto back = UIUtils::Instantiate(UIUtils::GetPrefabPath("touch_back"), transform());
  if (!back.alive()) return;
  // As first sibling it lies behind the panel's other children, so it doesn't cover their
  // controls.
  back->transform()->SetAsFirstSibling();
  auto button = back->GetComponent<engine::ui::Button>();
  if (!button.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UIPanel.InitTouchGround: touch_back has no Button.");
    return;
  }
  button->onClick().AddListener(Delegate<void()>::Bind(engine::RefTo(this), &UIPanel::OnClickBackground));
}

// Restarts the existing animation, so quick repeated clicks don't pile up components; the first
// shake adds it.
void UIPanel::ShowShake() {
  auto view = view_.Get();
  if (!view) return;
  if (auto shake = view->GetComponent<ShakeAnim>(); shake.alive()) shake->Restart();
  else view->gameObject()->AddComponent<ShakeAnim>();
}

void UIPanel::OnPopInfoHandler(PopupType p_type) {
  // A subclass can take the message over by returning true, and then nothing is shown here.
  if (CheckOnPopInfoHandler(p_type)) return;
  auto gui = ZarnGUI::Instance();
  const char* key = nullptr;
  switch (p_type) {
    case PopupType::SystemError:
      if (gui.alive()) gui->PopError(GetText("TxSysErr"));
      return;
    case PopupType::Busying: key = "TxBusy"; break;
    case PopupType::NotLogin: key = "TxNotLogin"; break;
    case PopupType::BeenBind: key = "TxBeBind"; break;
    case PopupType::NoNetwork: key = "TxNetworkErr"; break;
    case PopupType::EmailFormatError: key = "TxEmailErr"; break;
    case PopupType::PhoneFormatError: key = "TxPhoneErr"; break;
    case PopupType::PasswordFormatError: key = "TxPwdErr"; break;
    case PopupType::VerifiyFormatError: key = "TxVerifiyErr"; break;
    case PopupType::QuestionLenError: key = "TxQuestLenErr"; break;
    default: break;
  }
  // Types without a text are only logged, by name if there is one and otherwise by number.
  if (!key) {
    const char* name = EnumName(p_type);
    engine::Log::Warning(std::string("ZarnSDK.GUI.UIPanel.OnPopInfoHandler:") +
                         (name ? name : std::to_string(static_cast<int>(p_type))));
    return;
  }
  if (gui.alive()) gui->PopInfo(GetText(key));
}

void UIPanel::OnOrientationChangedHandler(bool p_landspace) {
  auto view = view_.Get();
  if (!view) return;
  if (p_landspace) {
    view->SetAnchoredPosition({0, 0});
    return;
  }
  // Used when there is no configuration. Portrait moves only y and keeps x, while landscape resets
  // both, so turning from landscape gives (0, 180) or (0, OffsetPanelY).
  float y = 180;
  if (auto cfg = GetConfig().Get()) y = cfg->OffsetPanelY;
  view->SetAnchoredPosition({view->anchoredPosition().x, y});
}

// ---- UIAlertPanel ----

void UIAlertPanel::Awake() {
  UIPanel::Awake();
  btn_sure_ = UIUtils::GetComponent<engine::ui::Button>(transform(), "Button_sure");
  btn_cancel_ = UIUtils::GetComponent<engine::ui::Button>(transform(), "Button_cancel");
  if (btn_sure_.alive()) btn_sure_->onClick().AddListener(Delegate<void()>::Bind(engine::RefTo(this), &UIAlertPanel::OnClickSureHandler));
  else engine::Log::Warning("ZarnSDK.GUI.UIAlertPanel: Button_sure missing.");
  if (btn_cancel_.alive()) btn_cancel_->onClick().AddListener(Delegate<void()>::Bind(engine::RefTo(this), &UIAlertPanel::OnClickCancelHandler));
  else engine::Log::Warning("ZarnSDK.GUI.UIAlertPanel: Button_cancel missing.");
}

Ref<ShowAnim> UIAlertPanel::GetShowAnim() { return gameObject()->AddComponent<PopAnim>(); }

// Must follow Awake, which finds the cancel button; before that there is nothing to hide or show.
void UIAlertPanel::SetInfo(const std::string& p_info, bool p_cancelable, std::function<void(bool)> p_callback) {
  callback_ = std::move(p_callback);
  if (auto c = btn_cancel_.Get()) c->gameObject()->SetActive(p_cancelable);
  auto text = UIUtils::GetComponent<engine::ui::Text>(transform(), "Text_info");
  if (text.alive()) text->set_text(p_info);
  else engine::Log::Warning("ZarnSDK.GUI.UIAlertPanel: Text_info missing.");
}

// The panel is hidden first, so the callback can open another one. The callback runs from a local
// copy, which stays valid even if callback_ is replaced meanwhile. An empty callback is skipped.
void UIAlertPanel::OnClickSureHandler() {
  HidePanel();
  if (auto cb = callback_) cb(true);
}

void UIAlertPanel::OnClickCancelHandler() {
  HidePanel();
  if (auto cb = callback_) cb(false);
}

// ---- UIQueuePanel ----

Ref<ShowAnim> UIQueuePanel::GetShowAnim() {
  // Set on a panel opened from another one, while frame_back_ marks a panel returned to. ShowPanel
  // and HideBack set these after the manager has created the panel, so they must be in place
  // before Start asks for the animation.
  if (is_back_) return gameObject()->AddComponent<RightAnim>();
  if (frame_back_) return gameObject()->AddComponent<LeftAnim>();
  return UIPanel::GetShowAnim();
}

// Replaces this panel with another and records the way back. If A opens B and B opens C, the
// shared stack holds A, B. Nothing is recorded when the next panel can't be shown or isn't a queue
// panel.
void UIQueuePanel::ShowPanel(const std::string& p_name) {
  // Name and data are taken before HidePanel, while the panel still holds its input.
  PanelInfo entry{PanelName, GetBackData()};
  auto stack = prev_panels_;
  HidePanel();
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return;
  auto next = gui->ShowPanel(p_name).As<UIQueuePanel>();
  auto q = next.Get();
  if (!q) return;
  if (!stack) stack = std::make_shared<Stack>();
  stack->push_back(std::move(entry));
  prev_panels_ = stack;
  q->prev_panels_ = stack;
  q->is_back_ = true;
  // Called last, so the handler can already read the data of the panel before it through
  // GetPrevBackData.
  q->OnPrevBackDataUpdateHandler();
}

// A failed login leaves the panels open. After a success the configuration decides whether the
// whole GUI goes or stays and is refreshed.
void UIQueuePanel::CloseAfterLogin(const std::shared_ptr<ResultInfo>& p_info) {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive() || !p_info || !p_info->success) return;
  gui->HideAllPanel();
  auto config = gui->GetConfig();
  if (config.alive() && config->DestroyOnLogin) gui->DestroySelf();
  else gui->UpdateLogin();
}

// Closes this panel and reopens the one on top of the stack. From C with A, B stored, B comes back
// and the stack keeps A. With no history the panel simply closes.
void UIQueuePanel::HideBack() {
  HidePanel();
  auto stack = prev_panels_;
  if (!stack || stack->empty()) return;
  // Copied before pop_back, which would end the life of a reference to it.
  PanelInfo entry = stack->back();
  stack->pop_back();
  if (entry.name.empty()) return;
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return;
  auto prev = gui->ShowPanel(entry.name).As<UIQueuePanel>();
  auto q = prev.Get();
  if (!q) return;
  q->prev_panels_ = stack;
  q->frame_back_ = true;
  if (entry.info) q->SetBackData(entry.info);
}

// Counts back from the newest entry: none or 0 is the top, and with two entries index 1 gives s[2
// - 1 - 1], the oldest. A negative or too large index, or an empty stack, gives null.
std::shared_ptr<UIQueuePanel::BackData> UIQueuePanel::GetPrevBackData(std::optional<int> p_index) const {
  if (!prev_panels_) return nullptr;
  const auto& s = *prev_panels_;
  if ((!p_index || *p_index == 0) && !s.empty()) return s.back().info;
  if (!p_index || *p_index < 0 || static_cast<size_t>(*p_index) >= s.size()) return nullptr;
  return s[s.size() - 1 - static_cast<size_t>(*p_index)].info;
}

// ---- UISwitchPanel ----

void UISwitchPanel::Awake() {
  UIQueuePanel::Awake();
  toggle_lock_ = false;
  auto group = UIUtils::GetChild(transform(), "Toggle_group");
  if (!group.alive()) engine::Log::Warning("ZarnSDK.GUI.UISwitchPanel: Toggle_group missing.");
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    if (auto page = UIUtils::GetChild(transform(), "Swich_page (" + n + ")"); page.alive()) tab_list_[i] = page->gameObject();
    else engine::Log::Warning("ZarnSDK.GUI.UISwitchPanel: Swich_page (" + n + ") missing.");
    if (group.alive()) toggle_list_[i] = UIUtils::GetComponent<engine::ui::Toggle>(group, "Toggle (" + n + ")");
    if (auto t = toggle_list_[i].Get()) toggle_text_list_[i] = UIUtils::GetComponent<engine::ui::Text>(t->transform(), "");
    else engine::Log::Warning("ZarnSDK.GUI.UISwitchPanel: Toggle (" + n + ") missing.");
  }
  current_page_ = 0;
  // One listener is enough, because the first toggle's value settles both pages: on is page 0, off
  // is page 1.
  if (auto t0 = toggle_list_[0].Get())
    t0->onValueChanged().AddListener(Delegate<void(bool)>::Bind(engine::RefTo(this), &UISwitchPanel::OnToggleChangedHandler));
  if (auto p = tab_list_[0].Get()) p->SetActive(true);
  if (auto p = tab_list_[1].Get()) p->SetActive(false);
}

Ref<engine::SceneObject> UISwitchPanel::GetTab(int p_idx) const {
  // The array has two entries, so other indexes give an empty reference.
  if (p_idx < 0 || p_idx > 1) return {};
  return tab_list_[p_idx];
}

void UISwitchPanel::OnToggleChangedHandler(bool p_bool) {
  // Setting isOn below can raise this same event again; the lock makes the nested call return at
  // once.
  if (toggle_lock_) return;
  toggle_lock_ = true;
  current_page_ = p_bool ? 0 : 1;
  for (int i = 0; i < 2; ++i) {
    const bool current = i == current_page_;
    if (auto t = toggle_list_[i].Get()) {
      if (current) t->transform()->SetAsLastSibling();
      auto g = t->targetGraphic().Get();
      if (g) g->set_enabled(!current);
      t->set_isOn(current);
      if (g) g->set_color(current ? UIStyle::IMAGE_TOGGLE_ON : UIStyle::IMAGE_TOGGLE_OFF);
      if (auto label = toggle_text_list_[i].Get()) label->set_color(current ? UIStyle::TEXT_TOGGLE_ON : UIStyle::TEXT_TOGGLE_OFF);
    }
    if (auto p = tab_list_[i].Get()) p->SetActive(current);
  }
  // Released before the hook, so a subclass may switch pages from there.
  toggle_lock_ = false;
  OnSwichChangedHandler(current_page_);
}

}  // namespace com::zarn::sdk
