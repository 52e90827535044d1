#pragma once
// The password-rule checklist of the registration and password panels: one row per rule
// ("Item (0)" to "Item (3)" under "Layout_rule"), coloured by whether the password meets it. It
// only informs; submit is gated by the SDK's password check. Beside it, the check of the field
// that repeats the password.
#include <array>
#include <memory>
#include <string>

#include "account_ui/widgets/frame_input.h"

namespace com::zarn::sdk {

class PasswordChecklist {
 public:
  static constexpr int kRuleCount = 4;
  // Row 0: 8 to 16 UTF-16 units of any kind; 1: an upper-case letter; 2: a lower-case letter;
  // 3: a digit.
  static bool RuleMet(int p_row, const std::string& p_text);

  // The rows under "Layout_rule" below `p_root`; missing rows are skipped. Row texts start in
  // the unmet colour.
  explicit PasswordChecklist(const engine::Ref<engine::Transform>& p_root);
  // Colours every row by the whole text.
  void Check(const std::string& p_text);
  const std::array<PasswordItem, kRuleCount>& items() const { return __rule_items; }

 private:
  std::array<PasswordItem, kRuleCount> __rule_items;
};

// The repeat field's check: at the end of its edit, with a password typed and a different
// repeat, "TxDifPwd" on the repeat frame, kept until the texts agree. The first such end asks the
// panel to join the repeat input's value changes (once per panel); from then on each change shows
// the warning while the texts differ and the normal state when they agree.
//
//   void OnRePasswordEndEditHandler(const std::string& t) {
//     if (__confirm.EndEdit(t)) input->onValueChanged().AddListener(...OnRePasswordValueChangedHandler);
//   }
//   void OnRePasswordValueChangedHandler(const std::string& t) { __confirm.ValueChanged(t); }
class ConfirmCheck {
 public:
  ConfirmCheck() = default;
  ConfirmCheck(std::shared_ptr<FrameInput> p_password, std::shared_ptr<FrameInput> p_confirm)
      : __password(std::move(p_password)), __confirm(std::move(p_confirm)) {}

  // The repeat field's end of edit; true exactly once, when the value check should be joined.
  bool EndEdit(const std::string& p_text);
  // A change of the repeat field once joined.
  void ValueChanged(const std::string& p_text);
  // The password and the repeat differ (a missing field counts as empty).
  bool Differs() const;
  bool Armed() const { return __armed; }

 private:
  std::string PasswordText() const;
  void Warn();
  std::shared_ptr<FrameInput> __password;
  std::shared_ptr<FrameInput> __confirm;
  bool __armed = false;
};

}  // namespace com::zarn::sdk
