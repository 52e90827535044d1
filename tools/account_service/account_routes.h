#pragma once
// The account endpoints of the local service: verification codes by mail and message, their
// checks, the usability check, login, token login, registration by e-mail or phone and logout.
// Accounts, sessions and pending codes live in memory (`AccountState`, reachable through
// `AccountService::Inspect`).
//
// Every code the service "sends" is kVerifyCode; tests and the host program type it in. A
// password is stored as the digest the client sends at registration; a login proves it with
// MD5(last four digits of "random_time" + digest), and "random_time" must be near the
// service's clock.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/account_service/account_service.h"

namespace account_service {

// The code every verification mail and message carries.
inline constexpr const char* kVerifyCode = "246810";
// How long a sent code stays usable, in seconds.
inline constexpr int64_t kCodeValidSeconds = 600;
// How far a login's "random_time" may be from the service's clock, in seconds.
inline constexpr int64_t kLoginTimeWindow = 300;

struct SocialBinding {
  std::string social_type;  // wire name: "google", "facebook", ...
  std::string open_id;
  std::string social_email;
};

struct Account {
  std::string game_open_id;
  int account_type = 1;  // the kind it was created with
  std::string email;
  int idd = 0;
  std::string phone_number;  // digits after the dialling code
  std::string phone;         // as the client sends it: "<code>-<number>"
  std::string password_digest;
  std::string user_name;
  std::string first_name;
  std::string last_name;
  std::string avatar_id;
  bool marketing = false;
  std::string create_time;
  std::string last_login;
  std::vector<SocialBinding> socials;
  // The device's push registration id ("notify_id" in login answers).
  std::string notify_id;
  // The security questions: the question id with a salted SHA-256 of its answer.
  struct Security {
    std::string quest_id;
    std::string salt;
    std::string answer_hash;
  };
  std::vector<Security> security;
};

struct PendingCode {
  std::string code;
  std::string action;  // "register", "login", "bind", "forgetPassword" or ""
  int64_t sent = 0;    // service seconds
};

struct AccountState {
  std::vector<Account> accounts;
  std::map<std::string, std::string> sessions;  // access token -> game open id
  std::map<std::string, PendingCode> codes;     // "email:<address>" or "mobile:<phone>"
  // One-time recovery codes from a security check, by account ("email:<address>").
  std::map<std::string, std::string> recovery_codes;
  // Stored avatar pictures (PNG bytes) by id.
  std::map<std::string, std::string> avatars;
  // Push topics by registration token.
  std::map<std::string, std::vector<std::string>> topics;
  int64_t next_id = 100001;

  Account* FindByEmail(const std::string& email);
  Account* FindByPhone(const std::string& phone);
  Account* FindByOpenId(const std::string& open_id);
  Account* FindBySocial(const std::string& social_type, const std::string& open_id);
  // The account of a live session; null when the pair names none.
  Account* FindBySession(const std::string& open_id, const std::string& access_token);
  // Removes the account with its sessions, codes, registration id and topics.
  void Remove(const std::string& open_id);
};

// "api/login"'s proof of the password: MD5 hex of the last four characters of the time text
// followed by the stored digest.
std::string LoginProof(const std::string& random_time, const std::string& password_digest);

}  // namespace account_service
