#pragma once
// The password-rule checklist of the registration and password panels: one row per rule
// ("Item (0)" to "Item (3)" under "Layout_rule"), coloured by whether the password meets it. It
// only informs; submit is gated by the SDK's password check.
#include <array>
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

}  // namespace com::zarn::sdk
