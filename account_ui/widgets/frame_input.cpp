/*
 * Wraps one input row of a panel: the constructor looks the parts up by child name, and later
 * calls switch the row between error, pass and normal looks. Parts that were not found stay dead
 * references, and the state calls skip them. SetWarnText and SetPassText set the input's mode
 * first and then share ShowLine, which paints the icon and the line and may arm a one-shot
 * listener that clears the line at the next edit. The listener flag, the stored delegate and
 * Disarm belong together: the flag is true exactly while the delegate is registered by this frame.
 */
#include "account_ui/widgets/frame_input.h"

#include <fmt/format.h>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/widgets/ui_style.h"
#include "engine/scene.h"

namespace com::zarn::sdk {

namespace {

template <class T>
bool Live(const engine::Ref<T>& r) {
  return r.alive();
}

}  // namespace

std::shared_ptr<FrameInput> FrameInput::Create(const engine::Ref<engine::Transform>& p_trasform, const std::string& p_name) {
  auto root = UIUtils::GetChild(p_trasform, p_name);
  if (!root.alive()) return nullptr;
  // Shared ownership is needed here: ShowLine calls weak_from_this(), which is empty for an object
  // no shared_ptr owns, and the clear would then do nothing.
  return std::make_shared<FrameInput>(root);
}

// The root must be alive, since the label loop dereferences it unchecked; the named parts may be
// missing.
FrameInput::FrameInput(const engine::Ref<engine::Transform>& p_root) : __root(p_root) {
  __text_input = UIUtils::GetComponent<TextInput>(__root, "InputField");
  __btn_action = UIUtils::GetComponent<engine::ui::Button>(__root, "Button_action");
  __text_warn = UIUtils::GetComponent<engine::ui::Text>(__root, "Text_warn");
  if (Live(__text_input)) __text_input->set_text("");
  if (Live(__text_warn)) {
    __image_warn = __text_warn->GetComponentInChildren<engine::ui::Image>(true);
    __text_warn->gameObject()->SetActive(false);
  }
  // Translated field labels gain a trailing colon.
  for (int i = 0; i < __root->childCount(); ++i) {
    auto child = __root->GetChild(i);
    // Direct children only: "@TxEmail" showing "E-mail" becomes "E-mail:", while a label nested
    // deeper keeps its text.
    if (!child->gameObject()->name().starts_with("@")) continue;
    auto label = child->gameObject()->GetComponent<engine::ui::Text>();
    if (label.alive()) label->set_text(label->text() + ":");
  }
}

FrameInput::~FrameInput() { Disarm(); }

// Safe to repeat, because the flag turns later calls into no-ops. It serves both the destructor
// and the clear handler, which removes itself while the event is being raised.
void FrameInput::Disarm() {
  if (!__input_listener) return;
  __input_listener = false;
  if (Live(__text_input)) __text_input->onValueChanged().RemoveListener(__clear_handler);
}

void FrameInput::ShowLine(const std::string& p_text, bool p_auto_clear, engine::Color p_color, const char* p_sprite) {
  // The icon is handled before the text is looked at, so an empty message still recolours it.
  if (Live(__image_warn)) {
    __image_warn->set_color(p_color);
    auto gui = ZarnGUI::Instance();
    if (gui.alive()) __image_warn->set_sprite(gui->GetSprite(p_sprite));
  }
  if (!Live(__text_warn)) return;
  __text_warn->set_color(p_color);
  __text_warn->set_text(p_text);
  __text_warn->gameObject()->SetActive(!p_text.empty());
  // An empty text has nothing to clear, and the flag stops a second message from adding a second
  // listener.
  if (p_auto_clear && !p_text.empty() && !__input_listener && Live(__text_input)) {
    __input_listener = true;
    // Held weakly: the input may outlive this frame.
    std::weak_ptr<FrameInput> weak = weak_from_this();
    __clear_handler = engine::Delegate<void(const std::string&)>([weak](const std::string&) {
      // The locked pointer keeps the frame alive until the handler ends.
      auto self = weak.lock();
      if (!self) return;
      self->Disarm();
      if (Live(self->__text_warn)) {
        self->__text_warn->set_text("");
        self->__text_warn->gameObject()->SetActive(false);
      }
    });
    __text_input->onValueChanged().AddListener(__clear_handler);
  }
}

void FrameInput::SetWarnText(const std::string& p_text, bool p_auto_clear) {
  // The input gets the same flag and runs its own clearing of the error look, apart from the
  // line's listener.
  if (Live(__text_input)) __text_input->SetErrorMode(p_auto_clear);
  ShowLine(p_text, p_auto_clear, UIStyle::INPUT_ERROR, "error_red");
}

void FrameInput::SetPassText(const std::string& p_text, bool p_auto_clear) {
  if (Live(__text_input)) __text_input->SetNormalMode();
  ShowLine(p_text, p_auto_clear, UIStyle::INPUT_PASS, "condition_pass");
}

void FrameInput::SetNormalState() {
  if (Live(__text_input)) __text_input->SetNormalMode();
  if (Live(__text_warn)) __text_warn->gameObject()->SetActive(false);
}

std::shared_ptr<FindInput> FindInput::Create(const engine::Ref<engine::Transform>& p_trasform, const std::string& p_name) {
  auto root = UIUtils::GetChild(p_trasform, p_name);
  if (!root.alive()) return nullptr;
  return std::make_shared<FindInput>(root);
}

FindInput::FindInput(const engine::Ref<engine::Transform>& p_root) : FrameInput(p_root) {
  __toggle = UIUtils::GetComponent<engine::ui::Toggle>(__root, "Toggle");
}

std::shared_ptr<QuestionInput> QuestionInput::Create(const engine::Ref<engine::Transform>& p_trasform, const std::string& p_name, bool p_choose) {
  auto root = UIUtils::GetChild(p_trasform, p_name);
  if (!root.alive()) return nullptr;
  return std::make_shared<QuestionInput>(root, p_choose);
}

QuestionInput::QuestionInput(const engine::Ref<engine::Transform>& p_root, bool p_choose) : FrameInput(p_root) {
  __text_title = UIUtils::GetComponent<engine::ui::Text>(__root, "Text_title");
  // One kind of question is looked up; the other reference stays dead, so callers must match
  // p_choose.
  if (p_choose) __dropdown = UIUtils::GetComponent<engine::ui::Dropdown>(__root, "Dropdown");
  else __text_question = UIUtils::GetComponent<engine::ui::Text>(__root, "Text_quest");
}

// The index is zero-based and is stored even when there is no title to write: 2 shows as "Question
// 3:". Widening before the addition keeps the largest int from overflowing. Without a live GUI the
// bracketed key stands in for the translation.
void QuestionInput::Index(int p_index) {
  __index = p_index;
  if (!Live(__text_title)) return;
  auto gui = ZarnGUI::Instance();
  std::string title = gui.alive() ? gui->GetText("TxQuestTitle", std::nullopt) : "[TxQuestTitle]";
  __text_title->set_text(fmt::format("{0} {1}:", title, static_cast<int64_t>(p_index) + 1));
}

}  // namespace com::zarn::sdk
