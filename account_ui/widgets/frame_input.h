#pragma once
// Input frames of the panel templates: the input, a warning line with its state icon and an
// optional action button; subclasses add a toggle or a numbered security question.
#include <memory>
#include <string>

#include "account_ui/widgets/text_input.h"
#include "engine/delegate.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/text.h"

namespace com::zarn::sdk {

class FrameInput : public std::enable_shared_from_this<FrameInput> {
 public:
  // The descendant `p_name` of `p_trasform` wrapped, or null when there is none.
  static std::shared_ptr<FrameInput> Create(const engine::Ref<engine::Transform>& p_trasform, const std::string& p_name);

  explicit FrameInput(const engine::Ref<engine::Transform>& p_root);
  virtual ~FrameInput();
  FrameInput(const FrameInput&) = delete;
  FrameInput& operator=(const FrameInput&) = delete;

  // Error state with a warning line; with `p_auto_clear` a non-empty warning goes at the next edit.
  void SetWarnText(const std::string& p_text, bool p_auto_clear);
  // Normal input with a pass line.
  void SetPassText(const std::string& p_text, bool p_auto_clear);
  // Normal input, warning line hidden (its text stays).
  void SetNormalState();

  const engine::Ref<engine::Transform>& Root() const { return __root; }
  const engine::Ref<TextInput>& Input() const { return __text_input; }
  const engine::Ref<engine::ui::Button>& ActionBtn() const { return __btn_action; }
  const engine::Ref<engine::ui::Text>& WarnText() const { return __text_warn; }
  const engine::Ref<engine::ui::Image>& WarnImage() const { return __image_warn; }
  bool ClearArmed() const { return __input_listener; }

 protected:
  engine::Ref<engine::Transform> __root;
  engine::Ref<TextInput> __text_input;
  engine::Ref<engine::ui::Button> __btn_action;
  engine::Ref<engine::ui::Text> __text_warn;
  engine::Ref<engine::ui::Image> __image_warn;
  bool __input_listener = false;

 private:
  void ShowLine(const std::string& p_text, bool p_auto_clear, engine::Color p_color, const char* p_sprite);
  void Disarm();
  engine::Delegate<void(const std::string&)> __clear_handler;
};

class FindInput : public FrameInput {
 public:
  static std::shared_ptr<FindInput> Create(const engine::Ref<engine::Transform>& p_trasform, const std::string& p_name);
  explicit FindInput(const engine::Ref<engine::Transform>& p_root);
  const engine::Ref<engine::ui::Toggle>& Toggle() const { return __toggle; }

 private:
  engine::Ref<engine::ui::Toggle> __toggle;
};

class QuestionInput : public FrameInput {
 public:
  static std::shared_ptr<QuestionInput> Create(const engine::Ref<engine::Transform>& p_trasform, const std::string& p_name, bool p_choose);
  QuestionInput(const engine::Ref<engine::Transform>& p_root, bool p_choose);

  int Index() const { return __index; }
  // Stores the index and writes the title ("<title> <index + 1>:").
  void Index(int p_index);
  const engine::Ref<engine::ui::Dropdown>& dropdown() const { return __dropdown; }
  const engine::Ref<engine::ui::Text>& text_quest() const { return __text_question; }
  const engine::Ref<engine::ui::Text>& text_title() const { return __text_title; }

 private:
  int __index = 0;
  engine::Ref<engine::ui::Text> __text_title;
  engine::Ref<engine::ui::Dropdown> __dropdown;
  engine::Ref<engine::ui::Text> __text_question;
};

// One row of the password-rule checklist.
struct PasswordItem {
  engine::Ref<engine::ui::Image> image;
  engine::Ref<engine::ui::Text> text;
};

}  // namespace com::zarn::sdk
