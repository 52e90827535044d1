#pragma once
// Result and account records exchanged with the account service, and the account client's
// in-memory records.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/core/string_map.h"
#include "sdk/core/serialize_base.h"

namespace com::zarn::sdk {

// ---------------------------------------------------------------------------------------------
// Status codes of the account service.
struct ErrorType {
  static constexpr int32_t SUCCESS = 200;
  static constexpr int32_t BAD_REQUEST = 400;
  static constexpr int32_t TOKEN_EXPRIED = 401;
  static constexpr int32_t FORBIDDEN = 402;
  static constexpr int32_t PERMISSION_DENY = 403;
  static constexpr int32_t ACCOUNT_NOT_EXSITS = 404;
  static constexpr int32_t ALREADY_EXSITS = 405;
  static constexpr int32_t SECURITY_ANSWER_ERROR = 406;
  static constexpr int32_t VERIFY_CODE_ERROR = 407;
  static constexpr int32_t SOCIAL_TOKEN_ERROR = 408;
  static constexpr int32_t REQUEST_LIMITED_ERROR = 409;
  static constexpr int32_t EXCUTE_JOB_EXCEPTION = 410;
  static constexpr int32_t ACCOUNT_EMAIL_NULL = 411;
  static constexpr int32_t OLD_PASSWORD_ERROR = 412;
  static constexpr int32_t PHONENUMBER_IS_NULL = 413;
  static constexpr int32_t SERVER_ERROR = 500;
};

// Account kinds; each has a wire name (`GetInfo`) and a form code equal to its value (`GetCode`).
enum class AccountType : int32_t {
  None = -1,
  Guest = 0,
  Email = 1,
  Phone = 2,
  Google = 3,
  Apple = 4,
  Facebook = 5,
  PlayGame = 6,
  GameCenter = 7,
  UnKnow = 8,
};
// The member name ("Guest"); null for a value that is no member.
const char* EnumName(AccountType t);
// The wire name ("guest", "mobile", ...); "" for a value that is no member.
std::string GetInfo(AccountType t);
// The form code; 0 for a value that is no member.
int32_t GetCode(AccountType t);

// The account flow in progress (recorded in `OpreateInfo::process`).
enum class ProcessType : int32_t { None = 0, Regist = 1, Login = 2, Bind = 3, FindBack = 4 };
const char* EnumName(ProcessType t);

// ---------------------------------------------------------------------------------------------
class ResultInfo : public SerializeBase {
 public:
  static constexpr const char* IO_ERROR_MSG = "Network error";
  static constexpr int32_t IO_ERROR_CODE = 0;

  ResultInfo() = default;
  ResultInfo(bool p_success, int32_t p_error, std::string p_message)
      : success(p_success), error(p_error), message(std::move(p_message)) {}

  bool success = false;
  int32_t error = 0;
  std::string message;

  // A network failure: not successful and code 0.
  bool ioerror() const { return !success && error == IO_ERROR_CODE; }
  // true marks a network failure; false changes nothing.
  void set_ioerror(bool value);
  static std::shared_ptr<ResultInfo> IoError();

  static const FieldTable<ResultInfo>& Fields();
  std::string ToString() const override;
};

class LocationInfo : public SerializeBase {
 public:
  std::string ip;
  std::string country_code;
  std::string country;
  std::string state;
  std::string city;

  static const FieldTable<LocationInfo>& Fields();
  std::string ToString() const override;
};

class RegionInfo : public SerializeBase {
 public:
  int32_t idd = 0;
  std::string name;
  std::string iso2;
  std::string regex;

  static const FieldTable<RegionInfo>& Fields();
  std::string ToString() const override;
};

using RegionList = Array<std::shared_ptr<RegionInfo>>;
using StringArray = Array<std::string>;

class RegionArray : public SerializeBase {
 public:
  RegionList country_list;
  // Translation key and text alternately.
  StringArray language_list;

  // Key to text; the first text of a repeated key wins (with a warning).
  std::shared_ptr<StringMap> GetTranslateMap() const;

  static const FieldTable<RegionArray>& Fields();
  std::string ToString() const override;
};

class InitializeInfo : public ResultInfo {
 public:
  std::string random;
  std::string time;
  std::shared_ptr<RegionArray> data;

  static const FieldTable<InitializeInfo>& Fields();
  std::string ToString() const override;
};

class LanguageInfo : public ResultInfo {
 public:
  std::shared_ptr<RegionArray> data;

  static const FieldTable<LanguageInfo>& Fields();
  std::string ToString() const override;
};

class UserInfo : public SerializeBase {
 public:
  int32_t idd = 0;
  std::string phone_number;
  std::string account_number;
  std::string email;
  std::string user_name;
  std::string first_name;
  std::string last_name;
  std::string avatar;
  std::string avatar_id;
  std::string notify_id;
  std::string user_type;
  std::string user_status;
  std::string last_login;
  std::string create_time;
  bool has_markteing = false;

  bool HasAvatar() const;
  // One of the built-in avatars: an id from 1 to 999.
  bool IsBuildinAvatar() const;

  static const FieldTable<UserInfo>& Fields();
  std::string ToString() const override;
};

class SocialInfo : public SerializeBase {
 public:
  std::string social_type;
  std::string open_id;
  std::string social_email;

  void SetInfo(AccountType p_type, std::string p_openid, std::string p_email);
  void SetInfo(std::string p_type, std::string p_openid, std::string p_email);

  static const FieldTable<SocialInfo>& Fields();
  std::string ToString() const override;
};

class AccountInfo : public SerializeBase {
 public:
  Array<std::shared_ptr<UserInfo>> user_list;
  Array<std::shared_ptr<SocialInfo>> user_social_list;

  static const FieldTable<AccountInfo>& Fields();
  std::string ToString() const override;
};

class LoginInfo : public ResultInfo {
 public:
  int32_t account_type = -1;
  std::string game_open_id;  // secret
  std::string access_token;  // secret
  std::shared_ptr<AccountInfo> data;

  bool IsValid() const;
  std::shared_ptr<UserInfo> GetUserInfo() const;
  std::shared_ptr<SocialInfo> GetSocialInfo(AccountType p_type) const;
  std::shared_ptr<SocialInfo> GetSocialInfo(const std::string& p_type) const;
  void UpdateSocialInfo(AccountType p_type, const std::string& p_openid, const std::string& p_email);
  bool IsBindSocial(AccountType p_type) const;
  bool IsBindEmail() const;
  bool IsBindPhone() const;
  // update_time = the server clock's ServerSeconds.
  void RefreshUpdateTime();
  // Server epoch seconds of the last refresh; kept in memory only.
  int64_t update_time() const { return update_time_; }
  void set_update_time(int64_t value) { update_time_ = value; }

  static const FieldTable<LoginInfo>& Fields();
  std::string ToString() const override;

 private:
  int64_t update_time_ = 0;
};

class AvatarInfo : public ResultInfo {
 public:
  class AvartarData : public SerializeBase {
   public:
    std::string file_path;
    std::string avatar_id;
    static const FieldTable<AvartarData>& Fields();
    std::string ToString() const override;
  };
  class AvatarDataSwap : public SerializeBase {
   public:
    Array<std::shared_ptr<AvartarData>> user_avatar_list;
    static const FieldTable<AvatarDataSwap>& Fields();
    std::string ToString() const override;
  };

  std::shared_ptr<AvatarDataSwap> data;

  std::shared_ptr<AvartarData> GetAvatar() const;

  static const FieldTable<AvatarInfo>& Fields();
  std::string ToString() const override;
};

class QuestionInfo : public ResultInfo {
 public:
  // A question id and its text (or the user's answer).
  class QuestionData {
   public:
    QuestionData() = default;
    QuestionData(std::string id, std::string text) : quest_id(std::move(id)), value(std::move(text)) {}
    std::string quest_id;
    std::string value;
  };
  using QuestionList = Array<std::shared_ptr<QuestionData>>;

  class QuestionRequestData : public SerializeBase {
   public:
    StringArray security_list;       // id and text alternately
    StringArray user_security_list;  // id and text alternately
    static const FieldTable<QuestionRequestData>& Fields();
    std::string ToString() const override;
  };

  std::shared_ptr<QuestionRequestData> data;

  QuestionList GetQuestionList() const;
  QuestionList GetAnswerList() const;
  // One entry per id and text pair; a last id without a text gets "Error". Null for no values.
  static QuestionList CreateQuestionList(const StringArray& p_values);

  static const FieldTable<QuestionInfo>& Fields();
  std::string ToString() const override;
};

// The pending verification code: the channel it went to and when its resend hold ends. The hold
// runs on the monotonic clock.
class VerifyInfo {
 public:
  AccountType account_type = AccountType::None;
  // Monotonic milliseconds at which the hold ends; the earliest time in a new record.
  int64_t end_time = INT64_MIN;

  void SetInfo(AccountType p_account_type, int32_t p_hold_second);
  void Clear();
  // Whole seconds left (negative once expired); 0 for another channel.
  int32_t GetVerifyRemainSeconds(AccountType p_account_type) const;
};

// The account operation in progress.
class OpreateInfo {
 public:
  AccountType account_type = AccountType::None;
  std::string account;
  std::string email;
  std::string social_email;
  std::string phone;
  std::string password;
  std::string auth_code;
  bool marketing = false;
  ProcessType process = ProcessType::None;
  std::string user_name;
  std::string first_name;
  std::string last_name;
  std::string avatar_id;
  std::shared_ptr<SocialInfo> social_info = std::make_shared<SocialInfo>();
};

}  // namespace com::zarn::sdk
