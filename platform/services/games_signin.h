#pragma once
// Stand-in of the games service's sign-in: a client configuration, the platform's
// initialisation, debug log and activation, the local user's authentication and the signed-in
// user's id, id token and e-mail.
//
// Every call is recorded. The authentication's callback runs on the main thread through
// Engine::Post, never inside the call. Scripts per operation: Throw makes any call throw;
// Authenticate's Answer signs the user in (its text, or none, as the message), its Failure
// refuses with its text as the message (none: a cancel without a message); the getters' Answer
// text replaces the value.
//
//   auto& g = GamesSignIn::Get();
//   g.Script(GamesSignIn::Op::Authenticate, ServiceScript::Failure("canceled"));
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/service_script.h"

namespace services {

struct GamesClientConfiguration {
  bool requestIdToken = false;
  bool requestEmail = false;
};

class GamesClientConfigurationBuilder {
 public:
  GamesClientConfigurationBuilder& RequestIdToken() {
    config_.requestIdToken = true;
    return *this;
  }
  GamesClientConfigurationBuilder& RequestEmail() {
    config_.requestEmail = true;
    return *this;
  }
  GamesClientConfiguration Build() const { return config_; }

 private:
  GamesClientConfiguration config_;
};

struct GamesUser {
  std::string id = "g07731554120339";
  std::string id_token = "eyJhbGciOiJSUzI1NiJ9.games.idtoken";
  std::string email = "gamer@example.com";
};

class GamesSignIn {
 public:
  enum class Op { InitializeInstance, SetDebugLogEnabled, Activate, IsAuthenticated, Authenticate, GetUserId, GetIdToken, GetUserEmail };
  using AuthCallback = std::function<void(bool success, const std::optional<std::string>& message)>;

  static GamesSignIn& Get();
  // Forgets calls, scripts and state; a callback still pending is dropped.
  static void Reset();

  // ---- the service's operations ----
  void InitializeInstance(const GamesClientConfiguration& config);
  void SetDebugLogEnabled(bool enabled);
  void Activate();
  bool IsAuthenticated();
  void Authenticate(AuthCallback callback);
  // The signed-in user's values ("" while nobody is signed in).
  std::string GetUserId();
  std::string GetIdToken();
  std::string GetUserEmail();

  // ---- scripting and inspection ----
  void Script(Op op, ServiceScript s) { scripts_.Set(op, std::move(s)); }
  GamesUser& User() { return user_; }
  void SetAuthenticated(bool authenticated) { authenticated_ = authenticated; }
  const std::optional<GamesClientConfiguration>& config() const { return config_; }
  bool debugLog() const { return debug_log_; }
  // Every call, as "Op(args)".
  const std::vector<std::string>& Calls() const { return calls_; }

 private:
  GamesSignIn() = default;
  std::string Value(Op op, const char* name, const std::string& value);

  ServiceScripts<Op> scripts_;
  GamesUser user_;
  std::optional<GamesClientConfiguration> config_;
  bool debug_log_ = false;
  bool activated_ = false;
  bool authenticated_ = false;
  uint64_t generation_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace services
