#pragma once
// The account service's endpoints, the verbs the SDK sends them with, and the endpoint
// attribute (`InfoAttribute`) with its lookups.
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/core/define.h"

namespace com::zarn::sdk {

enum class HttpVerb : int32_t { POST = 0, GET = 1, DELETE = 2 };
const char* EnumName(HttpVerb v);

// What an enumeration member carries: a text (null when not given) and a code (0 when not given).
struct InfoAttribute {
  explicit InfoAttribute(std::string p_content) : content(std::move(p_content)) {}
  explicit InfoAttribute(int32_t p_code) : code(p_code) {}
  InfoAttribute(std::string p_content, int32_t p_code) : content(std::move(p_content)), code(p_code) {}

  std::optional<std::string> content;
  int32_t code = 0;
};

// Endpoints; each member's attribute holds its path (relative to the service's base address,
// or absolute) and, for some, the code of the record its answer is read into.
enum class WebAPI : int32_t {
  Init = 0,
  RegistByEmail = 1,
  RegistByPhone = 2,
  VerifyMail = 3,
  VerifyPhone = 4,
  VerifyMailValid = 5,
  VerifyPhoneValid = 6,
  Login = 7,
  Bind = 8,
  LoginAuth = 9,
  ResetPassword = 10,
  FindBackPassword = 11,
  Logout = 12,
  DeleteUser = 13,
  Delete = 14,
  CheckUseable = 15,
  Location = 16,
  UpdateAvatar = 17,
  GetQuestionsForVerify = 18,
  ConfirmQuestionsForVerify = 19,
  GetQuestionsForUpdate = 20,
  ConfirmQuestionsForUpdate = 21,
  UploadRegistrationId = 22,
  Subscribe = 23,
  Unsubscribe = 24,
  MultLanguage = 25,
};
// The member name ("Init"); null for a value that is no member.
const char* EnumName(WebAPI api);

// The geolocation endpoint's address when the configuration names none.
inline constexpr const char* kDefaultLocationUrl = Define::LOCATION_DEFAULT_URL;

// The attribute of an enumeration member: specialised for each enumeration that carries one.
// `Get` returns null for a value that is no member or whose member has no attribute.
template <class E>
struct EnumInfoTable;

template <>
struct EnumInfoTable<WebAPI> {
  static const InfoAttribute* Get(WebAPI api);
};

// The lookups on any enumeration value with an attribute table.
struct InternalInfoAttribute {
  // The member's text; "" without a member or attribute (or when the attribute has no text).
  template <class E>
  static std::string GetInfo(E value) {
    const InfoAttribute* a = EnumInfoTable<E>::Get(value);
    return a && a->content ? *a->content : std::string();
  }
  // The member's code; 0 without a member or attribute.
  template <class E>
  static int32_t GetCode(E value) {
    const InfoAttribute* a = EnumInfoTable<E>::Get(value);
    return a ? a->code : 0;
  }
};

inline std::string GetInfo(WebAPI api) { return InternalInfoAttribute::GetInfo(api); }
inline int32_t GetCode(WebAPI api) { return InternalInfoAttribute::GetCode(api); }

}  // namespace com::zarn::sdk
