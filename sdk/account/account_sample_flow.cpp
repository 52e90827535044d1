#include "sdk/account/account_sample_flow.h"

#include <fmt/format.h>

#include "base/bool_text.h"
#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using Self = AccountSampleFlow;

void AccountSampleFlow::Begin() {
  if (stage_ != Stage::Idle) return;
  user_ = ZarnSDK::User();
  if (!user_) {
    Fail("no account client");
    return;
  }
  Subscribe();
  if (ZarnSDK::IsInited()) {
    Run();
    return;
  }
  stage_ = Stage::WaitInit;
  ZarnSDK::OnInited += engine::Event<void(bool)>::Handler::Bind(engine::RefTo(this), &Self::OnSdkInited);
}

void AccountSampleFlow::OnSdkInited(bool p_succ) {
  ZarnSDK::OnInited -= engine::Event<void(bool)>::Handler::Bind(engine::RefTo(this), &Self::OnSdkInited);
  if (stage_ != Stage::WaitInit) return;
  engine::Log::Info(fmt::format("{0}.Init: succ = {1}", TAG, base::BoolText(p_succ)));
  Run();
}

void AccountSampleFlow::Run() {
  stage_ = Stage::Register;
  if (!user_->RegistEmail(email, password, false, "Sample Player")) Fail("RegistEmail refused");
}

void AccountSampleFlow::OnSendVerifyResult(const std::shared_ptr<ResultInfo>& p_info, AccountType, const std::string&) {
  if (stage_ != Stage::Register) return;
  if (!Report("SendVerify", p_info)) return;
  stage_ = Stage::Verify;
  if (!user_->FinishVerify(AccountType::Email, verify_code)) Fail("FinishVerify refused");
}

void AccountSampleFlow::OnRegistResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ == Stage::Verify) OnRegistered(p_info);
}

void AccountSampleFlow::OnRegistered(const std::shared_ptr<ResultInfo>& p_info) {
  if (!Report("RegistEmail", p_info)) return;
  stage_ = Stage::Logout;
  // After a registration that did not enter the game nothing is cached: straight to the login.
  if (!user_->Logout() && stage_ == Stage::Logout) {
    engine::Log::Info(fmt::format("{0}.Logout: nothing cached", TAG));
    StartLoginEmail();
  }
}

void AccountSampleFlow::OnLogoutResult() {
  if (stage_ != Stage::Logout) return;
  engine::Log::Info(fmt::format("{0}.Logout: done", TAG));
  StartLoginEmail();
}

void AccountSampleFlow::StartLoginEmail() {
  stage_ = Stage::LoginEmail;
  if (!user_->LoginEmail(email, password)) Fail("LoginEmail refused");
}

void AccountSampleFlow::OnLoginResult(const std::shared_ptr<ResultInfo>& p_info) {
  switch (stage_) {
    case Stage::Verify:  // a registration that enters the game
      OnRegistered(p_info);
      break;
    case Stage::LoginEmail:
      if (!Report("LoginEmail", p_info)) return;
      stage_ = Stage::LoginAuth;
      if (!user_->LoginAuth()) Fail("LoginAuth refused");
      break;
    case Stage::LoginAuth:
      if (!Report("LoginAuth", p_info)) return;
      Finish(true);
      break;
    default: break;
  }
}

bool AccountSampleFlow::Report(const char* p_step, const std::shared_ptr<ResultInfo>& p_info) {
  const bool ok = p_info && p_info->success;
  std::string line = fmt::format("{0}.{1}: success = {2}, error = {3}, message = {4}", TAG, p_step, base::BoolText(ok),
                                 p_info ? p_info->error : 0, p_info ? p_info->message : std::string());
  if (auto login = std::dynamic_pointer_cast<LoginInfo>(p_info))
    line += fmt::format(", account_type = {0}, logged_in = {1}", login->account_type, base::BoolText(login->IsValid()));
  if (ok) {
    engine::Log::Info(line);
  } else {
    engine::Log::Error(line);
    Finish(false);
  }
  return ok;
}

void AccountSampleFlow::Fail(const std::string& p_why) {
  engine::Log::Error(fmt::format("{0}: {1}", TAG, p_why));
  Finish(false);
}

void AccountSampleFlow::Finish(bool p_ok) {
  if (finished()) return;
  stage_ = p_ok ? Stage::Done : Stage::Failed;
  Unsubscribe();
  engine::Log::Info(fmt::format("{0}: finished, succ = {1}", TAG, base::BoolText(p_ok)));
  OnFinished.Invoke(p_ok);
}

void AccountSampleFlow::Subscribe() {
  if (subscribed_ || !user_) return;
  subscribed_ = true;
  auto self = engine::RefTo(this);
  user_->OnSendVerifyResult += decltype(user_->OnSendVerifyResult)::Handler::Bind(self, &Self::OnSendVerifyResult);
  user_->OnRegistResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnRegistResult);
  user_->OnLoginResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnLoginResult);
  user_->OnLogoutResult += engine::Event<void()>::Handler::Bind(self, &Self::OnLogoutResult);
}

void AccountSampleFlow::Unsubscribe() {
  if (!subscribed_ || !user_) return;
  subscribed_ = false;
  auto self = engine::RefTo(this);
  user_->OnSendVerifyResult -= decltype(user_->OnSendVerifyResult)::Handler::Bind(self, &Self::OnSendVerifyResult);
  user_->OnRegistResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnRegistResult);
  user_->OnLoginResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnLoginResult);
  user_->OnLogoutResult -= engine::Event<void()>::Handler::Bind(self, &Self::OnLogoutResult);
}

void AccountSampleFlow::OnDestroy() {
  Unsubscribe();
  if (stage_ == Stage::WaitInit) ZarnSDK::OnInited -= engine::Event<void(bool)>::Handler::Bind(engine::RefTo(this), &Self::OnSdkInited);
}

}  // namespace com::zarn::sdk
