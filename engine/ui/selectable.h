/*
 * Declares the widgets' state and their inline accessors. Button, Toggle and InputField build on
 * Selectable, which holds the interaction flag, the tint colors and the pressed and selected
 * flags. Setters that affect the picture mostly refresh it at once, while plain ones such as
 * set_transition or set_lineType store a value that is read at the next event. Toggle and
 * ToggleGroup are friends of each other: the group writes a toggle's value directly, and a toggle
 * scans the group's list before turning off.
 */
#pragma once
// Interactive widgets: selectable base, button, toggle and toggle group, text input.
//
// Widgets work before they wake: properties, listeners and group membership set on a copy that
// is not awake yet take effect at once.
#include <string>
#include <vector>

#include "engine/ui/event_system.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

namespace engine::ui {

// One tint per SelectionState. The multiplier is applied to whichever is chosen, and the duration
// is used only for transitions that are not instant.
struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1};
  Color pressedColor{200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1};
  Color selectedColor{245 / 255.0f, 245 / 255.0f, 245 / 255.0f, 1};
  Color disabledColor{200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 128 / 255.0f};
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;
  static ColorBlock defaultColorBlock() { return {}; }
  bool operator==(const ColorBlock&) const = default;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  // The base class acts on ColorTint alone; with the other values its DoStateTransition leaves the
  // graphic as it is.
  enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
  enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  bool interactable() const { return interactable_; }
  void set_interactable(bool v);
  Transition transition() const { return transition_; }
  // Doesn't refresh, so the new mode first matters at the next state change.
  void set_transition(Transition t) { transition_ = t; }
  const ColorBlock& colors() const { return colors_; }
  void set_colors(const ColorBlock& c);
  const Ref<Graphic>& targetGraphic() const { return target_graphic_; }
  void set_targetGraphic(const Ref<Graphic>& g);
  // Image of the target graphic, when it is one.
  Ref<Image> image() const { return target_graphic_.As<Image>(); }

  // Interactable, and every canvas group above allows interaction.
  bool IsInteractable() const;
  bool IsActive() const { return isActiveAndEnabled(); }
  virtual void Select();
  SelectionState currentSelectionState() const;

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnSelect() override;
  void OnDeselect() override;

 protected:
  // Usually receives the state derived by Refresh, but OnDisable passes Normal whatever the flags
  // say, so an override should use its argument rather than query the state again.
  virtual void DoStateTransition(SelectionState state, bool instant);
  // Derives the state from the flags, so callers must update them first.
  void Refresh(bool instant);

 private:
  bool interactable_ = true;
  Transition transition_ = Transition::ColorTint;
  ColorBlock colors_;
  Ref<Graphic> target_graphic_;
  // Cleared by pointer up and on disable, so a press interrupted by disabling doesn't survive.
  bool pressed_ = false;
  bool has_selection_ = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  UIEvent<>& onClick() { return on_click_; }
  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit() override;

 private:
  void Press();
  UIEvent<> on_click_;
};

// The group's signatures and list name Toggle before its definition.
class Toggle;

class ToggleGroup : public Component {
 public:
  void Start() override;
  bool allowSwitchOff() const { return allow_switch_off_; }
  // Only stores the rule. Forbidding switch-off while nothing is on turns no toggle on until
  // EnsureValidState runs, at Start or when called.
  void set_allowSwitchOff(bool v) { allow_switch_off_ = v; }

  void RegisterToggle(Toggle& t);
  void UnregisterToggle(Toggle& t);
  // Turns every other toggle of the group off (each raising its event when `send`).
  void NotifyToggleOn(Toggle& on, bool send = true);
  bool AnyTogglesOn() const;
  std::vector<Ref<Toggle>> ActiveToggles() const;
  Ref<Toggle> GetFirstActiveToggle() const;
  void SetAllTogglesOff(bool send = true);
  void EnsureValidState();

 private:
  friend class Toggle;
  // Kept in registration order, which decides the first active toggle. Entries can outlive their
  // toggles, so readers test for life before use.
  std::vector<Ref<Toggle>> toggles_;
  bool allow_switch_off_ = false;
};

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  enum class ToggleTransition { None = 0, Fade = 1 };
  Toggle() = default;
  // Copies the value and the group reference but not the listeners. The copy is not in the group's
  // list until OnEnable or set_group registers it.
  Toggle(const Toggle& other);
  ~Toggle() override;

  void OnEnable() override;
  void OnDestroy() override;

  bool isOn() const { return is_on_; }
  void set_isOn(bool v) { Set(v, true); }
  // Silences the whole change: other toggles the group turns off as a result raise no event
  // either.
  void SetIsOnWithoutNotify(bool v) { Set(v, false); }
  const Ref<ToggleGroup>& group() const { return group_; }
  void set_group(const Ref<ToggleGroup>& g);
  const Ref<Graphic>& graphic() const { return graphic_; }
  void set_graphic(const Ref<Graphic>& g);
  ToggleTransition toggleTransition() const { return toggle_transition_; }
  void set_toggleTransition(ToggleTransition t) { toggle_transition_ = t; }
  UIEvent<bool>& onValueChanged() { return on_value_changed_; }

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit() override;

 private:
  friend class ToggleGroup;
  // Shared path for code and user input, so the group's rule holds for both.
  void Set(bool value, bool send);
  void PlayEffect();
  bool is_on_ = false;
  Ref<ToggleGroup> group_;
  Ref<Graphic> graphic_;
  // Fade takes 0.1 to reach the new alpha; None jumps there.
  ToggleTransition toggle_transition_ = ToggleTransition::Fade;
  UIEvent<bool> on_value_changed_;
};

class InputField : public Selectable, public IPointerClickHandler, public ISubmitHandler, public IKeyCharHandler {
 public:
  // Limits typed characters only; text set by code is not filtered. Standard, Autocorrected, Name,
  // Password and Custom accept anything except control characters.
  enum class ContentType {
    Standard = 0, Autocorrected = 1, IntegerNumber = 2, DecimalNumber = 3, Alphanumeric = 4,
    Name = 5, EmailAddress = 6, Password = 7, Pin = 8, Custom = 9
  };
  // Only MultiLineNewline takes a typed newline into the text. The other two end the edit on it.
  enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
  enum class InputType { Standard = 0, AutoCorrect = 1, Password = 2 };

  void OnEnable() override;
  void OnDisable() override;

  const std::string& text() const { return text_; }
  // Cut to the character limit (UTF-16 units); `onValueChanged` runs when the text changed.
  void set_text(std::string value) { SetText(std::move(value), true); }
  void SetTextWithoutNotify(std::string value) { SetText(std::move(value), false); }
  int characterLimit() const { return character_limit_; }
  void set_characterLimit(int v);
  ContentType contentType() const { return content_type_; }
  void set_contentType(ContentType t);
  InputType inputType() const { return input_type_; }
  void set_inputType(InputType t);
  LineType lineType() const { return line_type_; }
  void set_lineType(LineType t) { line_type_ = t; }
  char16_t asteriskChar() const { return asterisk_; }
  void set_asteriskChar(char16_t c);
  bool readOnly() const { return read_only_; }
  // Blocks typing, while setting the text from code still works.
  void set_readOnly(bool v) { read_only_ = v; }
  const Ref<Text>& textComponent() const { return text_component_; }
  void set_textComponent(const Ref<Text>& t);
  const Ref<Graphic>& placeholder() const { return placeholder_; }
  void set_placeholder(const Ref<Graphic>& g);
  Color selectionColor() const { return selection_color_; }
  void set_selectionColor(Color c) { selection_color_ = c; }
  // Measured in UTF-16 units, unlike the byte length of the stored string.
  int caretPosition() const;

  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();

  UIEvent<const std::string&>& onValueChanged() { return on_value_changed_; }
  // Raised each time a focused field is deactivated, even when the text did not change.
  UIEvent<const std::string&>& onEndEdit() { return on_end_edit_; }

  // The text as the label shows it (one mask character per UTF-16 unit for passwords).
  std::string shownText() const;

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit() override;
  void OnKeyChar(char16_t unit) override;
  void OnSelect() override;
  void OnDeselect() override;

 private:
  // Every change to the text ends here, which keeps limit, label and event consistent.
  void SetText(std::string value, bool send);
  bool Accepts(char32_t cp) const;
  void UpdateLabel();
  void EndEdit();

  // Stored as UTF-8, though limits and caret count UTF-16 units: "€" takes three bytes but counts
  // as one.
  std::string text_;
  // 0 means no limit; the setter turns negative values into 0.
  int character_limit_ = 0;
  ContentType content_type_ = ContentType::Standard;
  InputType input_type_ = InputType::Standard;
  LineType line_type_ = LineType::SingleLine;
  char16_t asterisk_ = u'*';
  bool read_only_ = false;
  Ref<Text> text_component_;
  Ref<Graphic> placeholder_;
  Color selection_color_{168 / 255.0f, 206 / 255.0f, 1, 192 / 255.0f};
  bool focused_ = false;
  // First half of a surrogate pair waiting for its second, or 0. Losing focus or a backspace
  // discards it.
  char16_t pending_high_ = 0;
  UIEvent<const std::string&> on_value_changed_;
  UIEvent<const std::string&> on_end_edit_;
};

}  // namespace engine::ui
