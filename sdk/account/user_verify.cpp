// Verification codes: the code request, its resend, the routing of the user's code and the
// recovery code check.
#include <fmt/format.h>

#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
namespace {

// The "action" field of a code request, by the flow in progress; null for none.
const char* VerifyAction(ProcessType p) {
  // None ends in the null return, and SendVerify then leaves out the "action" field instead of
  // sending an empty one.
  switch (p) {
    case ProcessType::Regist: return "register";
    case ProcessType::Login: return "login";
    case ProcessType::Bind: return "bind";
    case ProcessType::FindBack: return "forgetPassword";
    case ProcessType::None: break;
  }
  return nullptr;
}

}  // namespace

// True means the request is under way; its outcome comes later through OnSendVerifyResult. Types
// other than Phone and Email return false without a notice.
bool UserManager::SendVerify(AccountType p_type, const std::string& p_account) {
  if (!CheckRunable("SendVerify", true)) return false;
  auto params = std::make_shared<StringMap>();
  if (const char* action = VerifyAction(opreate_info_.process)) params->Set("action", action);
  WebAPI api;
  if (p_type == AccountType::Phone) {
    params->Set("phone_number", p_account);
    api = WebAPI::VerifyPhone;
  } else if (p_type == AccountType::Email) {
    params->Set("email", p_account);
    api = WebAPI::VerifyMail;
  } else {
    return false;
  }
  // Switched on only once the type is accepted. The false return above has no answer coming that
  // could switch it off again.
  SwitchBusy(true, BusyReason::Verify);
  // The type is captured by value because the handler runs after this call has returned.
  Send(api, HttpVerb::GET, std::move(params), [p_type](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.OnSendVerifyAnswer(p_type, info);
  });
  return true;
}

void UserManager::OnSendVerifyAnswer(AccountType p_type, const std::shared_ptr<ResultInfo>& p_info) {
  // Released before the event, so a listener is not held back by this request's busy state.
  SwitchBusy(false, BusyReason::Verify);
  // A failed request leaves the earlier pending code as it was.
  if (p_info->success) verify_info_.SetInfo(p_type, GetVerifyValidTotalSeconds(p_type));
  // Reports the account recorded in opreate_info_, not the one passed to SendVerify, so a caller
  // has to record it first for the two to agree.
  const std::string& account = p_type == AccountType::Email ? opreate_info_.email : opreate_info_.phone;
  OnSendVerifyResult.Invoke(p_info, p_type, account);
}

// Repeats the request for the recorded account. Going through SendVerify keeps the busy check and
// takes the action from the flow in progress.
bool UserManager::ResendVerify(AccountType p_type) {
  std::string account;
  if (p_type == AccountType::Email) {
    account = opreate_info_.email;
  } else if (p_type == AccountType::Phone) {
    account = opreate_info_.phone;
  } else {
    return false;
  }
  if (account.empty()) {
    PopInfo(PopupType::SystemError);
    return false;
  }
  return SendVerify(p_type, account);
}

// Routes the code by account type, then by process. True means only that the guard let the call
// through: an empty account or a process without a branch, such as Login for e-mail, also ends in
// true after a notice or a log entry.
bool UserManager::FinishVerify(AccountType p_type, const std::string& p_code) {
  if (!CheckRunable("FinishVerify", true)) return false;
  // Recorded before routing because FindBackPassword reads it later, after the check has been
  // answered.
  opreate_info_.auth_code = p_code;
  const ProcessType process = opreate_info_.process;
  if (p_type == AccountType::Email) {
    // Copied: the next step may overwrite the recorded flow.
    const std::string email = opreate_info_.email;
    if (email.empty()) {
      PopInfo(PopupType::SystemError);
    } else if (process == ProcessType::FindBack) {
      CheckVerifyValid(AccountType::Email, email, p_code, &UserManager::OnFindBackVerifyAnswer);
    } else if (process == ProcessType::Bind) {
      Bind(AccountType::Email, email, p_code, "");
    } else if (process == ProcessType::Regist) {
      InternalRegistEmail(email, p_code);
    } else {
      engine::Log::Error(fmt::format("{0}.FinishEmailVerify no handler.", TAG));
    }
  } else if (p_type == AccountType::Phone) {
    const std::string phone = opreate_info_.phone;
    if (phone.empty()) {
      PopInfo(PopupType::SystemError);
    } else if (process == ProcessType::Regist) {
      InternalRegistPhone(phone, p_code);
    } else if (process == ProcessType::Login) {
      Login(AccountType::Phone, phone, p_code, nullptr);
    } else if (process == ProcessType::Bind) {
      Bind(AccountType::Phone, phone, p_code, "");
    } else if (process == ProcessType::FindBack) {
      CheckVerifyValid(AccountType::Phone, phone, p_code, &UserManager::OnFindBackVerifyAnswer);
    } else {
      engine::Log::Error(fmt::format("{0}.FinishPhoneVerify no handler.", TAG));
    }
  }
  return true;
}

// Neither switches the busy state off nor reads the answer; p_handler has to do both. The network
// test comes before the switch, so its early return leaves no busy state behind. Types other than
// Phone are treated as e-mail.
void UserManager::CheckVerifyValid(AccountType p_type, const std::string& p_account, const std::string& p_code, AnswerFn p_handler) {
  if (!ZarnSDK::HasNetwork()) {
    PopInfo(PopupType::NoNetwork);
    return;
  }
  SwitchBusy(true, BusyReason::VerifyValid);
  auto params = std::make_shared<StringMap>();
  WebAPI api;
  if (p_type == AccountType::Phone) {
    params->Set("phone_number", p_account);
    api = WebAPI::VerifyPhoneValid;
  } else {
    params->Set("email", p_account);
    api = WebAPI::VerifyMailValid;
  }
  params->Set("auth_code", p_code);
  Send(api, HttpVerb::GET, std::move(params), std::move(p_handler));
}

void UserManager::OnFindBackVerifyAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::VerifyValid);
  // A network failure shows a notice and raises no event, so listeners do not mistake it for a
  // wrong code.
  if (p_info->ioerror()) {
    PopInfo(PopupType::NoNetwork);
    return;
  }
  // The code stays recorded for FindBackPassword.
  OnFindBackPasswordVerifyResult.Invoke(p_info->success);
}

void UserManager::ClearVerify() { verify_info_.Clear(); }

// OnSendVerifyAnswer starts the countdown with this value; it depends on the account type, not on
// the server's answer.
int32_t UserManager::GetVerifyValidTotalSeconds(AccountType p_type) const {
  switch (p_type) {
    case AccountType::Email: return EMAIL_VERIFY_SECONDS;
    case AccountType::Phone: return PHONE_VERIFY_SECONDS;
    default: return OTHER_VERIFY_SECONDS;
  }
}

// Returns 0 before initialisation, which a caller cannot tell from an expired code except by the
// log.
int32_t UserManager::GetVerifyRemainSeconds(AccountType p_type) {
  if (!inited_) {
    engine::Log::Error(fmt::format("{0} has not been initialized when GetVerifyValidSeconds.", TAG));
    return 0;
  }
  return verify_info_.GetVerifyRemainSeconds(p_type);
}

}  // namespace com::zarn::sdk
