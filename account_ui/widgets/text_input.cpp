/*
 * Gives text fields their focus colours and an error look, and adds a show and hide switch for
 * passwords. LateUpdate watches for focus changes and recolours text and background, while
 * SetErrorMode and SetNormalMode switch the text colour and the background sprite. The stored
 * focus and error flags tie the two together, so that leaving the error look restores the colour
 * that suits the current focus.
 */
#include "account_ui/widgets/text_input.h"

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/scene.h"

namespace com::zarn::sdk {

void TextInput::Awake() {
  InputField::Awake();
  // These flags match the unfocused colours set below; LateUpdate acts only on a change, so both
  // must start out the same.
  __is_focus = false;
  __error_mode = false;
  __image_back = GetComponent<engine::ui::Image>();
  if (auto t = textComponent().Get(); t && !t->IsDestroyed()) t->set_color(UIStyle::INPUT_FOCUS_OUT);
  set_selectionColor(UIStyle::INPUT_SELECTION);
  SetTints(UIStyle::INPUT_BACK_NORM);
}

void TextInput::LateUpdate() {
  // The base step runs first, so that the focus read below includes whatever it changed.
  InputField::LateUpdate();
  bool focus = isFocused();
  if (focus == __is_focus) return;
  __is_focus = focus;
  // In error mode the text keeps its error colour, but the background tint still follows the
  // focus.
  if (!__error_mode) {
    if (auto t = textComponent().Get(); t && !t->IsDestroyed())
      t->set_color(focus ? UIStyle::INPUT_FOCUS_IN : UIStyle::INPUT_FOCUS_OUT);
  }
  SetTints(focus ? UIStyle::INPUT_BACK_EDIT : UIStyle::INPUT_BACK_NORM);
}

void TextInput::SetTints(engine::Color p_color) {
  auto block = colors();
  // The four states share one colour so that hovering or pressing does not alter the tint; the
  // other fields of the block are kept.
  block.normalColor = p_color;
  block.highlightedColor = p_color;
  block.pressedColor = p_color;
  block.selectedColor = p_color;
  set_colors(block);
}

void TextInput::SetBackSprite(const char* p_name) {
  auto back = __image_back.Get();
  if (!back || back->IsDestroyed()) return;
  auto gui = ZarnGUI::Instance();
  // Without a background image or a manager the sprite is left as it is, while the callers' text
  // colour change still applies.
  if (!gui.alive()) return;
  back->set_sprite(gui->GetSprite(p_name));
}

void TextInput::SetErrorMode(bool p_auto_clear) {
  // A later call without auto clear does not cancel an earlier subscription, so the next edit
  // still ends the error.
  __error_mode = true;
  if (auto t = textComponent().Get(); t && !t->IsDestroyed()) t->set_color(UIStyle::INPUT_ERROR);
  SetBackSprite("textbox_red");
  // One subscription at most: a second one would outlive the first clear.
  if (p_auto_clear && !__normal_subscribed) {
    __normal_subscribed = true;
    onValueChanged().AddListener(NormalHandler());
  }
}

void TextInput::SetNormalMode() {
  __error_mode = false;
  // This also runs from inside the value-changed event, where the handler removes itself after the
  // first edit.
  if (__normal_subscribed) {
    __normal_subscribed = false;
    onValueChanged().RemoveListener(NormalHandler());
  }
  if (auto t = textComponent().Get(); t && !t->IsDestroyed())
    t->set_color(__is_focus ? UIStyle::INPUT_FOCUS_IN : UIStyle::INPUT_FOCUS_OUT);
  SetBackSprite("textbox_white");
}

void TextInput::OnValueChangedNormal(const std::string&) { SetNormalMode(); }

void PasswordInput::Awake() {
  TextInput::Awake();
  auto own = transform();
  // Only direct children are searched, and the last one with a matching name and a button is used.
  for (int i = 0; i < own->childCount(); ++i) {
    auto child = own->GetChild(i);
    const std::string& name = child->gameObject()->name();
    if (name != "Button_open" && name != "Button_close") continue;
    auto button = child->gameObject()->GetComponent<engine::ui::Button>();
    if (!button.alive()) continue;
    (name == "Button_open" ? _btn_open : _btn_close) = button;
  }
  // Clicks are wired only if both buttons exist; with just one, the user could switch but not go
  // back.
  if (_btn_close.alive() && _btn_open.alive()) {
    // Held weakly: the buttons may outlive this component.
    engine::Ref<PasswordInput> self(this);
    // Each button stands for the current state, so clicking the close button reveals the text and
    // clicking the open button hides it.
    _btn_close->onClick().AddListener(engine::Delegate<void()>::Bind(self, &PasswordInput::SetOpenMode));
    _btn_open->onClick().AddListener(engine::Delegate<void()>::Bind(self, &PasswordInput::SetCloseMode));
  }
  set_characterLimit(kCharacterLimit);
  // Runs after the lookup so that the buttons match the masked start state.
  SetCloseMode();
}

void PasswordInput::SetCloseMode() {
  if (_btn_close.alive()) _btn_close->gameObject()->SetActive(true);
  if (_btn_open.alive()) _btn_open->gameObject()->SetActive(false);
  set_contentType(ContentType::Password);
}

void PasswordInput::SetOpenMode() {
  if (_btn_close.alive()) _btn_close->gameObject()->SetActive(false);
  if (_btn_open.alive()) _btn_open->gameObject()->SetActive(true);
  set_contentType(ContentType::Standard);
}

}  // namespace com::zarn::sdk
