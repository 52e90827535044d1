/*
 * Gives the account views their texts, sprites and messages from the live ZarnGUI, and implements
 * two small widgets, one that colours its object and one that shows or hides a group of buttons.
 * The manager is looked up again at each call, so a view without one gets a fallback: a bracketed
 * key, an empty reference or no action. Texts and sprites set by key end up in SetLabel and
 * SetSprite, which search for the target component and log a warning when they find none.
 */
#include "account_ui/widgets/ui_view_base.h"

#include <unicode/uchar.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "foundation/game_tools.h"

namespace com::zarn::sdk {

using engine::Ref;

// Decodes UTF-8 one code point at a time, maps it and encodes the result: "é" (C3 A9) becomes "É"
// (C3 89). A mapped character may take a different number of bytes, so the reserved size is only a
// first estimate.
std::string UpperSimple(const std::string& p_text) {
  std::string out;
  out.reserve(p_text.size());
  size_t i = 0;
  while (i < p_text.size()) {
    UChar32 cp = 0;
    // U8_NEXT gives a negative value for an ill-formed sequence; that byte is kept as it is.
    size_t start = i;
    // U8_NEXT moves a signed 32-bit index past the sequence it read, so a copy is advanced and
    // then written back to i. The text has to be short enough for that index.
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(p_text.data()), pos, static_cast<int32_t>(p_text.size()), cp);
    i = static_cast<size_t>(pos);
    if (cp < 0) {
      out.append(p_text, start, i - start);
      continue;
    }
    UChar32 up = u_toupper(cp);
    // One code point takes at most four bytes in UTF-8. The buffer has no terminating zero, so n
    // carries the length to append.
    char buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, up, error);
    if (error) out.append(p_text, start, i - start);
    else out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// ---- UICommonBase ----

std::shared_ptr<ITranslator> UICommonBase::GetPrefabLabelTranslator() {
  // A null result makes TranslatePrefabLabel leave the texts as the template has them.
  auto gui = ZarnGUI::Instance();
  return gui.alive() ? std::shared_ptr<ITranslator>(gui.Get()) : nullptr;
}

// Takes the key from the object's name, which stays unchanged, and not from its text. A repeated
// call therefore finds the same keys again.
void UICommonBase::TranslatePrefabLabel() {
  auto translator = GetPrefabLabelTranslator();
  if (!translator) return;
  auto* o = owner();
  if (!o) return;
  // The argument true includes inactive objects, so parts that are shown later already carry their
  // translation.
  for (const auto& text : o->GetComponentsInChildren<engine::ui::Text>(true)) {
    auto t = text.Get();
    if (!t) continue;
    const std::string& name = t->name();
    // The longer prefix must be tested first: "@@TxLogin" also starts with "@" and would otherwise
    // be looked up as the key "@TxLogin".
    if (name.starts_with("@@")) t->set_text(UpperSimple(translator->GetText(name.substr(2), std::nullopt)));
    else if (name.starts_with("@")) t->set_text(translator->GetText(name.substr(1), std::nullopt));
  }
}

bool UICommonBase::IsPlatformMobbil() const { return IsPlatformAndroid() || IsPlatformIOS(); }
bool UICommonBase::IsPlatformAndroid() const { return engine::Application::platform() == engine::RuntimePlatform::Android; }
bool UICommonBase::IsPlatformIOS() const { return engine::Application::platform() == engine::RuntimePlatform::IPhonePlayer; }
bool UICommonBase::IsValid() const { return ZarnGUI::Instance().alive(); }

// ---- UIViewBase ----

std::string UIViewBase::GetText(const std::string& p_translate_key) {
  auto gui = ZarnGUI::Instance();
  if (!gui.alive()) return "[" + p_translate_key + "]";
  return gui->GetText(p_translate_key, std::nullopt);
}

// The key is translated before the target is searched for, so a warning about a missing text
// component shows the translated label and not the key.
void UIViewBase::SetText(const Ref<engine::Component>& p_component, const std::string& p_translate_key, const std::string& p_component_name) {
  SetLabel(p_component, GetText(p_translate_key), p_component_name);
}

void UIViewBase::SetLabel(const Ref<engine::Component>& p_component, const std::string& p_label, const std::string& p_component_name) {
  // Has to come first, because the search below starts from the component's transform.
  if (!p_component.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UICommonBase.SetText error: Component null.");
    return;
  }
  auto text = UIUtils::GetComponent<engine::ui::Text>(p_component->transform(), p_component_name);
  if (!text.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UICommonBase.SetText error: TextComponent null(" + p_label + ").");
    return;
  }
  text->set_text(p_label);
}

Ref<engine::Sprite> UIViewBase::GetSprite(const std::string& p_sprite_name) {
  auto gui = ZarnGUI::Instance();
  return gui.alive() ? gui->GetSprite(p_sprite_name) : Ref<engine::Sprite>();
}

// Looks for the image before the sprite, so without an image no sprite is looked up. Without a
// manager GetSprite returns an empty reference, and that is what the image is given.
void UIViewBase::SetSprite(const Ref<engine::Component>& p_component, const std::string& p_sprite_name, const std::string& p_component_name) {
  if (!p_component.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UIBase.SetSprite error: Component null.");
    return;
  }
  auto image = UIUtils::GetComponent<engine::ui::Image>(p_component->transform(), p_component_name);
  if (!image.alive()) {
    engine::Log::Warning("ZarnSDK.GUI.UIBase.SetSprite error: ImageComponent null(" + p_sprite_name + ")");
    return;
  }
  image->set_sprite(GetSprite(p_sprite_name));
}

// Kinds without a case of their own, such as Guest, share the general user icon.
const char* UIViewBase::IconOf(AccountType p_account_type) {
  switch (p_account_type) {
    case AccountType::Email: return "ic_email";
    case AccountType::Phone: return "ic_phone";
    case AccountType::Google: return "ic_google";
    case AccountType::Apple: return "ic_apple";
    case AccountType::Facebook: return "ic_facebook";
    case AccountType::PlayGame: return "ic_playgame";
    case AccountType::GameCenter: return "ic_gamecenter";
    default: return "ic_user";
  }
}

Ref<engine::Sprite> UIViewBase::GetSprite(AccountType p_account_type) { return GetSprite(std::string(IconOf(p_account_type))); }

// Only Email and Phone use p_info. With user info they show the account itself, so idd 86 and
// number 1380000 give "86-1380000", and an empty address stays empty. Without it they fall back to
// the translated name of the kind.
std::string UIViewBase::GetText(AccountType p_account_type, const std::shared_ptr<LoginInfo>& p_info) {
  auto user = p_info ? p_info->GetUserInfo() : nullptr;
  switch (p_account_type) {
    case AccountType::Email: return user ? user->email : GetText("TxEmail");
    case AccountType::Phone: return user ? GameTools::FormatStr("{0}-{1}", user->idd, user->phone_number) : GetText("TxPhoneNo");
    case AccountType::Google: return GetText("TxGoogle");
    case AccountType::Apple: return GetText("TxApple");
    case AccountType::Facebook: return GetText("TxFacebook");
    case AccountType::PlayGame: return GetText("TxPlayGame");
    case AccountType::GameCenter: return GetText("TxGameCenter");
    default: return GetText("TxGuest");
  }
}

Ref<GUIConfig> UIViewBase::GetConfig() {
  auto gui = ZarnGUI::Instance();
  return gui.alive() ? gui->GetConfig() : Ref<GUIConfig>();
}

void UIViewBase::PopInfo(const std::string& p_str, std::optional<engine::Color> p_color) {
  if (auto gui = ZarnGUI::Instance(); gui.alive()) gui->PopInfo(p_str, p_color);
}

// ---- widgets ----

void ColorSet::Awake() {
  engine::Color c = UIStyle::GetColor(_color);
  // A text takes precedence: on an object with both a text and an image, only the text is
  // coloured.
  if (auto t = GetComponent<engine::ui::Text>(); t.alive()) t->set_color(c);
  else if (auto i = GetComponent<engine::ui::Image>(); i.alive()) i->set_color(c);
}

// The colour was applied in Awake, so the component has nothing left to do. A later change of
// _color does not repaint anything.
void ColorSet::Start() { set_enabled(false); }

void ButtonEx::Awake() {
  Button::Awake();
  image_ = GetComponent<engine::ui::Image>();
  // image_ must be fetched before this call, which does nothing without it. The call brings tint,
  // flag and listed buttons to the hidden state.
  SetBtnActive(false);
  onClick().AddListener(engine::Delegate<void()>::Bind(engine::RefTo(this), &ButtonEx::OnClickHandler));
}

void ButtonEx::OnClickHandler() { SetBtnActive(!is_show_); }

void ButtonEx::SetBtnActive(bool p_bool) {
  // Without an image the method leaves everything alone, including the flag and the listed
  // buttons, so isShow() keeps its value.
  auto img = image_.Get();
  if (!img) return;
  img->set_color(p_bool ? engine::Color{1, 235 / 255.0f, 4 / 255.0f, 1} : engine::Color::white());
  is_show_ = p_bool;
  // Entries that are gone or destroyed are skipped, so the list may outlive its buttons.
  for (const auto& b : _btn_list)
    if (auto p = b.Get(); p && !p->IsDestroyed()) p->gameObject()->SetActive(p_bool);
}

// Applies the current state to the new buttons at once. Buttons that were only in the old list are
// no longer touched and stay shown or hidden as they were.
void ButtonEx::SetButtonList(std::vector<Ref<engine::ui::Button>> p_list) {
  _btn_list = std::move(p_list);
  SetBtnActive(is_show_);
}

}  // namespace com::zarn::sdk
