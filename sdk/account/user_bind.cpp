// The bind request: the end of an e-mail, phone or outside-service bind flow. It adds the bound
// account to the logged-in account and updates the cached login in place.
#include <optional>
#include <string_view>

#include "base/number_text.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/local_cache.h"
#include "sdk/core/phone_text.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
bool UserManager::Bind(AccountType p_type, const std::string& p_account, const std::string& p_token, const std::string& p_social_email) {
  if (!CheckRunable("Bind", true)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  SwitchBusy(true, BusyReason::Bind);
  opreate_info_.account_type = p_type;
  opreate_info_.account = p_account;
  opreate_info_.social_email = p_social_email;
  auto params = std::make_shared<StringMap>();
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  params->Set("account_type", std::to_string(GetCode(p_type)));
  params->Set("account", p_account);
  params->Set("check_token", p_token);
  params->Set("device_id", DeviceId());
  params->Set("social_email", p_social_email);
  Send(WebAPI::Bind, HttpVerb::POST, std::move(params), &UserManager::OnBindAnswer);
  return true;
}

void UserManager::OnBindAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::Bind);
  // A login that went meanwhile (a logout while the bind was in flight) is not brought back.
  auto login = GetLoginInfo();
  if (p_info->success && login && login->IsValid()) {
    const AccountType type = opreate_info_.account_type;
    if (type == AccountType::Phone) {
      if (auto user = login->GetUserInfo()) {
        if (auto parts = SplitPhoneText(opreate_info_.account)) {
          user->idd = parts->first;
          user->phone_number = parts->second;
        }
      }
    } else if (type == AccountType::Email) {
      if (auto user = login->GetUserInfo()) user->email = opreate_info_.account;
    } else {
      login->UpdateSocialInfo(type, opreate_info_.account, opreate_info_.social_email);
    }
    if (catch_) catch_->SetLoginInfo(login, false);
  }
  OnBindResult.Invoke(p_info);
}

}  // namespace com::zarn::sdk
