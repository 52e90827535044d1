// Logins (e-mail, phone code, Google, Facebook, games service), token relogin with its
// fallbacks, and logout.
#include <fmt/format.h>

#include <exception>

#include "engine/log.h"
#include "base/utf16.h"
#include "platform/android/android_java.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/local_cache.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
namespace {

// Fields of the login request that extra fields never take.
bool IsFixedLoginField(const std::string& key) { return key == "random_time" || key == "token"; }

}  // namespace

// ---- common login ----

bool UserManager::Login(AccountType p_type, const std::string& p_account, const std::string& p_token,
                        const std::shared_ptr<StringMap>& p_thrid_info) {
  // Tested first, so a refused call shows no format notice and leaves the stored operation
  // untouched. A sign-in that ends in a login must switch its own busy state off before it comes
  // here.
  if (!CheckRunable("Login", true)) return false;
  switch (p_type) {
    // The address is tested before the password and the first failure returns, so a call with both
    // wrong shows one notice, EmailFormatError.
    case AccountType::Email:
      if (!ClientHelper::IsEmail(p_account)) {
        PopInfo(PopupType::EmailFormatError);
        return false;
      }
      if (!ClientHelper::IsPassword(p_token)) {
        PopInfo(PopupType::PasswordFormatError);
        return false;
      }
      break;
    case AccountType::Phone:
      // The code is tested before the number, so "123" with the bad number "44-77" gives
      // VerifiyFormatError. Length counts UTF-16 units, not bytes.
      if (base::Utf16Length(p_token) < PHONE_CODE_MIN_LENGTH) {
        PopInfo(PopupType::VerifiyFormatError);
        return false;
      }
      if (!ClientHelper::IsPhoneNo(p_account)) {
        PopInfo(PopupType::PhoneFormatError);
        return false;
      }
      break;
    default: break;
  }

  // Read once, because the digest and the random_time field must carry the same second. With a
  // second reading the two could differ, and the digest would no longer belong to the time sent
  // beside it.
  const int64_t random_time = ZarnSDK::Time()->ServerSeconds();
  std::string token = p_token;
  if (p_type == AccountType::Email) {
    auto digest = Encrypter::Clark(p_token, random_time);
    if (!digest) {  // a password without a digest
      PopInfo(PopupType::PasswordFormatError);
      return false;
    }
    // For e-mail p_token is the plain password; from here on only its digest goes into the
    // request.
    token = std::move(*digest);
  } else if (p_type == AccountType::GameCenter) {
    // For this type p_token is not used: the token field carries the account id encrypted by
    // RsaStr.
    auto sealed = Encrypter::RsaStr(p_account);
    if (!sealed) {  // no usable service key (logged by RsaStr)
      PopInfo(PopupType::SystemError);
      return false;
    }
    token = std::move(*sealed);
  }

  // Switched on only after the last check that can return false, so no refusal leaves the client
  // busy. OnLoginAnswer switches it off.
  SwitchBusy(true, BusyReason::Login);
  auto cfg = ZarnSDK::Config();
  auto params = std::make_shared<StringMap>();
  params->Set("appid", cfg->AppId);
  params->Set("platform", "android");
  params->Set("account", p_account);
  params->Set("account_type", std::to_string(GetCode(p_type)));
  params->Set("language", Language());
  params->Set("country", Country());
  params->Set("device_id", DeviceId());
  // Extra entries come from the outside sign-in, such as its e-mail address. The two skipped keys
  // are set further down and would otherwise first take a place among the extras.
  if (p_thrid_info)
    for (const auto& [key, value] : *p_thrid_info)
      if (!IsFixedLoginField(key)) params->TryAdd(key, value);
  params->Set("random_time", std::to_string(random_time));
  params->Set("token", token);
  Send(WebAPI::Login, HttpVerb::POST, std::move(params), &UserManager::OnLoginAnswer);
  return true;
}

// The order matters to listeners: busy is off and a new login is cached before the event, so a
// handler can read the login or start the next operation from inside it. A failure leaves the
// cached login as it was.
void UserManager::OnLoginAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::Login);
  if (p_info->success)
    if (auto login = std::dynamic_pointer_cast<LoginInfo>(p_info); login && catch_) catch_->SetLoginInfo(login, true);
  OnLoginResult.Invoke(p_info);
}

bool UserManager::LoginEmail(const std::string& p_email, const std::string& p_password) {
  return Login(AccountType::Email, p_email, p_password, nullptr);
}

// First half of a phone login: it only asks for the code. The number and the process stay in
// opreate_info_, and FinishVerify later passes that number and the typed code to Login.
bool UserManager::LoginPhoneNo(const std::string& p_phone_number) {
  if (!CheckRunable("LoginPhoneNo", true)) return false;
  if (!ClientHelper::IsPhoneNo(p_phone_number)) {
    PopInfo(PopupType::PhoneFormatError);
    return false;
  }
  opreate_info_.phone = p_phone_number;
  opreate_info_.process = ProcessType::Login;
  return SendVerify(AccountType::Phone, p_phone_number);
}

// ---- outside-service sign-ins ----

bool UserManager::LoginOriginal() { return InternalLoginOriginal(ProcessType::Login); }

// Tests only inited_, so this sign-in can start while the client is busy or offline. When the Java
// call returns normally, busy stays on until the sign-in's result arrives.
bool UserManager::InternalLoginOriginal(ProcessType p_process) {
  if (!inited_) {
    engine::Log::Error(fmt::format("{0} has not been initialized when LoginOriginal.", TAG));
    return false;
  }
  opreate_info_.process = p_process;
  SwitchBusy(true, BusyReason::ThirdLogin);
  try {
    auto cfg = ZarnSDK::Config();
    engine::android::AndroidJavaClass google(Define::GOOGLE_LOGIN_CLASS_NAME);
    google.CallStatic("Login", cfg->ThirdForceLogin, cfg->GooleClientId);
  } catch (...) {
    // The caller gets the failure; the client is not left busy.
    SwitchBusy(false, BusyReason::ThirdLogin);
    throw;
  }
  return true;
}

// The process is stored before Login because the module's result handler receives no hint of what
// the sign-in was for. Busy stays on after a normal return and is switched off here only when the
// module throws.
void UserManager::StartModuleLogin(ILoginInterface& p_module, ProcessType p_process) {
  SwitchBusy(true, BusyReason::ThirdLogin);
  opreate_info_.process = p_process;
  try {
    p_module.Login();
  } catch (...) {
    SwitchBusy(false, BusyReason::ThirdLogin);
    throw;
  }
}

bool UserManager::LoginFacebook() {
  if (!CheckRunable("LoginFacebook", true)) return false;
  if (!facebook_) {
    PopInfo(PopupType::PluginsNull);
    return false;
  }
  auto module = facebook_;  // kept alive while it runs
  StartModuleLogin(*module, ProcessType::Login);
  return true;
}

bool UserManager::LoginOriginalGame() {
  if (!CheckRunable("LoginOriginalGame", true)) return false;
  return InternalLoginOriginalGame(ProcessType::Login);
}

// Leaves the run check to its caller, so a new caller has to make its own before it gets here.
bool UserManager::InternalLoginOriginalGame(ProcessType p_process) {
  if (!playgame_) {
    PopInfo(PopupType::PluginsNull);
    return false;
  }
  auto module = playgame_;
  StartModuleLogin(*module, p_process);
  return true;
}

// ---- token relogin ----

bool UserManager::LoginAuth() {
  // Sends only the open id and the token, not the account type, which is why OnLoginAuthAnswer
  // takes the type from the cache.
  if (!CheckRunable("LoginAuth", true)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  SwitchBusy(true, BusyReason::Login);
  auto params = std::make_shared<StringMap>();
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("platform", "android");
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  Send(WebAPI::LoginAuth, HttpVerb::POST, std::move(params), &UserManager::OnLoginAuthAnswer);
  return true;
}

void UserManager::OnLoginAuthAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::Login);
  auto cached = GetLoginInfo();
  if (p_info->success) {
    // With a cached Facebook login (5) and an answer that says 1, the stored type stays 5.
    // Otherwise a later expired token would restart the wrong kind of sign-in.
    if (auto login = std::dynamic_pointer_cast<LoginInfo>(p_info)) {
      // A login that went meanwhile (a logout in flight) leaves the answer's own type.
      if (cached) login->account_type = cached->account_type;
      if (catch_) catch_->SetLoginInfo(login, true);
    }
    OnLoginResult.Invoke(p_info);
    return;
  }
  // Only an expired token costs the cached login; after a failure such as HTTP 500 it stays, and
  // the relogin can be tried again.
  if (p_info->error == ErrorType::TOKEN_EXPRIED && cached) {
    const int32_t type = cached->account_type;
    ClearLoginInfo();
    if (RelaunchSignIn(type)) return;  // the relaunched sign-in ends with its own result
  }
  OnLoginResult.Invoke(p_info);
}

// Returns true only when a sign-in has started. E-mail, phone and guest logins have none to start,
// so false lets the caller report the expired token. Busy must already be off, since LoginFacebook
// and LoginOriginalGame make the run check again.
bool UserManager::RelaunchSignIn(int32_t p_account_type) {
  try {
    switch (static_cast<AccountType>(p_account_type)) {
      case AccountType::Facebook: return LoginFacebook();
      case AccountType::Apple:
      case AccountType::Google: return InternalLoginOriginal(ProcessType::Login);
      case AccountType::PlayGame:
      case AccountType::GameCenter: return LoginOriginalGame();
      default: return false;
    }
  } catch (const std::exception& e) {
    // The sign-in could not start: the relogin ends with its own failure.
    engine::Log::Warning(fmt::format("{0}.LoginAuth relaunch failed:{1}", TAG, e.what()));
  } catch (...) {
    engine::Log::Warning(fmt::format("{0}.LoginAuth relaunch failed:unknown error", TAG));
  }
  return false;
}

bool UserManager::LoginAuthWithOriginal() {
  if (!CheckRunable("LoginAuthWithOriginal", true)) return false;
  // Any valid cached login goes to the token relogin. Should its token turn out expired, the
  // sign-in that follows is the one for the cached type, not the one this method names.
  if (ValidLogin()) return LoginAuth();
  return InternalLoginOriginal(ProcessType::Login);
}

bool UserManager::LoginAuthWithOriginalGame() {
  if (!CheckRunable("LoginAuthWithOriginal", true)) return false;
  if (ValidLogin()) return LoginAuth();
  return LoginOriginalGame();
}

bool UserManager::LoginAuthWithFacebook() {
  if (!CheckRunable("LoginAuthWithFacebook", true)) return false;
  if (ValidLogin()) return LoginAuth();
  return LoginFacebook();
}

// ---- logout ----

bool UserManager::Logout() {
  if (!inited_) {
    engine::Log::Error(fmt::format("{0} has not been initialized when Logout.", TAG));
    return false;
  }
  // The pointer keeps the login alive after the cache is cleared, since the request still needs
  // its id and token. With nothing cached there is no request and no event.
  auto login = GetLoginInfo();
  if (!login) return false;
  ClearLoginInfo();
  opreate_info_.password.clear();
  auto params = std::make_shared<StringMap>();
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  // No handler is passed: logout counts as done locally, and the event below is raised whatever
  // the service answers.
  Send(WebAPI::Logout, HttpVerb::POST, std::move(params), nullptr);
  OnLogoutResult.Invoke();
  return true;
}

}  // namespace com::zarn::sdk
