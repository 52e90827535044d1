// Registration by e-mail or phone: the code request, then the registration request once the
// user's code comes through FinishVerify.
#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/local_cache.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

// Only asks for a verification code. The password and profile wait in opreate_info_ until the code
// is entered; InternalRegistEmail then builds the registration request from them.
bool UserManager::RegistEmail(const std::string& p_email, const std::string& p_password, bool p_agree_marketing,
                              const std::string& p_username, const std::string& p_firstname, const std::string& p_lastname,
                              const std::string& p_avatar_id) {
  if (!CheckRunable("RegistEmail", true)) return false;
  if (!ClientHelper::IsEmail(p_email)) {
    PopInfo(PopupType::EmailFormatError);
    return false;
  }
  if (!ClientHelper::IsPassword(p_password)) {
    PopInfo(PopupType::PasswordFormatError);
    return false;
  }
  // Written after both format checks, so refused input leaves the earlier record untouched, and
  // before SendVerify, so the record is complete by the time a code can come back.
  opreate_info_.email = p_email;
  opreate_info_.password = p_password;
  KeepRegistProfile(p_agree_marketing, p_username, p_firstname, p_lastname, p_avatar_id);
  return SendVerify(AccountType::Email, p_email);
}

// Same two-step flow as RegistEmail but without a password: the code alone backs the registration,
// and OnRegistPhoneAnswer doesn't consult the NextOnRegistDone setting.
bool UserManager::RegistPhone(const std::string& p_phone_number, bool p_agree_marketing, const std::string& p_username,
                              const std::string& p_firstname, const std::string& p_lastname, const std::string& p_avatar_id) {
  if (!CheckRunable("RegistPhone", true)) return false;
  if (!ClientHelper::IsPhoneNo(p_phone_number)) {
    PopInfo(PopupType::PhoneFormatError);
    return false;
  }
  opreate_info_.phone = p_phone_number;
  KeepRegistProfile(p_agree_marketing, p_username, p_firstname, p_lastname, p_avatar_id);
  return SendVerify(AccountType::Phone, p_phone_number);
}

// Read from the configuration at each call, so OnRegistEmailAnswer acts on the value in force when
// the answer arrives.
NextOnRegisterFinish UserManager::GetNextActionOnRegistFinish() const { return ZarnSDK::Config()->NextOnRegistDone; }

void UserManager::InternalRegistEmail(const std::string& p_email, const std::string& p_code) {
  // The password went with an earlier successful registration, or has no digest.
  auto digest = Encrypter::Sert(opreate_info_.password);
  // This return comes before SwitchBusy(true), since with no request sent no answer would come to
  // switch the busy state off again.
  if (!digest) {
    PopInfo(PopupType::PasswordFormatError);
    return;
  }
  SwitchBusy(true, BusyReason::Register);
  auto params = std::make_shared<StringMap>();
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("email", p_email);
  params->Set("auth_code", p_code);
  params->Set("password", *digest);
  AddRegistProfile(*params);
  Send(WebAPI::RegistByEmail, HttpVerb::POST, std::move(params), &UserManager::OnRegistEmailAnswer);
}

// Setting process to Regist marks the shared record as a registration, replacing a Bind or
// FindBack left there by another flow.
void UserManager::KeepRegistProfile(bool p_agree_marketing, const std::string& p_username, const std::string& p_firstname,
                                    const std::string& p_lastname, const std::string& p_avatar_id) {
  opreate_info_.user_name = p_username;
  opreate_info_.first_name = p_firstname;
  opreate_info_.last_name = p_lastname;
  opreate_info_.avatar_id = p_avatar_id;
  opreate_info_.marketing = p_agree_marketing;
  opreate_info_.process = ProcessType::Regist;
}

// Fields common to both registration kinds; the caller adds appid, the account, the code and, for
// e-mail, the password digest. The flags travel as text: marketing true gives has_marketing "1",
// false gives "0", while has_consent is "1" in both cases.
void UserManager::AddRegistProfile(StringMap& p_params) const {
  p_params.Set("language", Language());
  p_params.Set("country", Country());
  p_params.Set("device_id", DeviceId());
  p_params.Set("has_consent", "1");
  p_params.Set("has_marketing", opreate_info_.marketing ? "1" : "0");
  p_params.Set("user_name", opreate_info_.user_name);
  p_params.Set("first_name", opreate_info_.first_name);
  p_params.Set("last_name", opreate_info_.last_name);
  p_params.Set("avatar_id", opreate_info_.avatar_id);
}

// Success ends the pending code and wipes the plain password. Failure keeps both, so a mistyped
// code can be entered again without repeating the form.
void UserManager::OnRegistEmailAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::Register);
  if (p_info->success) {
    ClearVerify();
    opreate_info_.password.clear();
  }
  // Null for a failure and for a success that carries no LoginInfo, so valid below covers result,
  // type and content in one test.
  auto login = p_info->success ? std::dynamic_pointer_cast<LoginInfo>(p_info) : nullptr;
  const bool valid = login && login->IsValid();
  switch (GetNextActionOnRegistFinish()) {
    case NextOnRegisterFinish::EnterGame:
      // Entering the game needs a usable login. A successful answer with an empty token, for
      // instance, is reported as a registration result instead, and nothing is cached.
      if (valid) {
        if (catch_) catch_->SetLoginInfo(login, true);
        OnLoginResult.Invoke(p_info);
      } else {
        OnRegistResult.Invoke(p_info);
      }
      break;
    case NextOnRegisterFinish::ShowCacheLogin:
      // The login is cached but announced as a registration, so OnLoginResult doesn't fire on this
      // path.
      if (valid && catch_) catch_->SetLoginInfo(login, true);
      OnRegistResult.Invoke(p_info);
      break;
    case NextOnRegisterFinish::ShowLogin:
    default:
      OnRegistResult.Invoke(p_info);
      break;
  }
}

// Needs no digest check, as no password is involved, so it goes busy at once; OnRegistPhoneAnswer
// switches that off.
void UserManager::InternalRegistPhone(const std::string& p_phone, const std::string& p_code) {
  SwitchBusy(true, BusyReason::Register);
  auto params = std::make_shared<StringMap>();
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("phone_number", p_phone);
  params->Set("auth_code", p_code);
  AddRegistProfile(*params);
  Send(WebAPI::RegistByPhone, HttpVerb::POST, std::move(params), &UserManager::OnRegistPhoneAnswer);
}

// Failure goes to OnRegistResult and keeps the pending code; success goes to OnLoginResult. The
// login is cached before the event, so a listener can already read it.
void UserManager::OnRegistPhoneAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::Register);
  if (!p_info->success) {
    OnRegistResult.Invoke(p_info);
    return;
  }
  ClearVerify();
  if (auto login = std::dynamic_pointer_cast<LoginInfo>(p_info); login && catch_) catch_->SetLoginInfo(login, true);
  OnLoginResult.Invoke(p_info);
}

}  // namespace com::zarn::sdk
