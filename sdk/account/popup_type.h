#pragma once
// Notices the account client asks the interface to show (`UserManager::OnPopInfo`).
#include <cstdint>

namespace com::zarn::sdk {

enum class PopupType : int32_t {
  None = 0,
  SystemError = 1,
  Busying = 2,
  PluginsNull = 3,
  NotLogin = 4,
  BeenBind = 5,
  NoNetwork = 6,
  EmailFormatError = 7,
  PhoneFormatError = 8,
  PasswordFormatError = 9,
  VerifiyFormatError = 10,
  QuestionLenError = 11,
};

// The member name ("NoNetwork"); null for a value that is no member.
const char* EnumName(PopupType p);

}  // namespace com::zarn::sdk
