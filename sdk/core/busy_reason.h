#pragma once
// Why the account client is busy; the interface shows its busy cover while a reason is set.
// The SDK entry switches `Initialize` around its first init request.
#include <cstdint>

namespace com::zarn::sdk {

enum class BusyReason : int32_t {
  None = 0,
  Initialize = 1,
  Register = 2,
  Login = 3,
  Verify = 4,
  VerifyValid = 5,
  Delete = 6,
  Bind = 7,
  CheckUsable = 8,
  ResetPassword = 9,
  FindBackPassword = 10,
  ThirdLogin = 11,
  UploadAvatar = 12,
  GetQuestions = 13,
  ConfirmQuestions = 14,
  MultLanguage = 15,
};

// The member name ("Initialize"); null for a value that is no member.
const char* EnumName(BusyReason r);

}  // namespace com::zarn::sdk
