/*
 * Drives the user manager through one fixed sequence of account requests and reports a single
 * success or failure at the end. `stage_` holds the step being waited for: a step sets it, sends
 * its request and returns, and the matching event handler checks it before moving on, so answers
 * that belong to no current step are dropped. The short road ends after `LoginAuth`; with `upkeep`
 * set it continues through bindings, security questions, avatar, password recovery and reset to
 * deleting the account. A refused request or failed answer leads to `Finish`, which detaches the
 * handlers and raises `OnFinished`.
 */
#include "sdk/account/account_sample_flow.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "base/bool_text.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/android/android_java.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

using Self = AccountSampleFlow;
using OriginalHandler = engine::Event<void(const std::vector<std::string>&)>::Handler;

namespace {
// The file the avatar picker saves in the data folder.
constexpr const char* kAvatarFile = "avatar.png";
}  // namespace

void AccountSampleFlow::Begin() {
  // Only an idle flow starts, so a second call while it runs or after it has finished does
  // nothing.
  if (stage_ != Stage::Idle) return;
  user_ = ZarnSDK::User();
  if (!user_) {
    Fail("no account client");
    return;
  }
  // Handlers are attached before the first request, so an answer raised inside that request is not
  // missed.
  Subscribe();
  if (ZarnSDK::IsInited()) {
    Run();
    return;
  }
  stage_ = Stage::WaitInit;
  ZarnSDK::OnInited += engine::Event<void(bool)>::Handler::Bind(engine::RefTo(this), &Self::OnSdkInited);
}

void AccountSampleFlow::OnSdkInited(bool p_succ) {
  // Removes itself by binding the same object and method again. `Run` then starts whatever
  // `p_succ` says; the value is only logged.
  ZarnSDK::OnInited -= engine::Event<void(bool)>::Handler::Bind(engine::RefTo(this), &Self::OnSdkInited);
  if (stage_ != Stage::WaitInit) return;
  engine::Log::Info(fmt::format("{0}.Init: succ = {1}", TAG, base::BoolText(p_succ)));
  Run();
}

void AccountSampleFlow::Run() {
  stage_ = Stage::Register;
  // The next sign of progress is `OnSendVerifyResult` while in `Register`; a refusal ends the flow
  // at once.
  if (!user_->RegistEmail(email, password, false, "Sample Player")) Fail("RegistEmail refused");
}

// One event answers three different code requests, so `stage_` decides which one this is: phone
// binding, password recovery or, failing those, registration. Each branch advances the stage
// before handing in `verify_code`, because the outcome of `FinishVerify` comes back through
// another handler: `OnBindResult`, `OnFindBackPasswordVerifyResult`, or either `OnRegistResult` or
// `OnLoginResult`.
void AccountSampleFlow::OnSendVerifyResult(const std::shared_ptr<ResultInfo>& p_info, AccountType, const std::string&) {
  if (stage_ == Stage::BindPhoneCode) {
    if (!Report("SendVerifyBind", p_info)) return;
    stage_ = Stage::BindPhone;
    if (!user_->FinishVerify(AccountType::Phone, verify_code)) Fail("FinishVerify refused");
    return;
  }
  if (stage_ == Stage::RecoveryCode) {
    if (!Report("SendVerifyFindBack", p_info)) return;
    stage_ = Stage::RecoveryCheck;
    if (!user_->FinishVerify(AccountType::Email, verify_code)) Fail("FinishVerify refused");
    return;
  }
  if (stage_ != Stage::Register) return;
  if (!Report("SendVerify", p_info)) return;
  stage_ = Stage::Verify;
  if (!user_->FinishVerify(AccountType::Email, verify_code)) Fail("FinishVerify refused");
}

// Covers a registration that ends without a login; one that enters the game arrives in
// `OnLoginResult`. Both continue in `OnRegistered`.
void AccountSampleFlow::OnRegistResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ == Stage::Verify) OnRegistered(p_info);
}

void AccountSampleFlow::OnRegistered(const std::shared_ptr<ResultInfo>& p_info) {
  if (!Report("RegistEmail", p_info)) return;
  // The stage is set before `Logout` so that an `OnLogoutResult` raised inside the call is
  // accepted. In that case `stage_` has already moved on when `Logout` returns, and the second
  // check below keeps the login from being sent twice.
  stage_ = Stage::Logout;
  // After a registration that did not enter the game nothing is cached: straight to the login.
  if (!user_->Logout() && stage_ == Stage::Logout) {
    engine::Log::Info(fmt::format("{0}.Logout: nothing cached", TAG));
    StartLoginEmail();
  }
}

// Serves the flow's three log-outs. The stage tells whether to request a recovery code, log in
// with the reset password or make the first e-mail login.
void AccountSampleFlow::OnLogoutResult() {
  if (stage_ == Stage::LogoutForRecovery) {
    engine::Log::Info(fmt::format("{0}.LogoutForRecovery: done", TAG));
    stage_ = Stage::RecoveryCode;
    if (!user_->SendVerifyFindBackPassword(AccountType::Email, email)) Fail("SendVerifyFindBackPassword refused");
    return;
  }
  if (stage_ == Stage::LogoutAfterReset) {
    engine::Log::Info(fmt::format("{0}.LogoutAfterReset: done", TAG));
    stage_ = Stage::LoginReset;
    if (!user_->LoginEmail(email, reset_password)) Fail("LoginEmail refused");
    return;
  }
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
      // `LoginAuth` answers through this same event, so the stage has to change first; otherwise
      // its answer would be read as that of the e-mail login.
      stage_ = Stage::LoginAuth;
      if (!user_->LoginAuth()) Fail("LoginAuth refused");
      break;
    case Stage::LoginAuth:
      if (!Report("LoginAuth", p_info)) return;
      if (upkeep) {
        StartUpkeep();
      } else {
        Finish(true);
      }
      break;
    case Stage::LoginRecovered:
      if (!Report("LoginRecoveredPassword", p_info)) return;
      stage_ = Stage::ResetPassword;
      // The new password comes first, the current one second: the account holds
      // `recovered_password` at this point, and the next login uses `reset_password`.
      if (!user_->ResetPassword(reset_password, recovered_password)) Fail("ResetPassword refused");
      break;
    case Stage::LoginReset:
      if (!Report("LoginResetPassword", p_info)) return;
      stage_ = Stage::Delete;
      if (!user_->DeleteAccount()) Fail("DeleteAccount refused");
      break;
    case Stage::LoginDeleted: {
      // The deleted account no longer logs in: the service answers 404.
      const bool gone = p_info && !p_info->success && p_info->error == 404;
      const std::string line = fmt::format("{0}.LoginDeleted: success = {1}, error = {2}", TAG, base::BoolText(p_info && p_info->success),
                                           p_info ? p_info->error : 0);
      // Here a failed login is the wanted outcome. An answer with success false and error 404
      // finishes the flow as a success, while a null answer, a successful login or an error such
      // as 500 finishes it as a failure. `Report` is not used because it would end the flow on any
      // failed login.
      if (gone) {
        engine::Log::Info(line);
      } else {
        engine::Log::Error(line);
      }
      Finish(gone);
      break;
    }
    default: break;
  }
}

// ---- the upkeep road ----

void AccountSampleFlow::StartUpkeep() {
  stage_ = Stage::Multilingual;
  // True means the answer will come through `OnMultilingualInited`. False is a failure only if no
  // translations are held; otherwise there is nothing to wait for and the next step starts
  // directly.
  if (user_->GetMultilingual()) return;
  if (!ZarnSDK::Runtime()->HasTranslateInfo()) {
    Fail("GetMultilingual refused");
    return;
  }
  engine::Log::Info(fmt::format("{0}.GetMultilingual: translations held", TAG));
  StartCheckUsable();
}

void AccountSampleFlow::OnMultilingualInited(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::Multilingual) return;
  if (!Report("GetMultilingual", p_info)) return;
  StartCheckUsable();
}

void AccountSampleFlow::StartCheckUsable() {
  stage_ = Stage::CheckUsable;
  auto self = engine::RefTo(this);
  // The callback may run after this object is destroyed, so it holds a reference it can test and
  // calls the member only while that is alive.
  auto done = [self](bool usable, const std::string&) {
    if (self.alive()) self->OnUsable(usable);
  };
  if (!user_->CheckUsable(email, done, true)) Fail("CheckUsable refused");
}

void AccountSampleFlow::OnUsable(bool p_usable) {
  if (stage_ != Stage::CheckUsable) return;
  engine::Log::Info(fmt::format("{0}.CheckUsable: usable = {1}", TAG, base::BoolText(p_usable)));
  // The road's own e-mail is taken.
  if (p_usable) {
    Fail("the registered e-mail reads as free");
    return;
  }
  stage_ = Stage::BindPhoneCode;
  // Binding a phone takes two answers: first the code request in `OnSendVerifyResult`, then the
  // binding itself in `OnBindResult`.
  if (!user_->BindPhoneNo(phone)) Fail("BindPhoneNo refused");
}

// Phone and Facebook bindings share this event; the stage tells them apart and fixes their order.
void AccountSampleFlow::OnBindResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ == Stage::BindPhone) {
    if (!Report("BindPhoneNo", p_info)) return;
    StartBindFacebook();
  } else if (stage_ == Stage::BindFacebook) {
    if (!Report("BindFacebook", p_info)) return;
    StartQuestions();
  }
}

void AccountSampleFlow::StartBindFacebook() {
  stage_ = Stage::BindFacebook;
  // False with the stage unchanged means nothing was started, so this step is skipped. If a result
  // raised inside the call has already moved the stage or ended the flow, the check below stops
  // the questions from being requested a second time.
  if (user_->BindFacebook()) return;
  // Without a Facebook module the road goes on.
  if (stage_ != Stage::BindFacebook) return;
  engine::Log::Info(fmt::format("{0}.BindFacebook: not started", TAG));
  StartQuestions();
}

void AccountSampleFlow::StartQuestions() {
  stage_ = Stage::Questions;
  if (!user_->GetQuestionsForUpdate()) Fail("GetQuestionsForUpdate refused");
}

void AccountSampleFlow::OnGetQuestionResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::Questions) return;
  if (!Report("GetQuestionsForUpdate", p_info)) return;
  // The cast gives null when the answer is of another type, which then counts as no questions
  // offered. With two questions the flow fails; with five, the first three are answered as "sample
  // answer 1" to "sample answer 3".
  auto info = std::dynamic_pointer_cast<QuestionInfo>(p_info);
  auto offered = info ? info->GetQuestionList() : nullptr;
  if (!offered || offered->size() < 3) {
    Fail("fewer than three questions offered");
    return;
  }
  auto answers = std::make_shared<std::vector<std::shared_ptr<QuestionInfo::QuestionData>>>();
  for (size_t i = 0; i < 3; ++i) {
    const auto& q = (*offered)[i];
    // A null entry in the list yields an empty question id instead of being dereferenced.
    answers->push_back(std::make_shared<QuestionInfo::QuestionData>(q ? q->quest_id : std::string(), fmt::format("sample answer {0}", i + 1)));
  }
  stage_ = Stage::ConfirmQuestions;
  if (!user_->ConfirmQuestionsForUpdate(answers)) Fail("ConfirmQuestionsForUpdate refused");
}

void AccountSampleFlow::OnConfirmQuestionResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::ConfirmQuestions) return;
  if (!Report("ConfirmQuestionsForUpdate", p_info)) return;
  StartChooseAvatar();
}

void AccountSampleFlow::StartChooseAvatar() {
  stage_ = Stage::ChooseAvatar;
  // A Java call can throw, for instance when the class is not there. Catching it here turns that
  // into an ordinary failure, so `OnFinished` is still raised. The picker's outcome arrives later
  // in `OnOriginalEvent`.
  try {
    engine::android::AndroidJavaClass picker("com.zarn.common.SelectAvatar");
    picker.CallStatic("Choose", false, std::string(kAvatarFile), std::string("Avatar"), false);
  } catch (const std::exception& e) {
    Fail(fmt::format("the avatar picker failed: {0}", e.what()));
  }
}

void AccountSampleFlow::OnOriginalEvent(const std::vector<std::string>& p_params) {
  // This event carries other messages too, so only a "Choose Avatar" entry received during this
  // stage counts. {"Choose Avatar", "1"} goes on to the upload; {"Choose Avatar"} alone gives an
  // empty outcome and fails.
  if (stage_ != Stage::ChooseAvatar || p_params.empty() || p_params[0] != "Choose Avatar") return;
  const std::string outcome = p_params.size() > 1 ? p_params[1] : std::string();
  engine::Log::Info(fmt::format("{0}.ChooseAvatar: outcome = {1}", TAG, outcome));
  if (outcome != "1") {
    Fail("no avatar chosen");
    return;
  }
  std::ifstream in(engine::Engine::Get().settings().persistentDataPath / kAvatarFile, std::ios::binary);
  // Reading through buffer iterators leaves the stream's state flags alone, so the check below
  // mainly catches a file that did not open. An empty file passes and is uploaded as zero bytes.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    Fail("the avatar file cannot be read");
    return;
  }
  stage_ = Stage::UploadAvatar;
  if (!user_->UploadAvatar(bytes, ".png")) Fail("UploadAvatar refused");
}

void AccountSampleFlow::OnUploadAvatarResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::UploadAvatar) return;
  if (!Report("UploadAvatar", p_info)) return;
  stage_ = Stage::LogoutForRecovery;
  // Unlike the log-out after registration, a refusal here is an error, since the recovery must
  // start from a signed-out state. The stage check again allows for a result raised inside the
  // call.
  if (!user_->Logout() && stage_ == Stage::LogoutForRecovery) Fail("Logout refused");
}

// This event carries a plain bool instead of a `ResultInfo`, so the outcome is logged here and not
// through `Report`.
void AccountSampleFlow::OnFindBackPasswordVerifyResult(bool p_ok) {
  if (stage_ != Stage::RecoveryCheck) return;
  engine::Log::Info(fmt::format("{0}.FindBackPasswordVerify: success = {1}", TAG, base::BoolText(p_ok)));
  if (!p_ok) {
    Fail("the recovery code was refused");
    return;
  }
  stage_ = Stage::Recovery;
  if (!user_->FindBackPassword(recovered_password)) Fail("FindBackPassword refused");
}

void AccountSampleFlow::OnFindBackPasswordResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::Recovery) return;
  if (!Report("FindBackPassword", p_info)) return;
  stage_ = Stage::LoginRecovered;
  // Logging in with the recovered password shows that the change took effect, and gives the
  // session that `ResetPassword` then works in.
  if (!user_->LoginEmail(email, recovered_password)) Fail("LoginEmail refused");
}

void AccountSampleFlow::OnResetPasswordResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::ResetPassword) return;
  if (!Report("ResetPassword", p_info)) return;
  stage_ = Stage::LogoutAfterReset;
  // The log-out makes the next login prove the reset password instead of relying on the running
  // session.
  if (!user_->Logout() && stage_ == Stage::LogoutAfterReset) Fail("Logout refused");
}

void AccountSampleFlow::OnDeleteResult(const std::shared_ptr<ResultInfo>& p_info) {
  if (stage_ != Stage::Delete) return;
  if (!Report("DeleteAccount", p_info)) return;
  stage_ = Stage::LoginDeleted;
  // Uses the last valid password, so a refusal points to the missing account and not to wrong
  // credentials. `OnLoginResult` judges the answer.
  if (!user_->LoginEmail(email, reset_password)) Fail("LoginEmail refused");
}

// Logs one step's answer and returns whether the flow may go on. A null answer counts as a failure
// and is logged with error 0 and an empty message. On failure it has already finished the flow, so
// callers must simply return.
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
  // The first outcome wins: later calls return here, so listeners are told once.
  if (finished()) return;
  stage_ = p_ok ? Stage::Done : Stage::Failed;
  // The stage is final and the handlers are detached before listeners run, so whatever they do
  // with the user manager cannot feed back into this flow.
  Unsubscribe();
  engine::Log::Info(fmt::format("{0}: finished, succ = {1}", TAG, base::BoolText(p_ok)));
  OnFinished.Invoke(p_ok);
}

void AccountSampleFlow::Subscribe() {
  // The flag keeps the handlers from being attached twice, which would run each step twice for one
  // answer.
  if (subscribed_ || !user_) return;
  subscribed_ = true;
  auto self = engine::RefTo(this);
  user_->OnSendVerifyResult += decltype(user_->OnSendVerifyResult)::Handler::Bind(self, &Self::OnSendVerifyResult);
  user_->OnRegistResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnRegistResult);
  user_->OnLoginResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnLoginResult);
  user_->OnLogoutResult += engine::Event<void()>::Handler::Bind(self, &Self::OnLogoutResult);
  user_->OnMultilingualInited += UserManager::ResultEvent::Handler::Bind(self, &Self::OnMultilingualInited);
  user_->OnBindResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnBindResult);
  user_->OnGetQuestionResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnGetQuestionResult);
  user_->OnConfirmQuestionResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnConfirmQuestionResult);
  user_->OnUploadAvatarResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnUploadAvatarResult);
  user_->OnFindBackPasswordVerifyResult += engine::Event<void(bool)>::Handler::Bind(self, &Self::OnFindBackPasswordVerifyResult);
  user_->OnFindBackPasswordResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnFindBackPasswordResult);
  user_->OnResetPasswordResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnResetPasswordResult);
  user_->OnDeleteResult += UserManager::ResultEvent::Handler::Bind(self, &Self::OnDeleteResult);
  ZarnSDK::OnOriginalEvent += OriginalHandler::Bind(self, &Self::OnOriginalEvent);
}

// Each removal rebuilds the handler that `Subscribe` added, so the two lists must stay in step: an
// event added only there would remain attached after the flow ends. Calling this again, or before
// `Subscribe`, does nothing.
void AccountSampleFlow::Unsubscribe() {
  if (!subscribed_ || !user_) return;
  subscribed_ = false;
  auto self = engine::RefTo(this);
  user_->OnSendVerifyResult -= decltype(user_->OnSendVerifyResult)::Handler::Bind(self, &Self::OnSendVerifyResult);
  user_->OnRegistResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnRegistResult);
  user_->OnLoginResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnLoginResult);
  user_->OnLogoutResult -= engine::Event<void()>::Handler::Bind(self, &Self::OnLogoutResult);
  user_->OnMultilingualInited -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnMultilingualInited);
  user_->OnBindResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnBindResult);
  user_->OnGetQuestionResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnGetQuestionResult);
  user_->OnConfirmQuestionResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnConfirmQuestionResult);
  user_->OnUploadAvatarResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnUploadAvatarResult);
  user_->OnFindBackPasswordVerifyResult -= engine::Event<void(bool)>::Handler::Bind(self, &Self::OnFindBackPasswordVerifyResult);
  user_->OnFindBackPasswordResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnFindBackPasswordResult);
  user_->OnResetPasswordResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnResetPasswordResult);
  user_->OnDeleteResult -= UserManager::ResultEvent::Handler::Bind(self, &Self::OnDeleteResult);
  ZarnSDK::OnOriginalEvent -= OriginalHandler::Bind(self, &Self::OnOriginalEvent);
}

void AccountSampleFlow::OnDestroy() {
  Unsubscribe();
  // `OnSdkInited` is attached by `Begin` and not by `Subscribe`, so it needs its own removal. That
  // matters only while waiting, because the handler detaches itself once it has run.
  if (stage_ == Stage::WaitInit) ZarnSDK::OnInited -= engine::Event<void(bool)>::Handler::Bind(engine::RefTo(this), &Self::OnSdkInited);
}

}  // namespace com::zarn::sdk
