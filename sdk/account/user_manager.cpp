/*
 * Keeps the state that the account client's operations share and routes what outside services
 * report back into it. An operation asks CheckRunable, which refuses until OnInited has run, then
 * goes through SwitchBusy and gets its answer by way of Send. OnInited also gives the login
 * modules a handler ending in OnInternalLoginResult, which goes on to Login or Bind by the process
 * kept in opreate_info_. Callbacks that outlive a call hold the client weakly, so a late answer is
 * dropped once the client is gone.
 */
#include "sdk/account/user_manager.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/bool_text.h"
#include "base/number_text.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "sdk/core/local_cache.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/web_server.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
namespace {

// Whole seconds of the monotonic clock (floor), kept inside the 64-bit range.
int64_t MonotonicWholeSeconds() {
  const double s = std::floor(engine::Clock::MonotonicSeconds());
  // The cast below is defined only for values that fit; 9.0e18 lies under the 64-bit limit of
  // about 9.22e18, so the clamp leaves room on both sides.
  if (!(s > -9.0e18)) return -9'000'000'000'000'000'000;  // also catches NaN
  if (s > 9.0e18) return 9'000'000'000'000'000'000;
  return static_cast<int64_t>(s);
}

// A difference can only overflow upwards when b is negative and downwards when b is positive, so
// the sign of b picks the limit: 9e18 minus -9e18 gives the maximum.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

const char* ReasonName(BusyReason r) {
  const char* name = EnumName(r);
  return name ? name : "Unknown";
}

// A failure code sent as decimal text (surrounding spaces and a sign allowed); -1 when the text
// is no 32-bit integer, so it never reads as a network failure (0).
int32_t ParseErrorCode(const std::string& text) { return base::text::ParseInt32(text).value_or(-1); }

}  // namespace

UserManager::UserManager() = default;

bool UserManager::Link() {
  static const bool linked = [] {
    auto& links = ZarnSDK::Links();
    links.CreateUser = [] { return std::make_shared<UserManager>(); };
    links.SwitchBusy = [](UserManager& user, bool busy, BusyReason reason) { user.SwitchBusy(busy, reason); };
    links.OnUserInited = [](UserManager& user) { user.OnInited(); };
    links.OnInternalLoginResult = [](UserManager& user, AccountType type, bool succ, const std::string& uid, const std::string& token,
                                     const std::string& email, const std::shared_ptr<StringMap>& params) {
      user.OnInternalLoginResult(type, succ, uid, token, email, params);
    };
    links.SubscribeRuntime = [](RuntimeInfo& runtime) {
      if (auto user = ZarnSDK::User()) runtime.SubscribeAccount(user->OnLoginResult, user->OnLogoutResult, user->OnDeleteResult);
    };
    return true;
  }();
  return linked;
}

// ---- run guard and busy state ----

bool UserManager::CheckRunable(const std::string& p_api_name, bool p_check_busy) {
  if (!inited_) {
    engine::Log::Error(fmt::format("{0} has not been initialized when {1}.", TAG, p_api_name));
    return false;
  }
  if (p_check_busy && is_busying_) {
    // Both sides are whole seconds rounded down: a state begun at 100.9 is recorded as 100 and can
    // be overridden from 130.0 on, 29.1 seconds after its start.
    const int64_t elapsed = SaturatingSub(MonotonicWholeSeconds(), busy_record_);
    if (elapsed < BUSY_OVERRIDE_SECONDS) {
      engine::Log::Error(fmt::format("{0} is busying when {1}.", TAG, p_api_name));
      return false;
    }
    // Passing here leaves is_busying_ and busy_record_ as they are, so until the state goes off,
    // later busy checks pass with this warning too.
    engine::Log::Warning(fmt::format("{0} is busying when {1}, But more than 30 seconds from last record.", TAG, p_api_name));
  }
  if (!ZarnSDK::HasNetwork()) {
    PopInfo(PopupType::NoNetwork);
    return false;
  }
  return true;
}

void UserManager::SwitchBusy(bool p_busy, BusyReason p_reason) {
  const bool old = is_busying_;
  is_busying_ = p_busy;
  // The record is made before subscribers run, so an operation started from a handler sees it.
  const bool changed = old != p_busy;
  // Taken before the handlers run, so their own time is not counted in the cost.
  const double now = engine::Clock::MonotonicSeconds();
  bool has_start = false;
  double start = 0;
  if (changed && p_busy) {
    busy_record_ = MonotonicWholeSeconds();
    busy_times_[p_reason] = now;
  } else if (changed) {
    // The entry is erased before Invoke, since a handler may start the same reason again and its
    // fresh start must survive.
    if (auto it = busy_times_.find(p_reason); it != busy_times_.end()) {
      has_start = true;
      start = it->second;
      busy_times_.erase(it);
    }
  }
  // Handlers may switch the busy state again from inside this call, so the lines below use the
  // locals and not the members.
  OnBusySwitch.Invoke(p_busy, p_reason);
  if (!changed) return;
  engine::Log::Info(fmt::format("{0}.SwitchBusy:{1}, {2}", TAG, ReasonName(p_reason), base::BoolText(p_busy)));
  // A reason that did not start this busy state has no start: no time-cost line.
  if (!p_busy && has_start) engine::Log::Info(fmt::format("{0} time cost for {1}: {2:.2f}s", TAG, ReasonName(p_reason), now - start));
}

// ---- modules ----

void UserManager::OnInited() {
  inited_ = true;
  catch_ = std::make_shared<LocalCache>();
  auto modules = ZarnSDK::GetInterfaceInstance<ILoginInterface>();
  if (!modules) return;
  // The client keeps modules and the modules keep these handlers; a strong capture would tie them
  // in a cycle that is never freed.
  std::weak_ptr<UserManager> weak = weak_from_this();
  for (const auto& module : *modules) {
    if (!module) continue;
    // With two modules of one type the later overwrites the earlier; other types are not stored
    // but still get the handler below.
    switch (module->GetAccountType()) {
      case AccountType::Facebook: facebook_ = module; break;
      case AccountType::PlayGame: playgame_ = module; break;
      case AccountType::GameCenter: gamecenter_ = module; break;
      default: break;
    }
    module->RegisteOnLoginResult(OnLoginResultHandler(
        [weak](AccountType type, bool succ, const std::string& uid, const std::string& token, const std::string& email,
               const std::shared_ptr<StringMap>& params) {
          if (auto self = weak.lock()) self->OnInternalLoginResult(type, succ, uid, token, email, params);
        }));
  }
}

void UserManager::OnInternalLoginResult(AccountType p_type, bool succ, const std::string& p_uid, const std::string& p_token,
                                        const std::string& p_social_email, const std::shared_ptr<StringMap>& p_params) {
  // Busy goes off first, because a result handler that starts another operation would otherwise be
  // refused by CheckRunable.
  SwitchBusy(false, BusyReason::ThirdLogin);
  const ProcessType process = opreate_info_.process;
  if (!succ) {
    // On failure the two text arguments change meaning: uid "17" and token "cancelled" become
    // error 17 with the message "cancelled".
    auto result = std::make_shared<ResultInfo>(false, ParseErrorCode(p_uid), p_token);
    if (process == ProcessType::Login) {
      OnLoginResult.Invoke(result);
    } else if (process == ProcessType::Bind) {
      OnBindResult.Invoke(result);
    } else {
      engine::Log::Error(fmt::format("{0}.OnInternalLoginResult failed no handler.", TAG));
    }
    return;
  }
  if (process == ProcessType::Login) {
    auto extra = std::make_shared<StringMap>();
    // The separate email goes in first, so that TryAdd does not replace it with an "email" entry
    // from the module.
    if (!p_social_email.empty()) extra->Set("email", p_social_email);
    if (p_params)
      for (const auto& [key, value] : *p_params) extra->TryAdd(key, value);
    Login(p_type, p_uid, p_token, extra);
  } else if (process == ProcessType::Bind) {
    Bind(p_type, p_uid, p_token, p_social_email);
  } else {
    engine::Log::Error(fmt::format("{0}.OnInternalLoginResult success no handler.", TAG));
  }
}

// ---- cached login ----

std::shared_ptr<LoginInfo> UserManager::GetLoginInfo() { return catch_ ? catch_->GetLoginInfo() : nullptr; }

void UserManager::ClearLoginInfo() {
  if (catch_) catch_->ClearLoginInfo();
}

std::shared_ptr<LoginInfo> UserManager::ValidLogin() {
  auto login = GetLoginInfo();
  return login && login->IsValid() ? login : nullptr;
}

// ---- requests ----

void UserManager::Send(WebAPI p_api, HttpVerb p_verb, std::shared_ptr<StringMap> p_params, AnswerFn p_handler) {
  WebServer::OnFinishHandler handler;
  if (p_handler) {
    std::weak_ptr<UserManager> weak = weak_from_this();
    // The locked pointer keeps the client alive while fn runs, even if a subscriber drops the last
    // other owner. A null answer becomes an I/O error result, so handlers need no null case of
    // their own.
    handler = [weak, fn = std::move(p_handler)](const std::shared_ptr<ResultInfo>& info) {
      auto self = weak.lock();
      if (!self) return;
      fn(*self, info ? info : ResultInfo::IoError());
    };
  }
  WebServer::Call(p_api, p_verb, std::move(p_params), std::move(handler));
}

std::string UserManager::Language() { return ZarnSDK::Runtime()->language; }
std::string UserManager::Country() { return ZarnSDK::Runtime()->region_code; }
std::string UserManager::DeviceId() { return ZarnSDK::Runtime()->device_id; }

}  // namespace com::zarn::sdk
