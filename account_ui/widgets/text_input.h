#pragma once
// Text inputs of the account panels: focus-dependent colours and an error look, and a password
// input with show and hide buttons.
#include <string>

#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

namespace com::zarn::sdk {

class TextInput : public engine::ui::InputField {
 public:
  void Awake() override;
  void LateUpdate() override;

  // Error colours and background; with `p_auto_clear` the next edit ends the error state.
  void SetErrorMode(bool p_auto_clear);
  void SetNormalMode();

  bool errorMode() const { return __error_mode; }
  bool focusState() const { return __is_focus; }

 protected:
  engine::Ref<engine::ui::Image> __image_back;
  bool __is_focus = false;
  bool __error_mode = false;

 private:
  void OnValueChangedNormal(const std::string& p_text);
  void SetBackSprite(const char* p_name);
  void SetTints(engine::Color p_color);
  engine::Delegate<void(const std::string&)> NormalHandler() {
    return engine::Delegate<void(const std::string&)>::Bind(this, &TextInput::OnValueChangedNormal);
  }
  bool __normal_subscribed = false;
};

class PasswordInput : public TextInput {
 public:
  static constexpr int kCharacterLimit = 50;
  void Awake() override;
  void SetOpenMode();
  void SetCloseMode();

  engine::Ref<engine::ui::Button> _btn_close;
  engine::Ref<engine::ui::Button> _btn_open;
};

}  // namespace com::zarn::sdk
