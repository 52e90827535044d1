/*
 * Warns when the repeated password differs and manages its own subscription to the repeat input.
 * OnEndEdit shows the first mismatch and adds the listener; from then on OnValueChanged sets or
 * clears the warning, and the destructor removes the listener.
 */
#include "account_ui/widgets/password_confirm.h"

#include <optional>
#include <utility>

#include "account_ui/manager/zarn_gui.h"

namespace com::zarn::sdk {

std::shared_ptr<PasswordConfirm> PasswordConfirm::Create(std::shared_ptr<FrameInput> p_password, std::shared_ptr<FrameInput> p_confirm) {
  return std::make_shared<PasswordConfirm>(std::move(p_password), std::move(p_confirm));
}

PasswordConfirm::PasswordConfirm(std::shared_ptr<FrameInput> p_password, std::shared_ptr<FrameInput> p_confirm)
    : __password(std::move(p_password)), __confirm(std::move(p_confirm)) {}

PasswordConfirm::~PasswordConfirm() {
  // Removal uses the stored input and handler, the same pair that was added.
  if (__changed_event && __armed_input.alive()) __armed_input->onValueChanged().RemoveListener(__changed_handler);
}

std::string PasswordConfirm::TextOf(const std::shared_ptr<FrameInput>& p_frame) {
  return p_frame && p_frame->Input().alive() ? p_frame->Input()->text() : std::string();
}

bool PasswordConfirm::Same() const { return TextOf(__password) == TextOf(__confirm); }

void PasswordConfirm::ShowMismatch() {
  if (!__confirm) return;
  auto gui = ZarnGUI::Instance();
  __confirm->SetWarnText(gui.alive() ? gui->GetText(kMismatchKey, std::nullopt) : std::string("[") + kMismatchKey + "]", false);
}

void PasswordConfirm::OnEndEdit(const std::string& p_text) {
  const std::string password = TextOf(__password);
  if (password.empty() || p_text == password) return;
  ShowMismatch();
  // Tested after the warning, so each mismatching end of edit warns while the listener is added
  // just once; a second one would handle every change twice.
  if (__changed_event || !__confirm || !__confirm->Input().alive()) return;
  __changed_event = true;
  __armed_input = __confirm->Input();
  // Held weakly: the input may outlive this check.
  std::weak_ptr<PasswordConfirm> weak = weak_from_this();
  __changed_handler = engine::Delegate<void(const std::string&)>([weak](const std::string& p_value) {
    if (auto self = weak.lock()) self->OnValueChanged(p_value);
  });
  __armed_input->onValueChanged().AddListener(__changed_handler);
}

void PasswordConfirm::OnValueChanged(const std::string& p_text) {
  if (!__confirm) return;
  if (p_text != TextOf(__password)) ShowMismatch();
  else __confirm->SetNormalState();
}

}  // namespace com::zarn::sdk
