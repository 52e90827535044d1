/*
 * Plays a sign-in service from scripts: each operation records its call, takes its next script,
 * throws if told to, and only then touches the state, so a scripted throw leaves the state as it
 * was. Authenticate decides its outcome at the call but applies it in a posted job, and the
 * getters depend on the flag that job sets.
 */
#include "platform/services/games_signin.h"

#include <fmt/format.h>

namespace services {

GamesSignIn& GamesSignIn::Get() {
  static GamesSignIn instance;
  return instance;
}

// The assignment also overwrites the generation, so the next number is read first: a callback
// posted under 4 finds 5 and drops out. The object stays in place, so references from Get remain
// valid.
void GamesSignIn::Reset() {
  auto& g = Get();
  const uint64_t next = g.generation_ + 1;
  g = GamesSignIn();
  g.generation_ = next;
}

void GamesSignIn::InitializeInstance(const GamesClientConfiguration& config) {
  calls_.push_back(fmt::format("InitializeInstance(idToken={}, email={})", config.requestIdToken, config.requestEmail));
  scripts_.Next(Op::InitializeInstance).ThrowIfScripted();
  config_ = config;
}

void GamesSignIn::SetDebugLogEnabled(bool enabled) {
  calls_.push_back(fmt::format("SetDebugLogEnabled({})", enabled));
  scripts_.Next(Op::SetDebugLogEnabled).ThrowIfScripted();
  debug_log_ = enabled;
}

void GamesSignIn::Activate() {
  calls_.push_back("Activate()");
  scripts_.Next(Op::Activate).ThrowIfScripted();
  activated_ = true;
}

bool GamesSignIn::IsAuthenticated() {
  calls_.push_back("IsAuthenticated()");
  scripts_.Next(Op::IsAuthenticated).ThrowIfScripted();
  return authenticated_;
}

void GamesSignIn::Authenticate(AuthCallback callback) {
  calls_.push_back("Authenticate()");
  ServiceScript s = scripts_.Next(Op::Authenticate);
  s.ThrowIfScripted();
  const uint64_t gen = generation_;
  const bool ok = s.kind == ServiceScript::Kind::Answer;
  // The outcome and message are captured now, so a script set later cannot alter this request.
  PostAfter(s.delay_frames, [gen, ok, message = s.text, cb = std::move(callback)] {
    auto& g = Get();
    if (g.generation_ != gen) return;
    // Set before the callback, which may therefore already read the user's values.
    g.authenticated_ = ok;
    if (cb) cb(ok, message);
  });
}

// The script is used up, and may throw, even while nobody is signed in; its text counts only after
// sign-in. A Failure script does not replace the value.
std::string GamesSignIn::Value(Op op, const char* name, const std::string& value) {
  calls_.push_back(fmt::format("{}()", name));
  ServiceScript s = scripts_.Next(op);
  s.ThrowIfScripted();
  if (!authenticated_) return "";
  return s.kind == ServiceScript::Kind::Answer && s.text ? *s.text : value;
}

std::string GamesSignIn::GetUserId() { return Value(Op::GetUserId, "GetUserId", user_.id); }
std::string GamesSignIn::GetIdToken() { return Value(Op::GetIdToken, "GetIdToken", user_.id_token); }
std::string GamesSignIn::GetUserEmail() { return Value(Op::GetUserEmail, "GetUserEmail", user_.email); }

}  // namespace services
