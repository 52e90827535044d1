/*
 * Runs a games-service sign-in and turns each way it can end into an Outcome for the registered
 * handler. Login sets up the platform, then takes the result at once if a user is already
 * authenticated, or else waits for the callback into OnAuthenticated. Both build the outcome under
 * a guard and call Report only after it. A failed outcome reuses the success fields: uid carries
 * the code and token the message.
 */
#include "sdk/bridges/play_game_helper.h"

#include <fmt/format.h>

#include "base/bool_text.h"
#include "base/type_name.h"
#include "base/utf16.h"
#include "engine/log.h"
#include "platform/services/games_signin.h"
#include "sdk/core/define.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using services::GamesClientConfigurationBuilder;
using services::GamesSignIn;

PlayGameHelper::PlayGameHelper(const engine::Ref<ZarnSDK>& /*p_sdk*/) {}

void PlayGameHelper::RegisteOnLoginResult(OnLoginResultHandler p_handler) {
  if (login_handler_) {
    engine::Log::Error(fmt::format("{0} RegisteOnLoginReulst is already exists.", TAG));
    return;
  }
  login_handler_ = std::move(p_handler);
}

void PlayGameHelper::Login() {
  // Stays empty once Authenticate has been started without throwing; the callback then makes the
  // report, and Login must not add one.
  std::optional<Outcome> outcome;
  // One guard over the whole sign-in; the report goes out after it, so a throwing handler
  // cannot turn one result into two.
  try {
    auto& games = GamesSignIn::Get();
    games.InitializeInstance(GamesClientConfigurationBuilder().RequestIdToken().RequestEmail().Build());
    games.SetDebugLogEnabled(ZarnSDK::IsVerboseLog());
    games.Activate();
    if (games.IsAuthenticated()) {
      outcome = ResultStep(true, "");
    } else {
      // The callback holds the module weakly, so an answer that comes after its destruction is
      // dropped.
      std::weak_ptr<PlayGameHelper*> weak = life_;
      games.Authenticate([weak](bool success, const std::optional<std::string>& message) {
        if (auto p = weak.lock()) (**p).OnAuthenticated(success, message);
      });
    }
  } catch (const std::exception& ex) {
    outcome = Failure(ex);
  } catch (...) {
    outcome = Failure("unknown exception", "unknown exception");
  }
  if (outcome) Report(*outcome);
}

void PlayGameHelper::OnAuthenticated(bool p_success, const std::optional<std::string>& p_message) {
  Outcome outcome;
  try {
    outcome = ResultStep(p_success, p_message.value_or(""));
  } catch (const std::exception& ex) {
    outcome = Failure(ex);
  } catch (...) {
    outcome = Failure("unknown exception", "unknown exception");
  }
  Report(outcome);
}

// Throws if one of the getters does; both callers turn that into a failure, so no half-filled
// success gets out.
PlayGameHelper::Outcome PlayGameHelper::ResultStep(bool p_success, const std::string& p_message) {
  engine::Log::Info(fmt::format("{0}.PlayGame.Login done: success = {1}, message = {2}", Define::TAG_SDK, base::BoolText(p_success), p_message));
  if (!p_success) return {false, "0", p_message, ""};
  auto& games = GamesSignIn::Get();
  Outcome out{true, games.GetUserId(), games.GetIdToken(), games.GetUserEmail()};
  if (ZarnSDK::IsVerboseLog())
    engine::Log::Info(fmt::format("{0}.UserInfo: email = {1}, uid = {2}, token = {3}", TAG, out.email, out.uid, base::Utf16Length(out.token)));
  return out;
}

PlayGameHelper::Outcome PlayGameHelper::Failure(const std::exception& p_ex) {
  // typeid on the reference gives the thrown type, so the log reads "std::runtime_error: step
  // broke" while the handler gets only "step broke".
  return Failure(base::TypeName(typeid(p_ex)) + ": " + p_ex.what(), p_ex.what());
}

PlayGameHelper::Outcome PlayGameHelper::Failure(const std::string& p_full_text, const std::string& p_message) {
  engine::Log::Info(fmt::format("{0}.Login Error:{1}", TAG, p_full_text));
  return {false, "0", p_message, ""};
}

void PlayGameHelper::Report(const Outcome& p_outcome) {
  if (!login_handler_) return;
  if (p_outcome.succ)
    login_handler_(AccountType::PlayGame, true, p_outcome.uid, p_outcome.token, p_outcome.email, nullptr);
  else
    login_handler_(AccountType::PlayGame, false, p_outcome.uid, p_outcome.token, "", nullptr);
}

}  // namespace com::zarn::sdk
