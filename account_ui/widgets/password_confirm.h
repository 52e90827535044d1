#pragma once
// The "password again" check of the registration and password panels. At the end of an edit of
// the confirm field, a confirm text that differs from a non-empty password shows "TxDifPwd" on
// the confirm frame (it does not clear itself); the first such mismatch also arms a value-change
// check on the confirm input, which from then on shows the warning while the texts differ and
// puts the frame back to normal once they are equal. It is armed at most once.
#include <memory>
#include <string>

#include "account_ui/widgets/frame_input.h"

namespace com::zarn::sdk {

class PasswordConfirm : public std::enable_shared_from_this<PasswordConfirm> {
 public:
  static constexpr const char* kMismatchKey = "TxDifPwd";

  static std::shared_ptr<PasswordConfirm> Create(std::shared_ptr<FrameInput> p_password, std::shared_ptr<FrameInput> p_confirm);
  PasswordConfirm(std::shared_ptr<FrameInput> p_password, std::shared_ptr<FrameInput> p_confirm);
  ~PasswordConfirm();
  PasswordConfirm(const PasswordConfirm&) = delete;
  PasswordConfirm& operator=(const PasswordConfirm&) = delete;

  // End of an edit of the confirm field.
  void OnEndEdit(const std::string& p_text);
  // Every change of the confirm text once armed.
  void OnValueChanged(const std::string& p_text);
  // The password and its confirmation are the same text.
  bool Same() const;
  // Shows the mismatch warning on the confirm frame (not self-clearing).
  void ShowMismatch();
  bool armed() const { return __changed_event; }

 private:
  static std::string TextOf(const std::shared_ptr<FrameInput>& p_frame);
  std::shared_ptr<FrameInput> __password;
  std::shared_ptr<FrameInput> __confirm;
  engine::Ref<TextInput> __armed_input;
  engine::Delegate<void(const std::string&)> __changed_handler;
  bool __changed_event = false;
};

}  // namespace com::zarn::sdk
