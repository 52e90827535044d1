/*
 * Maps each notice value to a string literal with static storage, which callers may keep but must
 * not free.
 */
#include "sdk/account/popup_type.h"

namespace com::zarn::sdk {

const char* EnumName(PopupType p) {
  switch (p) {
    case PopupType::None: return "None";
    case PopupType::SystemError: return "SystemError";
    case PopupType::Busying: return "Busying";
    case PopupType::PluginsNull: return "PluginsNull";
    case PopupType::NotLogin: return "NotLogin";
    case PopupType::BeenBind: return "BeenBind";
    case PopupType::NoNetwork: return "NoNetwork";
    case PopupType::EmailFormatError: return "EmailFormatError";
    case PopupType::PhoneFormatError: return "PhoneFormatError";
    case PopupType::PasswordFormatError: return "PasswordFormatError";
    case PopupType::VerifiyFormatError: return "VerifiyFormatError";
    case PopupType::QuestionLenError: return "QuestionLenError";
  }
  // Reached by a number cast to the enum from outside 0 to 11, such as 12, so test for null before
  // formatting the result.
  return nullptr;
}

}  // namespace com::zarn::sdk
