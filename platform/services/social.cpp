/*
 * Plays a social SDK from scripts: calls are recorded at once, while results for initialisation,
 * login and graph requests go through Deliver, which posts them to a later frame. The outcome is
 * fixed when the call is made, but the initialized and logged-in flags change only on delivery,
 * just before the callback runs. A generation number ties each pending delivery to the state it
 * was started under.
 */
#include "platform/services/social.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

namespace services {

std::string SocialGraphResult::Text(const std::string& key) const {
  if (!ResultDictionary) throw std::runtime_error("no result dictionary");
  // at() and get() throw for a missing entry or one that is no text.
  return ResultDictionary->at(key).get<std::string>();
}

Social& Social::Get() {
  static Social instance;
  return instance;
}

// The number is saved before the assignment wipes it and then moves on by one: a delivery started
// under 2 finds 3 and does nothing.
void Social::Reset() {
  auto& s = Get();
  const uint64_t next = s.generation_ + 1;
  s = Social();
  s.generation_ = next;
}

// The generation is captured at the call and compared only when the frame arrives, so every
// delivery posted before a reset is dropped without running its callback.
template <class F>
void Social::Deliver(int delay_frames, F fn) {
  const uint64_t gen = generation_;
  PostAfter(delay_frames, [gen, fn = std::move(fn)]() mutable {
    if (Get().generation_ == gen) fn();
  });
}

void Social::Init(std::function<void()> onInitComplete) {
  ServiceScript s = scripts_.Next(Op::Init);
  calls_.push_back("Init()");
  s.ThrowIfScripted();
  const bool ok = s.kind == ServiceScript::Kind::Answer;
  Deliver(s.delay_frames, [ok, cb = std::move(onInitComplete)] {
    // A Failure script still runs the callback but leaves the flag unset, so a caller must ask
    // IsInitialized to tell the two apart.
    if (ok) Get().initialized_ = true;
    if (cb) cb();
  });
}

void Social::ActivateApp() { calls_.push_back(initialized_ ? "ActivateApp()" : "ActivateApp() ignored"); }

namespace {

// The parameters as recorded: a text that is not UTF-8 shows U+FFFD instead of failing the call.
std::string ParameterText(const nlohmann::ordered_json& parameters) {
  return parameters.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void Social::LogAppEvent(const std::string& name, std::optional<float> valueToSum, const nlohmann::ordered_json& parameters) {
  calls_.push_back(fmt::format("LogAppEvent({}, {}, {})", name, valueToSum ? fmt::format("{}", *valueToSum) : "null", ParameterText(parameters)));
}

void Social::LogPurchase(float amount, const std::string& currency, const nlohmann::ordered_json& parameters) {
  calls_.push_back(fmt::format("LogPurchase({}, {}, {})", amount, currency, ParameterText(parameters)));
}

void Social::LogOut() {
  calls_.push_back("LogOut()");
  logged_in_ = false;
}

void Social::LogInWithReadPermissions(const std::vector<std::string>& permissions, std::function<void(const SocialLoginResult*)> callback) {
  calls_.push_back(fmt::format("LogInWithReadPermissions({})", fmt::join(permissions, ", ")));
  // Copied, not used up: the same login script serves each login until it is replaced, and
  // replacing it does not affect a login already pending.
  const LoginScript s = login_script_;
  if (s.outcome == LoginScript::Outcome::Throw) throw std::runtime_error(s.error.value_or(""));
  Deliver(s.delay_frames, [s, cb = std::move(callback)] {
    auto& self = Get();
    // No result object at all: the callback gets null and the login state stays as it was.
    if (s.outcome == LoginScript::Outcome::NoResult) {
      if (cb) cb(nullptr);
      return;
    }
    SocialLoginResult r;
    if (s.outcome == LoginScript::Outcome::SignedIn) {
      self.logged_in_ = true;
      // Doubled braces are how fmt writes a literal brace; the single pair takes the user id.
      r.RawResult = fmt::format(R"({{"user_id":"{}","granted_permissions":"public_profile,email"}})", self.user_.user_id);
    } else {
      // A cancelled or failed login also ends an earlier one.
      self.logged_in_ = false;
      r.Cancelled = s.outcome == LoginScript::Outcome::Cancelled;
      r.Error = s.error;
      r.RawResult = r.Cancelled ? R"({"cancelled":true})" : R"({"error":true})";
    }
    // The result is a local, so the pointer is valid only until the callback returns; a caller
    // must copy what it keeps.
    if (cb) cb(&r);
  });
}

void Social::GraphRequest(const std::string& path, const std::string& method, std::function<void(const SocialGraphResult&)> callback) {
  ServiceScript s = scripts_.Next(Op::GraphRequest);
  calls_.push_back(fmt::format("GraphRequest({}, {})", method, path));
  s.ThrowIfScripted();
  SocialGraphResult r;
  if (s.kind == ServiceScript::Kind::Answer) {
    // Parsed inside the call, so malformed scripted text throws to the caller instead of reaching
    // the callback. Without a text, the user's values at this moment are used, whatever changes
    // before the delivery.
    r.ResultDictionary = s.text ? nlohmann::json::parse(*s.text) : nlohmann::json{{"email", user_.email}, {"short_name", user_.short_name}};
    r.RawResult = r.ResultDictionary->dump();
  } else {
    r.Error = s.text;
    r.RawResult = "";
  }
  Deliver(s.delay_frames, [r = std::move(r), cb = std::move(callback)] {
    if (cb) cb(r);
  });
}

// Can be empty even when signed in, since the user's profile is itself optional.
std::optional<SocialProfile> Social::CurrentProfile() const { return logged_in_ ? user_.profile : std::nullopt; }

std::optional<SocialAccessToken> Social::CurrentAccessToken() const {
  if (!logged_in_) return std::nullopt;
  return SocialAccessToken{user_.user_id, user_.token};
}

}  // namespace services
