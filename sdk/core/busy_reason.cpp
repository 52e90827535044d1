/*
 * Maps a busy reason to its member name through one switch over string literals, so the caller
 * gets a pointer it need not free.
 */
#include "sdk/core/busy_reason.h"

namespace com::zarn::sdk {

const char* EnumName(BusyReason r) {
  switch (r) {
    case BusyReason::None: return "None";
    case BusyReason::Initialize: return "Initialize";
    case BusyReason::Register: return "Register";
    case BusyReason::Login: return "Login";
    case BusyReason::Verify: return "Verify";
    case BusyReason::VerifyValid: return "VerifyValid";
    case BusyReason::Delete: return "Delete";
    case BusyReason::Bind: return "Bind";
    case BusyReason::CheckUsable: return "CheckUsable";
    case BusyReason::ResetPassword: return "ResetPassword";
    case BusyReason::FindBackPassword: return "FindBackPassword";
    case BusyReason::ThirdLogin: return "ThirdLogin";
    case BusyReason::UploadAvatar: return "UploadAvatar";
    case BusyReason::GetQuestions: return "GetQuestions";
    case BusyReason::ConfirmQuestions: return "ConfirmQuestions";
    case BusyReason::MultLanguage: return "MultLanguage";
  }
  // Reached when the number matches no case, such as a cast of 16; debug_text::Append then prints
  // the number instead.
  return nullptr;
}

}  // namespace com::zarn::sdk
