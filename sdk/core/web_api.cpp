/*
 * Maps each WebAPI value to its name and to an attribute with path and code, through one table
 * indexed by the value. Both WebAPI lookups go through Find, which answers null for a value
 * outside the table; the header's GetInfo and GetCode turn that into "" and 0. WebServer builds
 * request addresses from the paths and uses the code when choosing the answer's record type.
 */
#include "sdk/core/web_api.h"

#include <array>

namespace com::zarn::sdk {

const char* EnumName(HttpVerb v) {
  switch (v) {
    case HttpVerb::POST: return "POST";
    case HttpVerb::GET: return "GET";
    case HttpVerb::DELETE: return "DELETE";
  }
  // Reached when an integer cast to HttpVerb matches no member.
  return nullptr;
}

namespace {

struct ApiEntry {
  const char* name;
  InfoAttribute info;
};

// A row's position must equal its WebAPI value: Login = 7 is the eighth row. A new member needs
// its row at that position and a larger array size. The table is built on first use and stays in
// place, so pointers into it remain valid.
const std::array<ApiEntry, 26>& ApiTable() {
  static const std::array<ApiEntry, 26> table = {{
      {"Init", InfoAttribute("api/initpros")},
      {"RegistByEmail", InfoAttribute("api/registerByEmail", 1)},
      {"RegistByPhone", InfoAttribute("api/registerByMobile", 1)},
      {"VerifyMail", InfoAttribute("email/api/sendVerifyMail")},
      {"VerifyPhone", InfoAttribute("mobile/api/sendMsg")},
      {"VerifyMailValid", InfoAttribute("api/verifyMailCode")},
      {"VerifyPhoneValid", InfoAttribute("api/verifyMobileCode")},
      {"Login", InfoAttribute("api/login", 1)},
      {"Bind", InfoAttribute("api/bindAccount")},
      {"LoginAuth", InfoAttribute("api/loginAuth", 1)},
      {"ResetPassword", InfoAttribute("api/resetPwd")},
      {"FindBackPassword", InfoAttribute("api/findBackPassword")},
      {"Logout", InfoAttribute("api/logout")},
      {"DeleteUser", InfoAttribute("api/delUser")},
      {"Delete", InfoAttribute("api/delete")},
      {"CheckUseable", InfoAttribute("api/checkAccountUnique")},
      {"Location", InfoAttribute(kDefaultLocationUrl)},
      {"UpdateAvatar", InfoAttribute("api/avatar/upload")},
      {"GetQuestionsForVerify", InfoAttribute("api/security/findback/questions", 2)},
      {"ConfirmQuestionsForVerify", InfoAttribute("api/security/check")},
      {"GetQuestionsForUpdate", InfoAttribute("api/security/user/questions", 2)},
      {"ConfirmQuestionsForUpdate", InfoAttribute("api/security/user/update")},
      {"UploadRegistrationId", InfoAttribute("api/notification/uploadDeviceId")},
      {"Subscribe", InfoAttribute("task/notification/subscribe")},
      {"Unsubscribe", InfoAttribute("task/notification/unsubscribe")},
      {"MultLanguage", InfoAttribute("api/getI18nDatas")},
  }};
  return table;
}

const ApiEntry* Find(WebAPI api) {
  // The range is checked while signed, since a cast to size_t would turn -1 into a huge index.
  auto i = static_cast<int64_t>(api);
  const auto& t = ApiTable();
  if (i < 0 || i >= static_cast<int64_t>(t.size())) return nullptr;
  return &t[static_cast<size_t>(i)];
}

}  // namespace

const char* EnumName(WebAPI api) {
  const ApiEntry* e = Find(api);
  return e ? e->name : nullptr;
}

const InfoAttribute* EnumInfoTable<WebAPI>::Get(WebAPI api) {
  const ApiEntry* e = Find(api);
  return e ? &e->info : nullptr;
}

}  // namespace com::zarn::sdk
