/*
 * Implements the tinted widget states and the button, toggle, toggle group and text field built on
 * them. Input handlers change flags such as pressed or selected, then Refresh derives a single
 * state from them and DoStateTransition fades the target graphic. A toggle that turns on first has
 * its group turn the others off, and one that turns off may be refused by the group's rule. Text,
 * typed or set by code, goes through SetText, which cuts it, stores it, updates the label and only
 * then notifies listeners.
 */
#include "engine/ui/selectable.h"

#include <algorithm>

#include "base/utf16.h"

namespace engine::ui {

namespace {

// Alpha is scaled along with the color, so a multiplier of 0.5 also halves the opacity.
Color Scaled(Color c, float m) { return {c.r * m, c.g * m, c.b * m, c.a * m}; }

}  // namespace

// ---- Selectable ----

void Selectable::Awake() {
  // Fills in a graphic only when none is set, so one assigned before waking is kept.
  if (target_graphic_.IsNull()) target_graphic_ = GetComponent<Graphic>();
}

void Selectable::OnEnable() { Refresh(true); }

void Selectable::OnDisable() {
  pressed_ = false;
  has_selection_ = false;
  // Passes Normal directly instead of deriving it, so even a widget that is not interactable loses
  // its disabled tint here. OnEnable derives the real state again.
  DoStateTransition(SelectionState::Normal, true);
}

void Selectable::set_interactable(bool v) {
  if (interactable_ == v) return;
  interactable_ = v;
  if (!v) {
    auto& es = EventSystem::current();
    // Gives up the selection only if this object holds it, leaving another widget's selection
    // alone.
    if (auto* o = owner(); o && es.currentSelectedGameObject().raw() == o) es.SetSelectedGameObject({});
  }
  Refresh(false);
}

void Selectable::set_colors(const ColorBlock& c) {
  colors_ = c;
  Refresh(true);
}

void Selectable::set_targetGraphic(const Ref<Graphic>& g) {
  target_graphic_ = g;
  Refresh(true);
}

bool Selectable::IsInteractable() const {
  if (!interactable_) return false;
  auto* o = owner();
  return !o || CanvasGroup::AllowsInteraction(*o);
}

// The order of tests is the priority: a blocked widget is Disabled even while pressed, and a
// pressed one hides its selection. Highlighted is not produced here.
Selectable::SelectionState Selectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pressed_) return SelectionState::Pressed;
  if (has_selection_) return SelectionState::Selected;
  return SelectionState::Normal;
}

void Selectable::Refresh(bool instant) { DoStateTransition(currentSelectionState(), instant); }

void Selectable::DoStateTransition(SelectionState state, bool instant) {
  if (transition_ != Transition::ColorTint) return;
  auto g = target_graphic_.Get();
  if (!g || g->IsDestroyed()) return;
  Color c = colors_.normalColor;
  switch (state) {
    case SelectionState::Normal: c = colors_.normalColor; break;
    case SelectionState::Highlighted: c = colors_.highlightedColor; break;
    case SelectionState::Pressed: c = colors_.pressedColor; break;
    case SelectionState::Selected: c = colors_.selectedColor; break;
    case SelectionState::Disabled: c = colors_.disabledColor; break;
  }
  g->CrossFadeColor(Scaled(c, colors_.colorMultiplier), instant ? 0 : colors_.fadeDuration, true, true);
}

void Selectable::Select() {
  if (!IsInteractable()) return;
  EventSystem::current().SetSelectedGameObject(gameObject());
}

void Selectable::OnPointerDown(PointerEventData& /*e*/) {
  if (IsInteractable()) EventSystem::current().SetSelectedGameObject(gameObject());
  // The press is recorded even when interaction is blocked. The tint stays Disabled then, because
  // that test comes first.
  pressed_ = true;
  Refresh(false);
}

void Selectable::OnPointerUp(PointerEventData& /*e*/) {
  pressed_ = false;
  Refresh(false);
}

void Selectable::OnSelect() {
  has_selection_ = true;
  Refresh(false);
}

void Selectable::OnDeselect() {
  has_selection_ = false;
  Refresh(false);
}

// ---- Button ----

void Button::Press() {
  if (!IsActive() || !IsInteractable()) return;
  on_click_.Invoke();
}

void Button::OnPointerClick(PointerEventData& /*e*/) { Press(); }
void Button::OnSubmit() { Press(); }

// ---- ToggleGroup ----

void ToggleGroup::Start() { EnsureValidState(); }

void ToggleGroup::RegisterToggle(Toggle& t) {
  // Registering twice has no effect, which lets OnEnable register a toggle that set_group has
  // already added.
  for (const auto& r : toggles_)
    if (r.raw() == &t) return;
  toggles_.push_back(Ref<Toggle>(&t));
}

void ToggleGroup::UnregisterToggle(Toggle& t) {
  // Also sweeps out references to toggles that no longer exist.
  std::erase_if(toggles_, [&](const Ref<Toggle>& r) { return r.raw() == &t || !r.alive(); });
}

void ToggleGroup::NotifyToggleOn(Toggle& on, bool send) {
  // Iterates over a copy because listeners may add or remove toggles, which would invalidate
  // iteration over the member list.
  auto list = toggles_;
  for (const auto& r : list) {
    auto t = r.Get();
    if (!t || t->IsDestroyed() || t.get() == &on || !t->is_on_) continue;
    // Written directly rather than through Set: the toggle being turned on is not marked on yet,
    // so Set(false) would find no other one on and refuse.
    t->is_on_ = false;
    t->PlayEffect();
    if (send) t->on_value_changed_.Invoke(false);
  }
}

bool ToggleGroup::AnyTogglesOn() const {
  return std::any_of(toggles_.begin(), toggles_.end(), [](const Ref<Toggle>& r) { return r.alive() && r->isOn(); });
}

std::vector<Ref<Toggle>> ToggleGroup::ActiveToggles() const {
  std::vector<Ref<Toggle>> out;
  for (const auto& r : toggles_)
    if (r.alive() && r->isOn()) out.push_back(r);
  return out;
}

Ref<Toggle> ToggleGroup::GetFirstActiveToggle() const {
  for (const auto& r : toggles_)
    if (r.alive() && r->isOn()) return r;
  return {};
}

void ToggleGroup::SetAllTogglesOff(bool send) {
  bool keep = allow_switch_off_;
  // Lifts the rule for the duration of the loop, otherwise the last toggle that is on would refuse
  // to turn off. The caller's setting is restored afterwards.
  allow_switch_off_ = true;
  auto list = toggles_;
  for (const auto& r : list)
    if (auto t = r.Get(); t && !t->IsDestroyed()) t->Set(false, send);
  allow_switch_off_ = keep;
}

// Repairs both ways the group can be wrong. If none is on and that is not allowed, the first live
// toggle is turned on with its event. If several are on, the earliest registered one stays: with A
// off, B on and C on, B is kept.
void ToggleGroup::EnsureValidState() {
  if (!allow_switch_off_ && !AnyTogglesOn()) {
    for (const auto& r : toggles_)
      if (r.alive()) {
        r->set_isOn(true);
        break;
      }
  }
  auto on = ActiveToggles();
  if (on.size() > 1) NotifyToggleOn(*on.front());
}

// ---- Toggle ----

Toggle::Toggle(const Toggle& other)
    : Selectable(other),
      is_on_(other.is_on_),
      group_(other.group_),
      graphic_(other.graphic_),
      toggle_transition_(other.toggle_transition_) {}

Toggle::~Toggle() {
  // Covers a toggle that is destroyed without OnDestroy having run. A second removal is harmless.
  if (auto g = group_.Get()) g->UnregisterToggle(*this);
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  if (auto g = group_.Get(); g && !g->IsDestroyed()) g->RegisterToggle(*this);
  // Brings the graphic's alpha in line with the stored value, which may have been set before
  // waking.
  PlayEffect();
}

void Toggle::OnDestroy() {
  if (auto g = group_.Get()) g->UnregisterToggle(*this);
}

void Toggle::set_group(const Ref<ToggleGroup>& g) {
  if (auto old = group_.Get()) old->UnregisterToggle(*this);
  group_ = g;
  if (auto ng = g.Get(); ng && !ng->IsDestroyed()) {
    ng->RegisterToggle(*this);
    // A toggle that joins while on wins over the one already on, and the others raise their
    // events.
    if (is_on_) ng->NotifyToggleOn(*this);
  }
}

void Toggle::set_graphic(const Ref<Graphic>& g) {
  graphic_ = g;
  PlayEffect();
}

// Setting the current value does nothing and raises no event. With A on and B off in one group,
// turning B on first switches A off and notifies its listeners with false, then marks B on and
// notifies with true. During A's event B still reads as off.
void Toggle::Set(bool value, bool send) {
  if (is_on_ == value) return;
  auto g = group_.Get();
  if (g && !g->IsDestroyed()) {
    if (value) {
      g->NotifyToggleOn(*this, send);
    } else if (!g->allowSwitchOff()) {
      bool other_on = false;
      // Turning off is allowed only if another live toggle is on; otherwise value, graphic and
      // listeners stay untouched.
      for (const auto& r : g->toggles_)
        if (r.raw() != this && r.alive() && r->isOn()) other_on = true;
      if (!other_on) return;  // the group keeps one toggle on
    }
  }
  is_on_ = value;
  PlayEffect();
  if (send) on_value_changed_.Invoke(is_on_);
}

void Toggle::PlayEffect() {
  if (auto g = graphic_.Get(); g && !g->IsDestroyed())
    g->CrossFadeAlpha(is_on_ ? 1.0f : 0.0f, toggle_transition_ == ToggleTransition::None ? 0 : 0.1f, true);
}

void Toggle::OnPointerClick(PointerEventData& /*e*/) { OnSubmit(); }

void Toggle::OnSubmit() {
  if (!IsActive() || !IsInteractable()) return;
  set_isOn(!is_on_);
}

// ---- InputField ----

void InputField::OnEnable() {
  Selectable::OnEnable();
  UpdateLabel();
}

void InputField::OnDisable() {
  // Editing ends first, so end-edit listeners run before the base class resets the pressed and
  // selected flags.
  DeactivateInputField();
  Selectable::OnDisable();
}

void InputField::SetText(std::string value, bool send) {
  // A limit of 0 means none. Cutting comes before the comparison, so a value that differs only
  // beyond the limit counts as unchanged and raises no event.
  if (character_limit_ > 0 && base::Utf16Length(value) > static_cast<size_t>(character_limit_))
    value = base::Utf16Prefix(value, static_cast<size_t>(character_limit_));
  if (value == text_) {
    UpdateLabel();
    return;
  }
  text_ = std::move(value);
  UpdateLabel();
  if (send) {
    // Listeners get a copy because one of them may set the text again, which would change the
    // string behind their reference.
    std::string copy = text_;
    on_value_changed_.Invoke(copy);
  }
}

void InputField::set_characterLimit(int v) {
  character_limit_ = v < 0 ? 0 : v;
  // Runs the current text through the new limit; an event follows only if something was cut off.
  SetText(text_, true);
}

void InputField::set_contentType(ContentType t) {
  content_type_ = t;
  // Overwrites any input type set earlier, so a custom one must be set after the content type.
  input_type_ = t == ContentType::Password ? InputType::Password : InputType::Standard;
  UpdateLabel();
}

void InputField::set_inputType(InputType t) {
  input_type_ = t;
  UpdateLabel();
}

void InputField::set_asteriskChar(char16_t c) {
  asterisk_ = c;
  UpdateLabel();
}

void InputField::set_textComponent(const Ref<Text>& t) {
  text_component_ = t;
  UpdateLabel();
}

void InputField::set_placeholder(const Ref<Graphic>& g) {
  placeholder_ = g;
  UpdateLabel();
}

// The caret is always at the end of the text, which matches OnKeyChar adding and deleting only
// there.
int InputField::caretPosition() const { return static_cast<int>(base::Utf16Length(text_)); }

std::string InputField::shownText() const {
  if (input_type_ != InputType::Password && content_type_ != ContentType::Password) return text_;
  std::string out;
  size_t n = base::Utf16Length(text_);
  // Counts UTF-16 units, so a character outside the basic plane shows as two mask characters.
  for (size_t i = 0; i < n; ++i) base::AppendUtf8(out, asterisk_);
  return out;
}

void InputField::UpdateLabel() {
  if (auto t = text_component_.Get(); t && !t->IsDestroyed()) t->set_text(shownText());
  if (auto p = placeholder_.Get(); p && !p->IsDestroyed()) p->set_enabled(text_.empty());
}

void InputField::ActivateInputField() {
  if (focused_ || !IsInteractable()) return;
  // Set before selecting the object, so if that leads to OnSelect, the nested activation returns
  // at the guard above.
  focused_ = true;
  auto& es = EventSystem::current();
  if (auto* o = owner(); o && es.currentSelectedGameObject().raw() != o) es.SetSelectedGameObject(gameObject());
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before listeners run, so one that deactivates the field again doesn't raise the
  // end-edit event twice.
  focused_ = false;
  pending_high_ = 0;
  EndEdit();
}

void InputField::EndEdit() {
  std::string copy = text_;
  on_end_edit_.Invoke(copy);
}

void InputField::OnSelect() {
  Selectable::OnSelect();
  ActivateInputField();
}

void InputField::OnDeselect() {
  DeactivateInputField();
  Selectable::OnDeselect();
}

void InputField::OnPointerClick(PointerEventData& /*e*/) { ActivateInputField(); }

void InputField::OnSubmit() {
  if (focused_) DeactivateInputField();
  else ActivateInputField();
}

bool InputField::Accepts(char32_t cp) const {
  auto digit = [&] { return cp >= '0' && cp <= '9'; };
  auto ascii_letter = [&] { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); };
  if (cp < 0x20 || cp == 0x7F) return cp == '\n' && line_type_ == LineType::MultiLineNewline;
  switch (content_type_) {
    case ContentType::IntegerNumber:
      return digit() || (cp == '-' && text_.empty());
    case ContentType::DecimalNumber:
      // Allows a minus only as the first character and a single point: "-1.5" can be typed, but a
      // second point is refused.
      return digit() || (cp == '-' && text_.empty()) || (cp == '.' && text_.find('.') == std::string::npos);
    case ContentType::Pin:
      return digit();
    case ContentType::Alphanumeric:
      return digit() || ascii_letter();
    case ContentType::EmailAddress:
      // The range test must precede the narrowing cast. Without it U+0140 would shrink to 0x40 and
      // pass as '@'.
      return digit() || ascii_letter() || (cp < 0x80 && std::string_view("!#$%&'*+-/=?^_`{|}~.@").find(static_cast<char>(cp)) != std::string_view::npos);
    default:
      return true;
  }
}

void InputField::OnKeyChar(char16_t unit) {
  if (!focused_ || read_only_ || !IsInteractable()) return;
  if (unit == u'\b') {
    pending_high_ = 0;
    if (text_.empty()) return;
    std::string next = text_;
    // Steps back over UTF-8 continuation bytes so a whole code point is removed. For "a€", four
    // bytes long, the index goes from 3 to 1 and "a" remains.
    size_t i = next.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(next[i]) & 0xC0) == 0x80) --i;
    next.erase(i);
    SetText(std::move(next), true);
    return;
  }
  if (unit == u'\n' || unit == u'\r') {
    if (line_type_ != LineType::MultiLineNewline) {
      DeactivateInputField();
      return;
    }
  }
  char32_t cp = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate is held until the next unit arrives. A low one without it is ignored, and
    // an ordinary character drops it.
    pending_high_ = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (!pending_high_) return;
    // Joins the pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    cp = 0x10000 + ((static_cast<char32_t>(pending_high_) - 0xD800) << 10) + (unit - 0xDC00);
    pending_high_ = 0;
  } else {
    pending_high_ = 0;
  }
  if (!Accepts(cp)) return;
  size_t units = cp >= 0x10000 ? 2 : 1;
  // Tested before appending so SetText never has to cut a new pair. With limit 5 and 4 units used,
  // a letter fits but a pair is refused.
  if (character_limit_ > 0 && base::Utf16Length(text_) + units > static_cast<size_t>(character_limit_)) return;
  std::string next = text_;
  base::AppendUtf8(next, cp);
  SetText(std::move(next), true);
}

}  // namespace engine::ui
