/*
 * Gives the account records their field tables, their lookups and the countdown of the
 * verification hold. Each record type that can be printed has one table, built on first use, from
 * which its debug text is made; answer types append the table of their common base. Lookups walk
 * nested shared pointers that may be null, so they check from the outside in and report absence as
 * null or false. The hold stores an end time in monotonic milliseconds, and the remaining seconds
 * are worked out again on each query.
 */
#include "sdk/core/records.h"

#include <cmath>
#include <limits>

#include "base/number_text.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "sdk/core/sdk_context.h"
#include "sdk/core/serialize_internal.h"
#include "sdk/core/time_helper.h"

namespace com::zarn::sdk {

// ---------------------------------------------------------------------------------------------
// Enumerations.

const char* EnumName(AccountType t) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a member is added. The null after the switch covers integers cast to the type, and
  // GetCode relies on it.
  switch (t) {
    case AccountType::None: return "None";
    case AccountType::Guest: return "Guest";
    case AccountType::Email: return "Email";
    case AccountType::Phone: return "Phone";
    case AccountType::Google: return "Google";
    case AccountType::Apple: return "Apple";
    case AccountType::Facebook: return "Facebook";
    case AccountType::PlayGame: return "PlayGame";
    case AccountType::GameCenter: return "GameCenter";
    case AccountType::UnKnow: return "UnKnow";
  }
  return nullptr;
}

std::string GetInfo(AccountType t) {
  // These strings are stored in SocialInfo::social_type and compared with it. They are not simply
  // the member names in lower case: Phone is "mobile".
  switch (t) {
    case AccountType::None: return "none";
    case AccountType::Guest: return "guest";
    case AccountType::Email: return "email";
    case AccountType::Phone: return "mobile";
    case AccountType::Google: return "google";
    case AccountType::Apple: return "apple";
    case AccountType::Facebook: return "facebook";
    case AccountType::PlayGame: return "playgame";
    case AccountType::GameCenter: return "gamecenter";
    case AccountType::UnKnow: return "unknow";
  }
  return "";
}

// A non-null name serves as the membership test. None is a member and gives -1, while a cast 42
// gives 0, the same number as Guest.
int32_t GetCode(AccountType t) { return EnumName(t) ? static_cast<int32_t>(t) : 0; }

const char* EnumName(ProcessType t) {
  switch (t) {
    case ProcessType::None: return "None";
    case ProcessType::Regist: return "Regist";
    case ProcessType::Login: return "Login";
    case ProcessType::Bind: return "Bind";
    case ProcessType::FindBack: return "FindBack";
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// ResultInfo and the service answers.

void ResultInfo::set_ioerror(bool value) {
  // Only true has an effect, because the earlier result cannot be restored from false. On true all
  // three fields change together, so ioerror() holds afterwards: it needs both success false and
  // the code 0.
  if (!value) return;
  success = false;
  error = IO_ERROR_CODE;
  message = IO_ERROR_MSG;
}

std::shared_ptr<ResultInfo> ResultInfo::IoError() { return std::make_shared<ResultInfo>(false, IO_ERROR_CODE, IO_ERROR_MSG); }

const FieldTable<ResultInfo>& ResultInfo::Fields() {
  // The lambda fills a local table before it becomes the const static, which C++ initializes once
  // even when several threads make the first call. Callers share a reference to that one table.
  static const FieldTable<ResultInfo> t = [] {
    FieldTable<ResultInfo> f("ResultInfo");
    // The quoted names are the JSON keys as well as the labels in the debug text, so changing one
    // changes what is read and written.
    f.Field("success", &ResultInfo::success).Field("error", &ResultInfo::error).Field("message", &ResultInfo::message);
    return f;
  }();
  return t;
}
std::string ResultInfo::ToString() const { return Fields().DebugText(*this); }

const FieldTable<LocationInfo>& LocationInfo::Fields() {
  static const FieldTable<LocationInfo> t = [] {
    FieldTable<LocationInfo> f("LocationInfo");
    f.Field("ip", &LocationInfo::ip)
        .Field("country_code", &LocationInfo::country_code)
        .Field("country", &LocationInfo::country)
        .Field("state", &LocationInfo::state)
        .Field("city", &LocationInfo::city);
    return f;
  }();
  return t;
}
std::string LocationInfo::ToString() const { return Fields().DebugText(*this); }

const FieldTable<RegionInfo>& RegionInfo::Fields() {
  static const FieldTable<RegionInfo> t = [] {
    FieldTable<RegionInfo> f("RegionInfo");
    f.Field("idd", &RegionInfo::idd).Field("name", &RegionInfo::name).Field("iso2", &RegionInfo::iso2).Field("regex", &RegionInfo::regex);
    return f;
  }();
  return t;
}
std::string RegionInfo::ToString() const { return Fields().DebugText(*this); }

std::shared_ptr<StringMap> RegionArray::GetTranslateMap() const {
  auto map = std::make_shared<StringMap>();
  if (!language_list || language_list->empty()) return map;
  const auto& list = *language_list;
  map->Reserve(list.size() / 2);
  // Testing i + 1 keeps the text index inside the list and leaves out a last key without a text:
  // with "x", "1", "dangling" the body runs for i = 0 only.
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    // TryAdd refuses a key already present, which is how the first text wins: a, 1, b, 2, a, 3
    // leaves a with 1 and logs one warning.
    if (!map->TryAdd(list[i], list[i + 1])) engine::Log::Warning("ZarnSDK.GetTranslateMap Error: Duplicate key, key = " + list[i]);
  }
  if (list.size() % 2 != 0) engine::Log::Warning("ZarnSDK.GetTranslateMap Error: Missing text, key = " + list.back());
  return map;
}

const FieldTable<RegionArray>& RegionArray::Fields() {
  static const FieldTable<RegionArray> t = [] {
    FieldTable<RegionArray> f("RegionArray");
    f.Field("country_list", &RegionArray::country_list).Field("language_list", &RegionArray::language_list);
    return f;
  }();
  return t;
}
std::string RegionArray::ToString() const { return Fields().DebugText(*this); }

const FieldTable<InitializeInfo>& InitializeInfo::Fields() {
  static const FieldTable<InitializeInfo> t = [] {
    FieldTable<InitializeInfo> f("InitializeInfo");
    f.Field("random", &InitializeInfo::random).Field("time", &InitializeInfo::time).Field("data", &InitializeInfo::data);
    f.Inherit(ResultInfo::Fields());
    return f;
  }();
  return t;
}
std::string InitializeInfo::ToString() const { return Fields().DebugText(*this); }

const FieldTable<LanguageInfo>& LanguageInfo::Fields() {
  static const FieldTable<LanguageInfo> t = [] {
    FieldTable<LanguageInfo> f("LanguageInfo");
    f.Field("data", &LanguageInfo::data);
    f.Inherit(ResultInfo::Fields());
    return f;
  }();
  return t;
}
std::string LanguageInfo::ToString() const { return Fields().DebugText(*this); }

// ---------------------------------------------------------------------------------------------
// Accounts.

bool UserInfo::HasAvatar() const { return !avatar_id.empty() || !avatar.empty(); }

bool UserInfo::IsBuildinAvatar() const {
  if (avatar_id.empty()) return false;
  // The text must parse as a 32-bit integer before the range is tested: "999" passes, "1000" and
  // "0" fail the range, and "abc" or "99999999999" gives no number and so false.
  auto id = base::text::ParseInt32(avatar_id);
  return id && *id > 0 && *id < 1000;
}

const FieldTable<UserInfo>& UserInfo::Fields() {
  static const FieldTable<UserInfo> t = [] {
    FieldTable<UserInfo> f("UserInfo");
    f.Field("idd", &UserInfo::idd)
        .Field("phone_number", &UserInfo::phone_number)
        .Field("account_number", &UserInfo::account_number)
        .Field("email", &UserInfo::email)
        .Field("user_name", &UserInfo::user_name)
        .Field("first_name", &UserInfo::first_name)
        .Field("last_name", &UserInfo::last_name)
        .Field("avatar", &UserInfo::avatar)
        .Field("avatar_id", &UserInfo::avatar_id)
        .Field("notify_id", &UserInfo::notify_id, kSecretField)  // the registration id
        .Field("user_type", &UserInfo::user_type)
        .Field("user_status", &UserInfo::user_status)
        .Field("last_login", &UserInfo::last_login)
        .Field("create_time", &UserInfo::create_time)
        .Field("has_markteing", &UserInfo::has_markteing);
    return f;
  }();
  return t;
}
std::string UserInfo::ToString() const { return Fields().DebugText(*this); }

void SocialInfo::SetInfo(AccountType p_type, std::string p_openid, std::string p_email) {
  SetInfo(GetInfo(p_type), std::move(p_openid), std::move(p_email));
}

void SocialInfo::SetInfo(std::string p_type, std::string p_openid, std::string p_email) {
  social_type = std::move(p_type);
  open_id = std::move(p_openid);
  social_email = std::move(p_email);
}

const FieldTable<SocialInfo>& SocialInfo::Fields() {
  static const FieldTable<SocialInfo> t = [] {
    FieldTable<SocialInfo> f("SocialInfo");
    f.Field("social_type", &SocialInfo::social_type).Field("open_id", &SocialInfo::open_id).Field("social_email", &SocialInfo::social_email);
    return f;
  }();
  return t;
}
std::string SocialInfo::ToString() const { return Fields().DebugText(*this); }

const FieldTable<AccountInfo>& AccountInfo::Fields() {
  static const FieldTable<AccountInfo> t = [] {
    FieldTable<AccountInfo> f("AccountInfo");
    f.Field("user_list", &AccountInfo::user_list).Field("user_social_list", &AccountInfo::user_social_list);
    return f;
  }();
  return t;
}
std::string AccountInfo::ToString() const { return Fields().DebugText(*this); }

// Looks at the credentials only, not at success. Guest, with type 0, passes; the default -1 does
// not.
bool LoginInfo::IsValid() const { return account_type >= 0 && !game_open_id.empty() && !access_token.empty(); }

std::shared_ptr<UserInfo> LoginInfo::GetUserInfo() const {
  // The first entry is taken as the account. It can itself be null, since a null or wrong-typed
  // JSON element keeps its place in the list, so IsBindEmail and IsBindPhone test the result.
  if (!data || !data->user_list || data->user_list->empty()) return nullptr;
  return data->user_list->front();
}

std::shared_ptr<SocialInfo> LoginInfo::GetSocialInfo(AccountType p_type) const { return GetSocialInfo(GetInfo(p_type)); }

std::shared_ptr<SocialInfo> LoginInfo::GetSocialInfo(const std::string& p_type) const {
  if (!data || !data->user_social_list) return nullptr;
  // Null entries are skipped, and the comparison is exact, so "Google" does not find "google".
  for (const auto& s : *data->user_social_list)
    if (s && s->social_type == p_type) return s;
  return nullptr;
}

// An existing entry of the type is overwritten in place, which everyone holding its shared pointer
// sees; otherwise a new one is appended, so repeated updates do not pile up. Missing containers
// are created on the way, so this also works on a fresh LoginInfo.
void LoginInfo::UpdateSocialInfo(AccountType p_type, const std::string& p_openid, const std::string& p_email) {
  if (!data) data = std::make_shared<AccountInfo>();
  if (auto existing = GetSocialInfo(p_type)) {
    existing->SetInfo(p_type, p_openid, p_email);
    return;
  }
  auto info = std::make_shared<SocialInfo>();
  info->SetInfo(p_type, p_openid, p_email);
  if (!data->user_social_list) data->user_social_list = std::make_shared<std::vector<std::shared_ptr<SocialInfo>>>();
  data->user_social_list->push_back(std::move(info));
}

bool LoginInfo::IsBindSocial(AccountType p_type) const { return GetSocialInfo(p_type) != nullptr; }

bool LoginInfo::IsBindEmail() const {
  auto user = GetUserInfo();
  return user && !user->email.empty();
}

bool LoginInfo::IsBindPhone() const {
  auto user = GetUserInfo();
  return user && !user->phone_number.empty();
}

void LoginInfo::RefreshUpdateTime() { update_time_ = SdkContext::Time()->ServerSeconds(); }

const FieldTable<LoginInfo>& LoginInfo::Fields() {
  static const FieldTable<LoginInfo> t = [] {
    FieldTable<LoginInfo> f("LoginInfo");
    // kSecretField keeps the open id and token out of the debug text, but they are still written
    // to JSON and read back. The computed update_time is the reverse: printed, but not part of the
    // JSON.
    f.Field("account_type", &LoginInfo::account_type)
        .Field("game_open_id", &LoginInfo::game_open_id, kSecretField)
        .Field("access_token", &LoginInfo::access_token, kSecretField)
        .Field("data", &LoginInfo::data)
        .Computed("update_time", [](const LoginInfo& r) { return r.update_time_; });
    f.Inherit(ResultInfo::Fields());
    return f;
  }();
  return t;
}
std::string LoginInfo::ToString() const { return Fields().DebugText(*this); }

const FieldTable<AvatarInfo::AvartarData>& AvatarInfo::AvartarData::Fields() {
  static const FieldTable<AvartarData> t = [] {
    FieldTable<AvartarData> f("AvartarData");
    f.Field("file_path", &AvartarData::file_path).Field("avatar_id", &AvartarData::avatar_id);
    return f;
  }();
  return t;
}
std::string AvatarInfo::AvartarData::ToString() const { return Fields().DebugText(*this); }

const FieldTable<AvatarInfo::AvatarDataSwap>& AvatarInfo::AvatarDataSwap::Fields() {
  static const FieldTable<AvatarDataSwap> t = [] {
    FieldTable<AvatarDataSwap> f("AvatarDataSwap");
    f.Field("user_avatar_list", &AvatarDataSwap::user_avatar_list);
    return f;
  }();
  return t;
}
std::string AvatarInfo::AvatarDataSwap::ToString() const { return Fields().DebugText(*this); }

std::shared_ptr<AvatarInfo::AvartarData> AvatarInfo::GetAvatar() const {
  if (!data || !data->user_avatar_list || data->user_avatar_list->empty()) return nullptr;
  return data->user_avatar_list->front();
}

const FieldTable<AvatarInfo>& AvatarInfo::Fields() {
  static const FieldTable<AvatarInfo> t = [] {
    FieldTable<AvatarInfo> f("AvatarInfo");
    f.Field("data", &AvatarInfo::data);
    f.Inherit(ResultInfo::Fields());
    return f;
  }();
  return t;
}
std::string AvatarInfo::ToString() const { return Fields().DebugText(*this); }

const FieldTable<QuestionInfo::QuestionRequestData>& QuestionInfo::QuestionRequestData::Fields() {
  static const FieldTable<QuestionRequestData> t = [] {
    FieldTable<QuestionRequestData> f("QuestionRequestData");
    f.Field("security_list", &QuestionRequestData::security_list)
        .Field("user_security_list", &QuestionRequestData::user_security_list, kSecretField);  // may hold the account's answers
    return f;
  }();
  return t;
}
std::string QuestionInfo::QuestionRequestData::ToString() const { return Fields().DebugText(*this); }

QuestionInfo::QuestionList QuestionInfo::CreateQuestionList(const StringArray& p_values) {
  if (!p_values || p_values->empty()) return nullptr;
  const auto& v = *p_values;
  auto out = std::make_shared<std::vector<std::shared_ptr<QuestionData>>>();
  out->reserve((v.size() + 1) / 2);
  // The bounds test is made before v[i + 1] is read, so an odd count does not read past the end.
  // Five values give three entries, the last with "Error" as its value.
  for (size_t i = 0; i < v.size(); i += 2) out->push_back(std::make_shared<QuestionData>(v[i], i + 1 < v.size() ? v[i + 1] : "Error"));
  return out;
}

QuestionInfo::QuestionList QuestionInfo::GetQuestionList() const { return data ? CreateQuestionList(data->security_list) : nullptr; }
QuestionInfo::QuestionList QuestionInfo::GetAnswerList() const { return data ? CreateQuestionList(data->user_security_list) : nullptr; }

const FieldTable<QuestionInfo>& QuestionInfo::Fields() {
  static const FieldTable<QuestionInfo> t = [] {
    FieldTable<QuestionInfo> f("QuestionInfo");
    f.Field("data", &QuestionInfo::data);
    f.Inherit(ResultInfo::Fields());
    return f;
  }();
  return t;
}
std::string QuestionInfo::ToString() const { return Fields().DebugText(*this); }

// ---------------------------------------------------------------------------------------------
// VerifyInfo.

namespace {

// Converts the clock's seconds to whole milliseconds, rounding down. The limits of 9.0e18 lie
// inside the int64_t range of about 9.22e18, because casting a double outside that range is
// undefined behaviour.
int64_t MonotonicMilliseconds() {
  double ms = engine::Clock::MonotonicSeconds() * 1000.0;
  if (!(ms > -9.0e18)) return -9'000'000'000'000'000'000;  // also catches NaN
  if (ms > 9.0e18) return 9'000'000'000'000'000'000;
  return static_cast<int64_t>(std::floor(ms));
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit applies.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// A difference overflows only when the signs differ, so a negative b means the result was too
// large. For a = 0 and b = INT64_MIN the result is INT64_MAX.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

void VerifyInfo::SetInfo(AccountType p_account_type, int32_t p_hold_second) {
  account_type = p_account_type;
  // Widening before the multiplication matters: INT32_MAX seconds are 2,147,483,647,000 ms, far
  // beyond 32 bits.
  end_time = SaturatingAdd(MonotonicMilliseconds(), static_cast<int64_t>(p_hold_second) * 1000);
}

// end_time keeps its old value; changing the type is enough, since a query for a type other than
// None then returns 0.
void VerifyInfo::Clear() { account_type = AccountType::None; }

int32_t VerifyInfo::GetVerifyRemainSeconds(AccountType p_account_type) const {
  if (p_account_type != account_type) return 0;
  // With 59,500 ms left this gives 59, and 2,500 ms past the end gives -2. Less than a second on
  // either side of the end gives 0, so 0 does not yet prove that the hold is over.
  int64_t seconds = SaturatingSub(end_time, MonotonicMilliseconds()) / 1000;  // toward zero
  // The clamps precede the cast because the quotient may not fit in 32 bits. In a new record the
  // end is INT64_MIN, so the query for None ends up at INT32_MIN.
  if (seconds > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (seconds < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(seconds);
}

}  // namespace com::zarn::sdk
