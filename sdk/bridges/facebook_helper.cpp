/*
 * Connects the social SDK to the app's event tracing and to its account sign-in. Construction
 * publishes the object and starts the SDK's initialisation, whose callback activates the app; a
 * resume goes through the same ActivateApp. A sign-in runs in two asynchronous steps, the
 * permission login and then the profile query, and each way out of them ends in Report, which
 * hands the result to the registered handler. Callbacks given to the SDK hold the object only
 * weakly, so a result that arrives after its destruction is dropped.
 */
#include "sdk/bridges/facebook_helper.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/bool_text.h"
#include "base/utf16.h"
#include "engine/log.h"
#include "platform/services/social.h"
#include "sdk/core/zarn_config.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using services::Social;

namespace {

// Not owning. The constructor sets it and the destructor clears it only if it still points at the
// dying object.
FacebookHelper* g_instance = nullptr;

// Binds a member function to the object's life_ holder instead of to this. The holder goes away
// with the helper, so a late callback fails to lock and does nothing.
template <class... A>
auto Weakly(const std::shared_ptr<FacebookHelper*>& life, void (FacebookHelper::*method)(A...)) {
  std::weak_ptr<FacebookHelper*> weak = life;
  return [weak, method](A... args) {
    if (auto p = weak.lock()) ((**p).*method)(std::forward<A>(args)...);
  };
}

// A missing parameter list becomes JSON null, while an empty one becomes {}. The ordered type
// keeps the keys in the sequence the parameters are iterated in.
nlohmann::ordered_json ToJson(const TraceParamsPtr& p_params) {
  if (!p_params) return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, value] : *p_params) {
    std::visit(
        [&, &key = key](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // monostate stands for a parameter without a value and has no JSON conversion of its
          // own, so it is mapped to null at compile time.
          if constexpr (std::is_same_v<V, std::monostate>)
            out[key] = nullptr;
          else
            out[key] = v;
        },
        value.value());
  }
  return out;
}

// The text with every blank taken out.
std::string WithoutBlanks(const std::string& text) {
  // Only the space character counts as a blank; tabs stay. "Ann  Lee Jr" becomes "AnnLeeJr".
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

FacebookHelper* FacebookHelper::Instance() { return g_instance; }

FacebookHelper::FacebookHelper(const engine::Ref<ZarnSDK>& p_sdk) : zarnsdk_(p_sdk) {
  FacebookHelper* const previous = g_instance;
  // Set before the activation, so code that runs during it already finds this object through
  // Instance().
  g_instance = this;
  // No destructor runs for an object whose constructor throws, so the pointer has to be put back
  // here; otherwise it would dangle.
  try {
    ActivateApp();
  } catch (...) {
    g_instance = previous;  // this object never comes to exist
    throw;
  }
}

FacebookHelper::~FacebookHelper() {
  if (g_instance == this) g_instance = nullptr;
}

bool FacebookHelper::IsInited() const { return Social::Get().IsInitialized(); }

void FacebookHelper::ActivateApp() {
  auto& fb = Social::Get();
  if (fb.IsInitialized()) {
    fb.ActivateApp();
    return;
  }
  if (init_pending_) return;
  // Set before Init is called: if the callback ran inside the call, setting the flag afterwards
  // would leave it true for good and block later attempts.
  init_pending_ = true;
  try {
    fb.Init(Weakly(life_, &FacebookHelper::OnInitComplete));
  } catch (...) {
    // Cleared so that the next resume can try the initialisation again.
    init_pending_ = false;
    throw;
  }
}

void FacebookHelper::OnInitComplete() {
  init_pending_ = false;
  Social::Get().ActivateApp();
  // Raised only on this path. A helper made when the SDK is already initialised activates the app
  // directly and does not raise it.
  OnInited.Invoke();
}

void FacebookHelper::OnApplicationPause(bool p_pause) {
  if (!p_pause) ActivateApp();
}

void FacebookHelper::LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) {
  TraceBase::LogEvent(p_event_type, p_params);
  // GetValue supplies the mapped event name; the value sent along is 1.0f for every event.
  Social::Get().LogAppEvent(GetValue(p_event_type), 1.0f, ToJson(p_params));
}

void FacebookHelper::LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                                      const TraceParamsPtr& p_params) {
  if (ZarnSDK::IsVerboseLog())
    engine::Log::Info(fmt::format("{0}.FB.LogPurchase:{1}, {2}, {3}", TAG, p_event_type, p_amount, p_currency));
  Social::Get().LogPurchase(p_amount, p_currency, ToJson(p_params));
}

void FacebookHelper::RegisteOnLoginResult(OnLoginResultHandler p_handler) {
  if (login_handler_) {
    engine::Log::Error(fmt::format("{0}.Facebook RegisteOnLoginReulst is already exists.", TAG));
    return;
  }
  login_handler_ = std::move(p_handler);
}

bool FacebookHelper::ForceLogin() const {
  // With the SDK object gone, or without a config, the answer is false and an existing sign-in is
  // kept.
  auto cfg = zarnsdk_.alive() ? zarnsdk_->GetConfig() : ZarnSDK::Config();
  return cfg && cfg->ThirdForceLogin;
}

void FacebookHelper::Login() {
  auto& fb = Social::Get();
  // The player chooses the account again.
  if (fb.IsLoggedIn() && ForceLogin()) fb.LogOut();
  fb.LogInWithReadPermissions({"public_profile", "email"}, Weakly(life_, &FacebookHelper::OnLoginHandler));
}

void FacebookHelper::OnLoginHandler(const services::SocialLoginResult* p_result) {
  if (!p_result) {
    engine::Log::Info(fmt::format("{0}.Facebook login failed and result is null.", TAG));
    // Failed reports reuse the success fields: the code travels as the user id and the error text
    // as the token.
    Report(false, "0", "unknow error", "", nullptr);
    return;
  }
  auto& fb = Social::Get();
  // The SDK's login state decides, not the fields of p_result; those are read only for the failure
  // report.
  if (fb.IsLoggedIn()) {
    try {
      fb.GraphRequest(PROFILE_QUERY, "GET", Weakly(life_, &FacebookHelper::OnProfileHandler));
    } catch (const std::exception& ex) {
      // A query that cannot be sent counts as a failed one: the sign-in still succeeds.
      services::SocialGraphResult none;
      none.Error = ex.what();
      OnProfileHandler(none);
    }
    return;
  }
  const std::string error = p_result->Error.value_or("");
  engine::Log::Info(fmt::format("{0}.Facebook login failed: cancel = {1}, error = {2}, raw = {3}", TAG, base::BoolText(p_result->Cancelled),
                                error, p_result->RawResult));
  Report(false, p_result->Cancelled ? "1" : "2", error, "", nullptr);
}

void FacebookHelper::OnProfileHandler(const services::SocialGraphResult& p_result) {
  // Each field is read under its own guard, so one bad value does not cost the other:
  // {"email":12,"short_name":"al"} gives an empty e-mail and "al".
  std::string email, short_name;
  if (p_result.ResultDictionary) {
    try {
      email = p_result.Text("email");
    } catch (const std::exception& ex) {
      engine::Log::Info(fmt::format("{0}.FB.email error: {1}", TAG, ex.what()));
      email.clear();
    }
    try {
      short_name = p_result.Text("short_name");
    } catch (const std::exception& ex) {
      engine::Log::Info(fmt::format("{0}.FB.short_name error: {1}", TAG, ex.what()));
      short_name.clear();
    }
  }
  engine::Log::Info(fmt::format("{0}.Facebook result info: {1}, {2}", TAG, short_name, email));

  auto& fb = Social::Get();
  // Stays null when there is no current profile; the sign-in can still succeed then.
  std::shared_ptr<StringMap> params;
  if (auto profile = fb.CurrentProfile()) {
    params = std::make_shared<StringMap>();
    // The middle name is joined to the first: "Ann" and "Marie" give "Ann Marie".
    params->Set("first_name", profile->MiddleName.empty() ? profile->FirstName : profile->FirstName + " " + profile->MiddleName);
    params->Set("last_name", profile->LastName);
    params->Set("user_name", short_name.empty() ? WithoutBlanks(profile->Name) : short_name);
  }
  auto token = fb.CurrentAccessToken();
  // Without a token there is neither user id nor credential to report, so the sign-in counts as
  // failed even if the profile was read.
  if (!token) {
    engine::Log::Info(fmt::format("{0}.Facebook login failed: no access token", TAG));
    Report(false, "2", "no access token", "", nullptr);
    return;
  }
  // Only the token's length in UTF-16 units is logged, never its text.
  engine::Log::Info(fmt::format("{0}.Facebook login success: userid = {1}, email = {2}, token = {3}", TAG, token->UserId, email,
                                base::Utf16Length(token->TokenString)));
  Report(true, token->UserId, token->TokenString, email, params);
}

void FacebookHelper::Report(bool p_succ, const std::string& p_uid, const std::string& p_token, const std::string& p_email,
                            const std::shared_ptr<StringMap>& p_params) {
  // Without a registered handler the result is dropped.
  if (login_handler_) login_handler_(AccountType::Facebook, p_succ, p_uid, p_token, p_email, p_params);
}

}  // namespace com::zarn::sdk
