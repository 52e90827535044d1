/*
 * Serves the account endpoints over one in-memory `AccountState`, which the handlers fetch from
 * the service context. A handler first reads request fields as text, then refuses bad input with a
 * status code, and only then changes state. The usual path is a code request that stores a pending
 * code, an optional check of that code, and a registration or login that consumes it. Successful
 * logins and registrations end in `LoginReply`, which opens a session whose token later identifies
 * the account. Account pointers and references point into a vector, so they hold only until an
 * account is added or removed.
 */
#include "tools/account_service/account_routes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "tools/account_service/routes.h"
#include "tools/account_service/account_common.h"

namespace account_service {

// Writes the high four bits of each byte first, so the byte 0x4f becomes "4f" and n bytes give 2n
// lowercase digits.
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// MD5 yields 16 bytes, so the result is 32 hex digits, the length `IsDigest` asks for. A failure
// in the library throws instead of returning a partial digest.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 failed");
  return Hex(digest, len);
}

// The argument counts bytes, not characters: `RandomHex(24)` returns 48 digits. It throws when the
// generator fails, so no predictable token or id is handed out.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("no random bytes");
  return Hex(buf.data(), buf.size());
}

// The sizes are compared first because `CRYPTO_memcmp` reads the same number of bytes from both
// buffers. Unequal lengths therefore return early, and only the content comparison is constant in
// time.
bool SameSecret(const std::string& a, const std::string& b) { return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

// A field that is absent and one sent empty look the same to callers, so required fields are
// tested with `empty()` or by parsing.
std::string Text(const Request& req, std::string_view name) { return req.Field(name).value_or(""); }

std::optional<int64_t> ParseInt(const std::string& s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: "12a", " 12" and "+12" give no value, while "-12" parses.
  // Numbers outside 64 bits are reported through `ec` and refused as well.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The text is in UTC whatever the host's time zone; 0 seconds gives "1970-01-01 00:00:00".
std::string TimeText(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool LooksLikeEmail(const std::string& s) {
  size_t at = s.find('@');
  return at != std::string::npos && at > 0 && s.find('.', at) != std::string::npos && s.find_first_of(" \t\r\n") == std::string::npos;
}

// "<code>-<number>" with a numeric code and at least five digits.
bool SplitPhone(const std::string& phone, int& idd, std::string& number) {
  // The split is at the first dash, so "86-13800" gives code 86 and number "13800". A second dash
  // stays in the number and fails the digit check below.
  size_t dash = phone.find('-');
  if (dash == std::string::npos) return false;
  auto code = ParseInt(phone.substr(0, dash));
  // `number` is overwritten even when the phone is refused later, whereas `idd` is set only on
  // success. Callers should use neither after a false return.
  number = phone.substr(dash + 1);
  // The upper bound also keeps the cast to `int` below from losing digits.
  if (!code || *code <= 0 || *code > 99999 || number.size() < 5) return false;
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  idd = static_cast<int>(*code);
  return true;
}

// The names are string literals, so the pointer stays valid for good. Types 1 and 2 yield null
// here because `Login` handles them before asking for a name.
const char* SocialWireName(int account_type) {
  switch (account_type) {
    case 3: return "google";
    case 4: return "apple";
    case 5: return "facebook";
    case 6: return "playgame";
    case 7: return "gamecenter";
    default: return nullptr;
  }
}

// The request's "appid", when it names another app than the service's.
std::optional<Reply> CheckAppId(const Request& req, ServiceContext& ctx) {
  const std::string& expected = ctx.options().appId;
  // A service configured without an app id accepts requests for any app; otherwise a missing
  // "appid" is refused like a wrong one.
  if (!expected.empty() && Text(req, "appid") != expected) return Reply::Result(false, kPermissionDeny, "unknown appid");
  return std::nullopt;
}

std::string AvatarFilePath(const ServiceContext& ctx, const std::string& avatar_id) {
  return ctx.BaseUrl() + "/avatar/" + avatar_id + ".png";
}

nlohmann::json UserJson(const AccountState& state, const Account& a, const ServiceContext& ctx) {
  std::string avatar;
  // An id without a stored picture leaves "avatar" empty, though "avatar_id" is still reported.
  if (!a.avatar_id.empty() && state.avatars.contains(a.avatar_id)) avatar = AvatarFilePath(ctx, a.avatar_id);
  return {{"idd", a.idd},
          {"phone_number", a.phone_number},
          {"account_number", a.game_open_id},
          {"email", a.email},
          {"user_name", a.user_name},
          {"first_name", a.first_name},
          {"last_name", a.last_name},
          {"avatar", avatar},
          {"avatar_id", a.avatar_id},
          {"notify_id", a.notify_id},
          {"user_type", std::to_string(a.account_type)},
          {"user_status", "1"},
          {"last_login", a.last_login},
          {"create_time", a.create_time},
          {"has_markteing", a.marketing}};
}

// A new session for the account and the login answer that carries it.
Reply LoginReply(AccountState& state, Account& account, int account_type, ServiceContext& ctx) {
  // Each login adds a session and leaves the account's other tokens working, so several can be
  // live at once.
  std::string token = RandomHex(24);
  state.sessions[token] = account.game_open_id;
  // Set before `UserJson` runs below, so the answer already shows the time of this login.
  account.last_login = TimeText(ctx.ServerSeconds());
  nlohmann::json socials = nlohmann::json::array();
  for (const auto& s : account.socials) socials.push_back({{"social_type", s.social_type}, {"open_id", s.open_id}, {"social_email", s.social_email}});
  return Reply::Json({{"success", true},
                      {"error", kSuccess},
                      {"message", ""},
                      {"account_type", account_type},
                      {"game_open_id", account.game_open_id},
                      {"access_token", token},
                      {"data", {{"user_list", nlohmann::json::array({UserJson(state, account, ctx)})}, {"user_social_list", socials}}}});
}

Account& NewAccount(AccountState& state, int account_type, ServiceContext& ctx) {
  Account a;
  // The counter gives each account its own number and the random part adds 12 hex digits, so the
  // first id starts with "zo100001".
  a.game_open_id = "zo" + std::to_string(state.next_id++) + RandomHex(6);
  a.account_type = account_type;
  a.create_time = TimeText(ctx.ServerSeconds());
  state.accounts.push_back(std::move(a));
  // Appending may move the whole vector, which invalidates account pointers obtained earlier. The
  // returned reference has the same limit: finish with it before another account is added or
  // removed.
  return state.accounts.back();
}

// The channel prefix lets mail and phone entries share one map without colliding. Writers,
// checkers and `Remove` must all build keys here to reach the same entry.
std::string CodeKey(const std::string& channel, const std::string& account) { return channel + ":" + account; }

// The pending code for the key when it matches and has not expired.
bool CodeMatches(AccountState& state, const std::string& key, const std::string& code, ServiceContext& ctx) {
  auto it = state.codes.find(key);
  if (it == state.codes.end()) return false;
  // An age of exactly 600 seconds is still accepted; at 601 the entry is dropped and the code
  // counts as never sent.
  if (ctx.ServerSeconds() - it->second.sent > kCodeValidSeconds) {
    state.codes.erase(it);
    return false;
  }
  // A match leaves the code in the map. That lets a verify endpoint check it first and a later
  // registration or login use it; the consuming handler erases it.
  return SameSecret(it->second.code, code);
}

bool IsDigest(const std::string& s) {
  if (s.size() != 32) return false;
  // Both letter cases pass. The cast matters because `std::isxdigit` is undefined for negative
  // `char` values.
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

namespace {


// ---- verification codes ----

// The account rule of a code request's action: a registration needs a free account, a login and
// a recovery an existing one, a bind a free one.
std::optional<Reply> CheckCodeAction(const std::string& action, bool exists) {
  // An action that is none of the four, the empty one included, passes without any condition on
  // the account.
  if ((action == "register" || action == "bind") && exists) return Reply::Result(false, kAlreadyExists, "account already exists");
  if ((action == "login" || action == "forgetPassword") && !exists) return Reply::Result(false, kAccountNotExists, "account not exists");
  return std::nullopt;
}

Reply SendVerifyMail(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  const std::string email = Text(req, "email");
  if (!LooksLikeEmail(email)) return Reply::Result(false, kBadRequest, "invalid email");
  const std::string action = Text(req, "action");
  if (auto refused = CheckCodeAction(action, state.FindByEmail(email) != nullptr)) return *refused;
  // Assigning to the key replaces an earlier pending code for this address and restarts its
  // validity period.
  state.codes[CodeKey("email", email)] = {kVerifyCode, action, ctx.ServerSeconds()};
  return Reply::Result(true, kSuccess, "");
}

Reply SendMsg(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  const std::string phone = Text(req, "phone_number");
  int idd = 0;
  std::string number;
  // The split parts serve only as validation here; the lookup and the code key use the full phone
  // text, as registration and login do.
  if (!SplitPhone(phone, idd, number)) return Reply::Result(false, kBadRequest, "invalid phone number");
  const std::string action = Text(req, "action");
  if (auto refused = CheckCodeAction(action, state.FindByPhone(phone) != nullptr)) return *refused;
  state.codes[CodeKey("mobile", phone)] = {kVerifyCode, action, ctx.ServerSeconds()};
  return Reply::Result(true, kSuccess, "");
}

Reply VerifyMailCode(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  // The code is not consumed, so `RegisterByEmail` can still accept it afterwards.
  if (!CodeMatches(state, CodeKey("email", Text(req, "email")), Text(req, "auth_code"), ctx))
    return Reply::Result(false, kVerifyCodeError, "verify code error");
  return Reply::Result(true, kSuccess, "");
}

Reply VerifyMobileCode(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  // The phone text must be the same as in the code request, since it forms the key. A match stays
  // usable for `RegisterByMobile` or a phone login.
  if (!CodeMatches(state, CodeKey("mobile", Text(req, "phone_number")), Text(req, "auth_code"), ctx))
    return Reply::Result(false, kVerifyCodeError, "verify code error");
  return Reply::Result(true, kSuccess, "");
}

Reply CheckAccountUnique(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  const std::string account = Text(req, "account");
  if (account.empty()) return Reply::Result(false, kBadRequest, "account is required");
  // The one field may hold either kind of account, so both lookups run. A phone is found only in
  // its full "<code>-<number>" form.
  if (state.FindByEmail(account) || state.FindByPhone(account)) return Reply::Result(false, kAlreadyExists, "account already exists");
  return Reply::Result(true, kSuccess, "");
}

// ---- login ----

Reply Login(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  auto& state = ctx.State<AccountState>();
  const std::string account = Text(req, "account");
  const std::string token = Text(req, "token");
  const auto type = ParseInt(Text(req, "account_type"));
  if (account.empty() || !type) return Reply::Result(false, kBadRequest, "account and account_type are required");

  if (*type == 1) {  // e-mail and password
    const std::string random_time = Text(req, "random_time");
    const auto sent = ParseInt(random_time);
    // Both ends are inclusive: with the service clock at 1000, values from 700 to 1300 pass.
    // Unparsable text is caught first, before `*sent` is read.
    if (!sent || *sent < ctx.ServerSeconds() - kLoginTimeWindow || *sent > ctx.ServerSeconds() + kLoginTimeWindow)
      return Reply::Result(false, kBadRequest, "invalid random_time");
    Account* a = state.FindByEmail(account);
    if (!a) return Reply::Result(false, kAccountNotExists, "account not exists");
    // Accounts made by phone or social sign-in start with no digest; the empty test keeps a proof
    // computed over the time text alone from matching. The proof hashes `random_time` exactly as
    // sent, not the parsed number.
    if (a->password_digest.empty() || !SameSecret(LoginProof(random_time, a->password_digest), token))
      return Reply::Result(false, kPermissionDeny, "password error");
    return LoginReply(state, *a, 1, ctx);
  }
  if (*type == 2) {  // phone and SMS code
    const std::string key = CodeKey("mobile", account);
    if (!CodeMatches(state, key, token, ctx)) return Reply::Result(false, kVerifyCodeError, "verify code error");
    Account* a = state.FindByPhone(account);
    if (!a) return Reply::Result(false, kAccountNotExists, "account not exists");
    // The code is spent only once the account is found, so a login refused for a missing account
    // leaves it pending.
    state.codes.erase(key);
    return LoginReply(state, *a, 2, ctx);
  }
  if (const char* social = SocialWireName(static_cast<int>(*type))) {
    // The outside service's token is taken as proof; an account is made on first sign-in.
    if (token.empty()) return Reply::Result(false, kSocialTokenError, "social token error");
    // For these types "account" carries the outside service's id for the user, matched together
    // with the service name.
    Account* a = state.FindBySocial(social, account);
    if (!a) {
      Account& made = NewAccount(state, static_cast<int>(*type), ctx);
      made.user_name = Text(req, "user_name");
      made.first_name = Text(req, "first_name");
      made.last_name = Text(req, "last_name");
      // This binding is what `FindBySocial` matches at the next sign-in; without it every sign-in
      // would create another account. The e-mail is kept in the binding, not in `Account::email`,
      // so `FindByEmail` does not see it.
      made.socials.push_back({social, account, Text(req, "email")});
      a = &made;
    }
    return LoginReply(state, *a, static_cast<int>(*type), ctx);
  }
  return Reply::Result(false, kBadRequest, "unsupported account_type");
}

Reply LoginAuth(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  auto& state = ctx.State<AccountState>();
  const std::string open_id = Text(req, "game_open_id");
  auto it = state.sessions.find(Text(req, "access_token"));
  // The token has to exist and belong to the given id; either failure gets the same answer.
  if (it == state.sessions.end() || !SameSecret(it->second, open_id)) return Reply::Result(false, kTokenExpired, "token expired");
  Account* a = state.FindByOpenId(open_id);
  if (!a) {
    // A session whose account no longer exists is useless, so it is dropped on discovery.
    state.sessions.erase(it);
    return Reply::Result(false, kTokenExpired, "token expired");
  }
  // The old token is replaced by the answer's.
  state.sessions.erase(it);
  // The request's own account type is not read here; the answer reports the kind the account was
  // created with.
  return LoginReply(state, *a, a->account_type, ctx);
}

Reply Logout(const Request& req, ServiceContext& ctx) {
  auto& state = ctx.State<AccountState>();
  auto it = state.sessions.find(Text(req, "access_token"));
  // Only the presented token ends, and only when the id matches; other sessions of the account
  // continue.
  if (it == state.sessions.end() || it->second != Text(req, "game_open_id")) return Reply::Result(false, kTokenExpired, "token expired");
  state.sessions.erase(it);
  return Reply::Result(true, kSuccess, "");
}

// ---- registration ----

void FillProfile(Account& a, const Request& req) {
  // Fields that were not sent are stored as empty text, and marketing is on only for exactly "1".
  a.user_name = Text(req, "user_name");
  a.first_name = Text(req, "first_name");
  a.last_name = Text(req, "last_name");
  a.avatar_id = Text(req, "avatar_id");
  a.marketing = Text(req, "has_marketing") == "1";
}

Reply RegisterByEmail(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  auto& state = ctx.State<AccountState>();
  const std::string email = Text(req, "email");
  const std::string digest = Text(req, "password");
  if (!LooksLikeEmail(email)) return Reply::Result(false, kBadRequest, "invalid email");
  if (!IsDigest(digest)) return Reply::Result(false, kBadRequest, "invalid password");
  if (Text(req, "has_consent") != "1") return Reply::Result(false, kBadRequest, "consent is required");
  const std::string key = CodeKey("email", email);
  if (!CodeMatches(state, key, Text(req, "auth_code"), ctx)) return Reply::Result(false, kVerifyCodeError, "verify code error");
  // The address is looked up again because an account may have taken it since the code was sent.
  if (state.FindByEmail(email)) return Reply::Result(false, kAlreadyExists, "account already exists");
  // Consumed after the last refusal, so a rejected registration can be retried with the same code
  // while it is valid.
  state.codes.erase(key);
  Account& a = NewAccount(state, 1, ctx);
  a.email = email;
  a.password_digest = digest;
  FillProfile(a, req);
  return LoginReply(state, a, 1, ctx);
}

Reply RegisterByMobile(const Request& req, ServiceContext& ctx) {
  if (auto refused = CheckAppId(req, ctx)) return *refused;
  auto& state = ctx.State<AccountState>();
  const std::string phone = Text(req, "phone_number");
  int idd = 0;
  std::string number;
  if (!SplitPhone(phone, idd, number)) return Reply::Result(false, kBadRequest, "invalid phone number");
  if (Text(req, "has_consent") != "1") return Reply::Result(false, kBadRequest, "consent is required");
  const std::string key = CodeKey("mobile", phone);
  if (!CodeMatches(state, key, Text(req, "auth_code"), ctx)) return Reply::Result(false, kVerifyCodeError, "verify code error");
  if (state.FindByPhone(phone)) return Reply::Result(false, kAlreadyExists, "account already exists");
  state.codes.erase(key);
  Account& a = NewAccount(state, 2, ctx);
  // The phone is kept in two forms: "86-13800" is stored whole for `FindByPhone` and the code
  // keys, and split into 86 and "13800" for the user record.
  a.phone = phone;
  a.idd = idd;
  a.phone_number = number;
  FillProfile(a, req);
  return LoginReply(state, a, 2, ctx);
}

}  // namespace

// Accounts without an e-mail are skipped, so an empty search text finds nobody. The match is
// exact, letter case included.
Account* AccountState::FindByEmail(const std::string& email) {
  for (auto& a : accounts)
    if (!a.email.empty() && a.email == email) return &a;
  return nullptr;
}

// Compares the full "<code>-<number>" text; the digits alone do not match.
Account* AccountState::FindByPhone(const std::string& phone) {
  for (auto& a : accounts)
    if (!a.phone.empty() && a.phone == phone) return &a;
  return nullptr;
}

Account* AccountState::FindByOpenId(const std::string& open_id) {
  for (auto& a : accounts)
    if (a.game_open_id == open_id) return &a;
  return nullptr;
}

// Both parts must agree within one binding, since two outside services may use the same id for
// different people.
Account* AccountState::FindBySocial(const std::string& social_type, const std::string& open_id) {
  for (auto& a : accounts)
    for (const auto& s : a.socials)
      if (s.social_type == social_type && s.open_id == open_id) return &a;
  return nullptr;
}

Account* AccountState::FindBySession(const std::string& open_id, const std::string& access_token) {
  auto it = sessions.find(access_token);
  // An unknown token and a token of another account both give null, so callers cannot tell the
  // cases apart.
  if (access_token.empty() || it == sessions.end() || !SameSecret(it->second, open_id)) return nullptr;
  return FindByOpenId(open_id);
}

void AccountState::Remove(const std::string& open_id) {
  Account* a = FindByOpenId(open_id);
  if (!a) return;
  // `erase` returns the next iterator, which keeps the walk valid while entries disappear.
  for (auto it = sessions.begin(); it != sessions.end();) it = it->second == open_id ? sessions.erase(it) : std::next(it);
  // The code keys come from the account's own fields, so this cleanup has to happen before the
  // account is erased below and `a` stops being valid.
  if (!a->email.empty()) {
    codes.erase(CodeKey("email", a->email));
    recovery_codes.erase(CodeKey("email", a->email));
  }
  if (!a->phone.empty()) {
    codes.erase(CodeKey("mobile", a->phone));
    recovery_codes.erase(CodeKey("mobile", a->phone));
  }
  if (!a->notify_id.empty()) topics.erase(a->notify_id);
  for (auto it = accounts.begin(); it != accounts.end(); ++it)
    if (it->game_open_id == open_id) {
      // Erasing invalidates the loop's iterator, so the loop must stop at once.
      accounts.erase(it);
      break;
    }
}

std::string LoginProof(const std::string& random_time, const std::string& password_digest) {
  // For "1700000123" the tail is "0123"; a text of four characters or fewer is used whole. The
  // digest is hashed as stored, so the client must use the same letter case it registered with.
  const std::string tail = random_time.size() > 4 ? random_time.substr(random_time.size() - 4) : random_time;
  return Md5Hex(tail + password_digest);
}

// Code requests and checks are GET routes, while handlers that open or close sessions are POST.
// The handlers are local to this source, so a new one becomes reachable by being added here.
void RegisterAccountRoutes(RouteTable& table) {
  table.Add("GET", UmsPath("email/api/sendVerifyMail"), SendVerifyMail);
  table.Add("GET", UmsPath("mobile/api/sendMsg"), SendMsg);
  table.Add("GET", UmsPath("api/verifyMailCode"), VerifyMailCode);
  table.Add("GET", UmsPath("api/verifyMobileCode"), VerifyMobileCode);
  table.Add("GET", UmsPath("api/checkAccountUnique"), CheckAccountUnique);
  table.Add("POST", UmsPath("api/login"), Login);
  table.Add("POST", UmsPath("api/loginAuth"), LoginAuth);
  table.Add("POST", UmsPath("api/registerByEmail"), RegisterByEmail);
  table.Add("POST", UmsPath("api/registerByMobile"), RegisterByMobile);
  table.Add("POST", UmsPath("api/logout"), Logout);
}

}  // namespace account_service
