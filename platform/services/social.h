#pragma once
// Stand-in of the social SDK: initialisation, app activation, app events and purchases, sign-in
// with read permissions, log-out, graph requests and the signed-in user's profile and access
// token.
//
// Every action is recorded. Results run on the main thread through Engine::Post, never inside
// the call. Scripts per operation: Init (Answer: initialised; Failure: the callback runs but the
// SDK stays uninitialised), GraphRequest (Answer with a JSON object text: that dictionary;
// Answer without text: the user's e-mail and short name; Failure: no dictionary, the text as
// error), and the sign-in's own LoginScript (signed in, cancelled, failed, no result). Throw
// makes the call throw.
//
//   auto& s = Social::Get();
//   s.ScriptLogin(Social::LoginScript::Cancelled());
//   s.LogInWithReadPermissions({"public_profile", "email"}, [](const SocialLoginResult* r) { ... });
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/service_script.h"

namespace services {

struct SocialProfile {
  std::string FirstName, MiddleName, LastName, Name;
};

struct SocialAccessToken {
  std::string UserId, TokenString;
};

// The player the SDK signs in.
struct SocialUser {
  std::string user_id = "1000200030004000";
  std::string token = "EAAGsocialtoken0001";
  std::string email = "player@example.com";
  std::string short_name = "Player";
  std::optional<SocialProfile> profile = SocialProfile{"Player", "", "One", "Player One"};
};

struct SocialLoginResult {
  bool Cancelled = false;
  std::optional<std::string> Error;
  std::string RawResult;
};

struct SocialGraphResult {
  // Null when the answer carries no dictionary.
  std::optional<nlohmann::json> ResultDictionary;
  std::optional<std::string> Error;
  std::string RawResult;
  // The dictionary entry as text; throws when there is no dictionary, no such entry or the
  // entry is no text (the reads a caller must guard).
  std::string Text(const std::string& key) const;
};

class Social {
 public:
  enum class Op { Init, GraphRequest };

  struct LoginScript {
    enum class Outcome { SignedIn, Cancelled, Failed, NoResult, Throw };
    Outcome outcome = Outcome::SignedIn;
    std::optional<std::string> error;  // the error text (Cancelled, Failed) or the thrown message
    int delay_frames = 0;

    static LoginScript SignedIn(int delay = 0) { return {Outcome::SignedIn, std::nullopt, delay}; }
    static LoginScript Cancelled(std::optional<std::string> error = std::nullopt) { return {Outcome::Cancelled, std::move(error), 0}; }
    static LoginScript Failed(std::optional<std::string> error) { return {Outcome::Failed, std::move(error), 0}; }
    static LoginScript NoResult() { return {Outcome::NoResult, std::nullopt, 0}; }
    static LoginScript Throw(std::string message) { return {Outcome::Throw, std::move(message), 0}; }
  };

  static Social& Get();
  // Forgets calls, scripts and state; deliveries still pending are dropped.
  static void Reset();

  // ---- the SDK's operations ----
  bool IsInitialized() const { return initialized_; }
  void Init(std::function<void()> onInitComplete);
  void ActivateApp();
  void LogAppEvent(const std::string& name, std::optional<float> valueToSum, const nlohmann::ordered_json& parameters);
  void LogPurchase(float amount, const std::string& currency, const nlohmann::ordered_json& parameters);
  bool IsLoggedIn() const { return logged_in_; }
  void LogOut();
  // The callback gets null when the SDK has no result to give.
  void LogInWithReadPermissions(const std::vector<std::string>& permissions, std::function<void(const SocialLoginResult*)> callback);
  void GraphRequest(const std::string& path, const std::string& method, std::function<void(const SocialGraphResult&)> callback);
  // The signed-in user's profile and token; none while signed out.
  std::optional<SocialProfile> CurrentProfile() const;
  std::optional<SocialAccessToken> CurrentAccessToken() const;

  // ---- scripting and inspection ----
  void Script(Op op, ServiceScript s) { scripts_.Set(op, std::move(s)); }
  void ScriptLogin(LoginScript s) { login_script_ = std::move(s); }
  SocialUser& User() { return user_; }
  // A player who signed in before (the SDK kept the session).
  void SetSignedIn(bool signed_in) { logged_in_ = signed_in; }
  void SetInitialized(bool initialized) { initialized_ = initialized; }
  // Every action, as "Op(args)"; an activation before the initialisation ends in " ignored".
  const std::vector<std::string>& Calls() const { return calls_; }
  // Forgets the recorded calls; the state stays.
  void ClearRecords() { calls_.clear(); }

 private:
  Social() = default;
  template <class F>
  void Deliver(int delay_frames, F fn);

  ServiceScripts<Op> scripts_;
  LoginScript login_script_;
  SocialUser user_;
  bool initialized_ = false;
  bool logged_in_ = false;
  uint64_t generation_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace services
