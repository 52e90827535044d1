#pragma once
// Helpers the account feature files share: status codes, field reading, digests and secrets,
// account forms, sessions and login answers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/account_service/account_routes.h"

namespace account_service {

// Status codes of the account service.
inline constexpr int kSuccess = 200;
inline constexpr int kBadRequest = 400;
inline constexpr int kTokenExpired = 401;
inline constexpr int kPermissionDeny = 403;
inline constexpr int kAccountNotExists = 404;
inline constexpr int kAlreadyExists = 405;
inline constexpr int kQuestionError = 406;
inline constexpr int kVerifyCodeError = 407;
inline constexpr int kSocialTokenError = 408;
inline constexpr int kOldPasswordError = 412;

std::string Hex(const unsigned char* bytes, size_t n);
std::string Md5Hex(const std::string& text);
std::string RandomHex(size_t bytes);
// Compares in constant time for equal lengths.
bool SameSecret(const std::string& a, const std::string& b);
// The first value of the field, "" when not sent.
std::string Text(const Request& req, std::string_view name);
std::optional<int64_t> ParseInt(const std::string& s);
std::string TimeText(int64_t seconds);
bool LooksLikeEmail(const std::string& s);
// "<code>-<number>" with a numeric code and at least five digits.
bool SplitPhone(const std::string& phone, int& idd, std::string& number);
// The wire name of an outside-service account type; null for another type.
const char* SocialWireName(int account_type);
// A refusal when the request's "appid" names another app than the service's.
std::optional<Reply> CheckAppId(const Request& req, ServiceContext& ctx);
// The account's user record; "avatar" is the stored picture's address when its "avatar_id"
// names an uploaded one.
nlohmann::json UserJson(const AccountState& state, const Account& a, const ServiceContext& ctx);
// The address an uploaded avatar is served at (GET "/avatar/<id>.png" of this service).
std::string AvatarFilePath(const ServiceContext& ctx, const std::string& avatar_id);
// A new session for the account and the login answer that carries it.
Reply LoginReply(AccountState& state, Account& account, int account_type, ServiceContext& ctx);
Account& NewAccount(AccountState& state, int account_type, ServiceContext& ctx);
std::string CodeKey(const std::string& channel, const std::string& account);
// The pending code for the key when it matches and has not expired.
bool CodeMatches(AccountState& state, const std::string& key, const std::string& code, ServiceContext& ctx);
// A 32-digit hex password digest.
bool IsDigest(const std::string& s);

}  // namespace account_service
