/*
 * Maps a palette selector held as data, such as the one in a ColorSet, to the UIStyle constant of
 * the same name. It is a plain switch and keeps no state.
 */
#include "account_ui/widgets/ui_style.h"

namespace com::zarn::sdk {

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// selector that was added without a case.
engine::Color UIStyle::GetColor(ColorType p_type) {
  switch (p_type) {
    case ColorType::INPUT_COMMON: return INPUT_COMMON;
    case ColorType::INPUT_TEXT: return INPUT_TEXT;
    case ColorType::INPUT_TITLE: return INPUT_TITLE;
    case ColorType::INPUT_PLACE: return INPUT_PLACE;
    case ColorType::INPUT_BUTTON: return INPUT_BUTTON;
    case ColorType::TEXT_COMMON: return TEXT_COMMON;
    case ColorType::TEXT_BUTTON_SUBMIT: return TEXT_BUTTON_SUBMIT;
    case ColorType::TEXT_BUTTON_CANCEL: return TEXT_BUTTON_CANCEL;
    case ColorType::TEXT_TITLE_LIT: return TEXT_TITLE_LIT;
    case ColorType::TEXT_POLICY: return TEXT_POLICY;
    case ColorType::TEXT_PANEL_TITLE: return TEXT_PANEL_TITLE;
    case ColorType::TEXT_PANEL_CONTENT: return TEXT_PANEL_CONTENT;
    case ColorType::TEXT_TOGGLE_LABEL: return TEXT_TOGGLE_LABEL;
    case ColorType::IAMGE_COMMON: return IAMGE_COMMON;
    case ColorType::IMAGE_BUTTON_SUBMIT: return IMAGE_BUTTON_SUBMIT;
    case ColorType::IMAGE_BUTTON_CANCEL: return IMAGE_BUTTON_CANCEL;
    case ColorType::IMAGE_LINE_LIGHT: return IMAGE_LINE_LIGHT;
    case ColorType::IMAGE_POLICY_BORDER: return IMAGE_POLICY_BORDER;
    case ColorType::IMAGE_POLICY_CHECK: return IMAGE_POLICY_CHECK;
    case ColorType::IMAGE_PANEL_HEAD: return IMAGE_PANEL_HEAD;
    case ColorType::IMAGE_TOGGLE_SELECT: return IMAGE_TOGGLE_SELECT;
    case ColorType::IMAGE_TIPS_BACK: return IMAGE_TIPS_BACK;
  }
  // A number between the enum's groups ends here too: 150 cast to ColorType matches no case and
  // gives full red and blue without green.
  return {1, 0, 1, 1};
}

}  // namespace com::zarn::sdk
