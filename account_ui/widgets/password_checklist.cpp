/*
 * Judges a password row by row and paints the result, and compares the repeated password with the
 * first. The checklist resolves its row widgets once at construction, and Check then recolours
 * whatever was found. ConfirmCheck reads the password field live on each call, while its event
 * methods take the repeat text as an argument.
 */
#include "account_ui/widgets/password_checklist.h"

#include <memory>
#include <stdexcept>

#include "account_ui/manager/ui_utils.h"
#include "account_ui/manager/zarn_gui.h"
#include "account_ui/widgets/ui_style.h"
#include "base/pattern.h"
#include "base/utf16.h"
#include "engine/scene.h"

namespace com::zarn::sdk {

namespace {

// Maps rows 1 to 3 onto patterns 0 to 2; row 0 is a length test and must not come here, as at()
// would throw. The patterns are compiled once, on first use.
const base::Pattern& Rule(int p_row) {
  static const std::array<std::shared_ptr<const base::Pattern>, 3> rules = [] {
    std::array<std::shared_ptr<const base::Pattern>, 3> out{base::Pattern::Compile("(?=.*[A-Z])"), base::Pattern::Compile("(?=.*[a-z])"),
                                                            base::Pattern::Compile("(?=.*[0-9])")};
    for (const auto& p : out)
      if (!p) throw std::logic_error("bad built-in password rule");
    return out;
  }();
  return *rules.at(static_cast<size_t>(p_row - 1));
}

}  // namespace

bool PasswordChecklist::RuleMet(int p_row, const std::string& p_text) {
  if (p_row == 0) {
    // Counted in UTF-16 units, as the SDK's password check counts.
    size_t n = base::Utf16Length(p_text);
    return n >= 8 && n <= 16;
  }
  if (p_row < 0 || p_row >= kRuleCount) return false;
  return Rule(p_row).Matches(p_text);
}

PasswordChecklist::PasswordChecklist(const engine::Ref<engine::Transform>& p_root) {
  auto layout = UIUtils::GetChild(p_root, "Layout_rule");
  // Without the layout every item stays empty, and Check then skips them all.
  if (!layout.alive()) return;
  for (int i = 0; i < kRuleCount; ++i) {
    auto row = UIUtils::GetChild(layout, "Item (" + std::to_string(i) + ")");
    if (!row.alive()) continue;
    auto& item = __rule_items[static_cast<size_t>(i)];
    item.image = row->gameObject()->GetComponentInChildren<engine::ui::Image>(true);
    item.text = row->gameObject()->GetComponentInChildren<engine::ui::Text>(true);
    if (item.text.alive()) item.text->set_color(UIStyle::INPUT_FAIL);
  }
}

void PasswordChecklist::Check(const std::string& p_text) {
  auto gui = ZarnGUI::Instance();
  for (int i = 0; i < kRuleCount; ++i) {
    auto& item = __rule_items[static_cast<size_t>(i)];
    const bool met = RuleMet(i, p_text);
    const engine::Color color = met ? UIStyle::INPUT_PASS : UIStyle::INPUT_FAIL;
    if (item.image.alive()) {
      item.image->set_color(color);
      // Only the sprite needs the GUI object, so the colour still changes when there is none.
      if (gui.alive()) item.image->set_sprite(gui->GetSprite(met ? "condition_pass" : "error_red"));
    }
    if (item.text.alive()) item.text->set_color(color);
  }
}

std::string ConfirmCheck::PasswordText() const {
  return __password && __password->Input().alive() ? __password->Input()->text() : std::string();
}

bool ConfirmCheck::Differs() const {
  std::string repeat = __confirm && __confirm->Input().alive() ? __confirm->Input()->text() : std::string();
  return PasswordText() != repeat;
}

void ConfirmCheck::Warn() {
  if (!__confirm) return;
  auto gui = ZarnGUI::Instance();
  __confirm->SetWarnText(gui.alive() ? gui->GetText("TxDifPwd", std::nullopt) : "[TxDifPwd]", false);
}

// Judges the text passed in, not the repeat field's own. An empty password neither warns nor arms.
bool ConfirmCheck::EndEdit(const std::string& p_text) {
  const std::string password = PasswordText();
  if (password.empty() || password == p_text) return false;
  // Comes before the armed test so that later mismatches still warn although they return false.
  Warn();
  if (__armed) return false;
  __armed = true;
  return true;
}

void ConfirmCheck::ValueChanged(const std::string& p_text) {
  if (!__confirm) return;
  if (PasswordText() != p_text) Warn();
  else __confirm->SetNormalState();
}

}  // namespace com::zarn::sdk
