// Account upkeep: binds, the usability check, password recovery and change, security
// questions, the avatar, deletion, translations, and the push registration id and topics.
#include <fmt/format.h>

#include <exception>
#include <optional>

#include "base/base64.h"
#include "base/utf16.h"
#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/encrypter.h"
#include "sdk/core/local_cache.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/time_helper.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {
namespace {

// Puts a comma between topics and none at the ends: {"news", "sale"} gives "news,sale", one topic
// stays as it is, and an empty list gives "".
std::string JoinTopics(const std::vector<std::string>& topics) {
  std::string out;
  for (size_t i = 0; i < topics.size(); ++i) {
    if (i) out += ',';
    out += topics[i];
  }
  return out;
}

// Adds "question{n}" and "answer{n}" for the first `count` answers (n from 1); false when one
// of them is null.
bool AddAnswers(StringMap& params, const UserManager::QuestionList& answers, size_t count) {
  // Nothing here checks the list pointer or its length, so the caller must ensure the list exists
  // and holds at least count entries. All entries are tested before the first Set, so a false
  // result leaves params unchanged.
  for (size_t i = 0; i < count; ++i)
    if (!(*answers)[i]) return false;
  // The index is 0-based and the field names 1-based: a count of 2 yields question1, answer1,
  // question2 and answer2.
  for (size_t i = 0; i < count; ++i) {
    params.Set(fmt::format("question{0}", i + 1), (*answers)[i]->quest_id);
    params.Set(fmt::format("answer{0}", i + 1), (*answers)[i]->value);
  }
  return true;
}

// Runs a caller's callback; what it throws is logged under `what`.
template <class Fn>
void GuardedCallback(const char* what, Fn&& fn) {
  // Exceptions stop here, so a throwing callback can't cut short the answer handler that runs it;
  // in SendTopics the end callback still gets its turn.
  try {
    fn();
  } catch (const std::exception& e) {
    engine::Log::Warning(fmt::format("{0} callback error:{1}", what, e.what()));
  } catch (...) {
    engine::Log::Warning(fmt::format("{0} callback error:unknown error", what));
  }
}

// The remote push service's registration id; "" without one.
std::string PushToken() {
  // Both the push service and the link function that reads its id have to be present.
  auto push = ZarnSDK::RemotePush();
  auto& links = ZarnSDK::Links();
  return push && links.PushRegistrationId ? links.PushRegistrationId(*push) : std::string();
}

}  // namespace

// ---- binds ----

bool UserManager::BindEmail(const std::string& p_email) {
  // Starts a bind by requesting a code for the address; the bind request itself follows once the
  // code is entered. No login is checked at this point.
  if (!CheckRunable("BindEmail", true)) return false;
  if (!ClientHelper::IsEmail(p_email)) {
    PopInfo(PopupType::EmailFormatError);
    return false;
  }
  // Address and process are recorded before SendVerify, because the step after the code works from
  // this record. Bind replaces whatever flow was recorded earlier.
  opreate_info_.email = p_email;
  opreate_info_.process = ProcessType::Bind;
  return SendVerify(AccountType::Email, p_email);
}

// Phone counterpart of BindEmail, with the same order: check the format, record number and
// process, then ask for the code.
bool UserManager::BindPhoneNo(const std::string& p_phone_number) {
  if (!CheckRunable("BindPhoneNo", true)) return false;
  if (!ClientHelper::IsPhoneNo(p_phone_number)) {
    PopInfo(PopupType::PhoneFormatError);
    return false;
  }
  opreate_info_.phone = p_phone_number;
  opreate_info_.process = ProcessType::Bind;
  return SendVerify(AccountType::Phone, p_phone_number);
}

// Needs a valid login to attach to. The check for an existing bind looks at the Google entry, so
// that is the account kind this sign-in stands for.
bool UserManager::BindOriginal() {
  if (!CheckRunable("BindOriginal", true)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  if (login->IsBindSocial(AccountType::Google)) {
    PopInfo(PopupType::BeenBind);
    return false;
  }
  return InternalLoginOriginal(ProcessType::Bind);
}

// Works like BindOriginal but checks the PlayGame entry, so an existing Google bind doesn't block
// it.
bool UserManager::BindOriginalGame() {
  if (!CheckRunable("BindOriginalGame", true)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  if (login->IsBindSocial(AccountType::PlayGame)) {
    PopInfo(PopupType::BeenBind);
    return false;
  }
  return InternalLoginOriginalGame(ProcessType::Bind);
}

// The module is tested before the login, so without it the user sees PluginsNull whether logged in
// or not.
bool UserManager::BindFacebook() {
  if (!CheckRunable("BindFacebook", true)) return false;
  if (!facebook_) {
    PopInfo(PopupType::PluginsNull);
    return false;
  }
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  if (login->IsBindSocial(AccountType::Facebook)) {
    PopInfo(PopupType::BeenBind);
    return false;
  }
  // The local copy keeps this call on the same module even if facebook_ is changed while the
  // sign-in starts.
  auto module = facebook_;
  StartModuleLogin(*module, ProcessType::Bind);
  return true;
}

// ---- usability ----

bool UserManager::CheckUsable(const std::string& p_value, std::function<void(bool, const std::string&)> p_callback, bool p_cover) {
  // Reports through p_callback instead of an event. p_cover chooses whether the client shows as
  // busy meanwhile; true from this method means the request was handed to Send, not that the value
  // is usable.
  if (!CheckRunable("CheckUsable", false)) return false;
  if (p_cover) SwitchBusy(true, BusyReason::CheckUsable);
  auto params = std::make_shared<StringMap>();
  params->Set("account", p_value);
  Send(WebAPI::CheckUseable, HttpVerb::GET, std::move(params),
       [p_value, p_cover, cb = std::move(p_callback)](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
         // Uses the same captured flag as the request did, so busy is switched off only if this
         // call switched it on.
         if (p_cover) self.SwitchBusy(false, BusyReason::CheckUsable);
         // With no answer from the server nothing is known about the value, so the user gets a
         // popup and the callback isn't run. A caller mustn't count on being called back.
         if (info->ioerror()) {
           self.PopInfo(PopupType::NoNetwork);
           return;
         }
         // p_value was captured by copy, because the caller's string may be gone by the time the
         // answer arrives. The callback receives it to tell several checks apart.
         if (cb) GuardedCallback("ZarnSDK.User.CheckUseabe", [&] { cb(info->success, p_value); });
       });
  return true;
}

// ---- password recovery ----

bool UserManager::SendVerifyFindBackPassword(AccountType p_account_type, const std::string& p_account) {
  // First step of recovery by code. An account type other than Email or Phone returns false
  // without a popup.
  if (!CheckRunable("SendVerifyFindBackPassword", true)) return false;
  if (p_account_type == AccountType::Email) {
    if (!ClientHelper::IsEmail(p_account)) {
      PopInfo(PopupType::EmailFormatError);
      return false;
    }
    opreate_info_.email = p_account;
  } else if (p_account_type == AccountType::Phone) {
    if (!ClientHelper::IsPhoneNo(p_account)) {
      PopInfo(PopupType::PhoneFormatError);
      return false;
    }
    opreate_info_.phone = p_account;
  } else {
    return false;
  }
  // account and account_type are what FindBackPassword reads later; email or phone above holds the
  // same value in its own field. All are set before SendVerify.
  opreate_info_.account = p_account;
  opreate_info_.account_type = p_account_type;
  opreate_info_.process = ProcessType::FindBack;
  return SendVerify(p_account_type, p_account);
}

// Last step of recovery. It takes only the new password: account, type and code come from
// opreate_info_, so SendVerifyFindBackPassword or ConfirmQuestionsForVerify has to run first.
bool UserManager::FindBackPassword(const std::string& p_password) {
  if (!CheckRunable("FindBackPassword", true)) return false;
  if (!ClientHelper::IsPassword(p_password)) {
    PopInfo(PopupType::PasswordFormatError);
    return false;
  }
  const AccountType type = opreate_info_.account_type;
  // Refuses a call with no recovery account on record, which would otherwise send a request that
  // names nobody.
  if ((type != AccountType::Email && type != AccountType::Phone) || opreate_info_.account.empty()) {
    PopInfo(PopupType::SystemError);
    return false;
  }
  auto digest = Encrypter::Sert(p_password);
  // Tested separately from IsPassword because Sert can itself yield no digest, and dereferencing
  // an empty optional is undefined behaviour.
  if (!digest) {
    PopInfo(PopupType::PasswordFormatError);
    return false;
  }
  SwitchBusy(true, BusyReason::FindBackPassword);
  auto params = std::make_shared<StringMap>();
  params->Set("account_type", std::to_string(GetCode(type)));
  params->Set("account", opreate_info_.account);
  // On the security-question route this is the message of the successful ConfirmQuestionsForVerify
  // answer.
  params->Set("auth_code", opreate_info_.auth_code);
  params->Set("password", *digest);
  Send(WebAPI::FindBackPassword, HttpVerb::POST, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::FindBackPassword);
    self.OnFindBackPasswordResult.Invoke(info);
  });
  return true;
}

// For a user who can't log in: the account is named by e-mail instead of by id and token. The
// answer goes to OnGetQuestionResult, the same event GetQuestionsForUpdate uses.
bool UserManager::GetQuestionsForVerify(const std::string& p_email) {
  if (!CheckRunable("GetQuestionsForVerify", true)) return false;
  SwitchBusy(true, BusyReason::GetQuestions);
  auto params = std::make_shared<StringMap>();
  params->Set("email", p_email);
  params->Set("language", Language());
  params->Set("region", Country());
  Send(WebAPI::GetQuestionsForVerify, HttpVerb::GET, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::GetQuestions);
    self.OnGetQuestionResult.Invoke(info);
  });
  return true;
}

// Recovery by security questions, in place of a mailed code. Exactly the first two answers are
// sent, and further entries are ignored.
bool UserManager::ConfirmQuestionsForVerify(const std::string& p_email, const QuestionList& p_answer_list) {
  if (!CheckRunable("ConfirmQuestionsForVerify", true)) return false;
  auto params = std::make_shared<StringMap>();
  params->Set("email", p_email);
  // The order matters: the null test protects size(), and the size test protects the indexing in
  // AddAnswers.
  if (!p_answer_list || p_answer_list->size() < 2 || !AddAnswers(*params, p_answer_list, 2)) {
    PopInfo(PopupType::QuestionLenError);
    return false;
  }
  SwitchBusy(true, BusyReason::ConfirmQuestions);
  // Records the account for FindBackPassword, which accepts only Email or Phone with a non-empty
  // account.
  opreate_info_.account_type = AccountType::Email;
  opreate_info_.account = p_email;
  opreate_info_.email = p_email;
  Send(WebAPI::ConfirmQuestionsForVerify, HttpVerb::POST, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::ConfirmQuestions);
    // A successful answer carries the recovery code in its message. It is stored before the event,
    // so a listener can call FindBackPassword straight away.
    if (info->success) self.opreate_info_.auth_code = info->message;
    self.OnConfirmQuestionResult.Invoke(info);
  });
  return true;
}

// ---- password change ----

bool UserManager::ResetPassword(const std::string& p_new, const std::string& p_old) {
  // Unlike FindBackPassword this needs a valid login, whose id and token identify the account; no
  // recorded code is involved.
  if (!CheckRunable("ResetPassword", true)) return false;
  if (!ClientHelper::IsPassword(p_new)) {
    PopInfo(PopupType::PasswordFormatError);
    return false;
  }
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  // Both digests are made before going busy: an old password without a digest (1 to 5 code
  // units) is refused and leaves the client idle.
  auto digest = Encrypter::Sert(p_new);
  // Starts as a present but empty string, so an empty p_old passes the test below and is sent as
  // "". Only a non-empty p_old that Sert refuses makes it nullopt.
  std::optional<std::string> old_digest = std::string();
  if (!p_old.empty()) old_digest = Encrypter::Sert(p_old);
  if (!digest || !old_digest) {
    PopInfo(PopupType::PasswordFormatError);
    return false;
  }
  SwitchBusy(true, BusyReason::ResetPassword);
  auto params = std::make_shared<StringMap>();
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  params->Set("old_password", *old_digest);
  params->Set("password", *digest);
  Send(WebAPI::ResetPassword, HttpVerb::POST, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::ResetPassword);
    self.OnResetPasswordResult.Invoke(info);
  });
  return true;
}

// ---- security questions of the logged-in account ----

bool UserManager::GetQuestionsForUpdate() {
  // Logged-in counterpart of GetQuestionsForVerify. Both use the same busy reason and result
  // event, so a listener can't tell from the event alone which one was asked.
  if (!CheckRunable("GetQuestionsForUpdate", true)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  SwitchBusy(true, BusyReason::GetQuestions);
  auto params = std::make_shared<StringMap>();
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  params->Set("language", Language());
  params->Set("region", Country());
  Send(WebAPI::GetQuestionsForUpdate, HttpVerb::GET, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::GetQuestions);
    self.OnGetQuestionResult.Invoke(info);
  });
  return true;
}

// Needs three answers where recovery needs two: a list of two is refused with QuestionLenError,
// and from a list of four the last is ignored.
bool UserManager::ConfirmQuestionsForUpdate(const QuestionList& p_answer_list) {
  if (!CheckRunable("ConfirmQuestionsForUpdate", true)) return false;
  // Answers are gathered in a map of their own, so the list is checked before the login is looked
  // up; a short list gives QuestionLenError even when nobody is logged in.
  auto answers = std::make_shared<StringMap>();
  if (!p_answer_list || p_answer_list->size() < 3 || !AddAnswers(*answers, p_answer_list, 3)) {
    PopInfo(PopupType::QuestionLenError);
    return false;
  }
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  SwitchBusy(true, BusyReason::ConfirmQuestions);
  auto params = std::make_shared<StringMap>();
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  // Joins the checked answers, question1 to answer3, with the login fields in the map that is
  // sent.
  for (const auto& [key, value] : *answers) params->Set(key, value);
  Send(WebAPI::ConfirmQuestionsForUpdate, HttpVerb::POST, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::ConfirmQuestions);
    self.OnConfirmQuestionResult.Invoke(info);
  });
  return true;
}

// ---- avatar ----

bool UserManager::UploadAvatar(const std::vector<uint8_t>& p_avatar, const std::string& p_type) {
  if (!CheckRunable("UploadAvatar", true)) return false;
  SwitchBusy(true, BusyReason::UploadAvatar);
  auto params = std::make_shared<StringMap>();
  // Base64 turns the image bytes into text for the parameter map, at a third more size: 3000 bytes
  // become 4000 characters.
  params->Set("file_content", base::base64::Encode(p_avatar));
  params->Set("file_format", p_type);
  Send(WebAPI::UpdateAvatar, HttpVerb::POST, std::move(params), [](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
    self.SwitchBusy(false, BusyReason::UploadAvatar);
    self.OnUploadAvatarResult.Invoke(info);
  });
  return true;
}

// ---- deletion ----

bool UserManager::DeleteAccount(AccountType p_type, const std::string& p_account) {
  // Names the account by type and value and doesn't look up the cached login. Shares its busy
  // reason and answer handler with the overload below.
  if (!CheckRunable("DeleteAccount", true)) return false;
  SwitchBusy(true, BusyReason::Delete);
  auto params = std::make_shared<StringMap>();
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("account", p_account);
  params->Set("account_type", std::to_string(GetCode(p_type)));
  Send(WebAPI::DeleteUser, HttpVerb::DELETE, std::move(params), &UserManager::OnDeleteAnswer);
  return true;
}

// Deletes the account of the cached login, identified by id and token; without a valid login
// nothing is sent.
bool UserManager::DeleteAccount() {
  if (!CheckRunable("DeleteAccount", true)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  SwitchBusy(true, BusyReason::Delete);
  auto params = std::make_shared<StringMap>();
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  Send(WebAPI::Delete, HttpVerb::DELETE, std::move(params), &UserManager::OnDeleteAnswer);
  return true;
}

// Answer handler of both deletions. The cached login is cleared before the event, so listeners
// already find the user logged out; after a failure the login stays.
void UserManager::OnDeleteAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::Delete);
  if (p_info->success) ClearLoginInfo();
  OnDeleteResult.Invoke(p_info);
}

// ---- push registration and topics ----

bool UserManager::UploadRegistrationId(const std::string& p_rid, int32_t p_type) {
  // Runs in the background: it never switches the busy state, and the answer raises no event. A
  // failure is only logged.
  if (!CheckRunable("UploadRegistrationId", false)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  auto params = std::make_shared<StringMap>();
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("type", std::to_string(p_type));
  params->Set("registration_id", p_rid);
  params->Set("notification_status", "1");
  params->Set("time_diff", ZarnSDK::Time()->TimeZone());
  // The id is captured by copy, since the answer handler needs it for the cached user after this
  // call has returned.
  Send(WebAPI::UploadRegistrationId, HttpVerb::POST, std::move(params),
       [p_rid](UserManager& self, const std::shared_ptr<ResultInfo>& info) { self.OnUploadRegistrationAnswer(p_rid, info); });
  return true;
}

void UserManager::OnUploadRegistrationAnswer(const std::string& p_rid, const std::shared_ptr<ResultInfo>& p_info) {
  if (!p_info->success) {
    engine::Log::Warning(fmt::format("{0}.UploadRegistrationId failed:{1}, {2}", "ZarnSDK.User", p_info->error, p_info->message));
    return;
  }
  // Looked up again because the user may have logged out or changed since the request was sent;
  // without a login or user info the id is not kept.
  auto login = ValidLogin();
  auto user = login ? login->GetUserInfo() : nullptr;
  if (!user) return;
  user->notify_id = p_rid;
  // Hands the changed login back to the cache after setting notify_id, so the cache gets the new
  // id.
  if (catch_) catch_->SetLoginInfo(login, true);
  if (ZarnSDK::IsVerboseLog()) {
    // Works on a copy: clearing the id here keeps it out of the printed text while the cached user
    // retains it.
    UserInfo printed = *user;
    printed.notify_id.clear();
    engine::Log::Info(fmt::format("{0}.UploadRegistrationId success:{1}", "ZarnSDK.User", printed.ToString()));
  }
}

// p_callback gets the outcome and the topics, and p_on_end runs after it. If this returns false
// nothing was sent and neither is called.
bool UserManager::Subscribe(const std::vector<std::string>& p_topics, TopicCallback p_callback, std::function<void()> p_on_end) {
  return SendTopics(true, p_topics, std::move(p_callback), std::move(p_on_end));
}

bool UserManager::Unsubscribe(const std::vector<std::string>& p_topics, TopicCallback p_callback, std::function<void()> p_on_end) {
  return SendTopics(false, p_topics, std::move(p_callback), std::move(p_on_end));
}

// Shared body of Subscribe and Unsubscribe; the flag picks the address and the name used in log
// lines. Doesn't go busy, and reports through the callbacks instead of an event.
bool UserManager::SendTopics(bool p_subscribe, const std::vector<std::string>& p_topics, TopicCallback p_callback,
                             std::function<void()> p_on_end) {
  if (!CheckRunable(p_subscribe ? "Subscribe" : "Unsubscribe", false)) return false;
  auto login = ValidLogin();
  if (!login) {
    PopInfo(PopupType::NotLogin);
    return false;
  }
  auto params = std::make_shared<StringMap>();
  params->Set("topics", JoinTopics(p_topics));
  // Without a push service this is "", and the request is sent all the same.
  params->Set("reg_token", PushToken());
  params->Set("appid", ZarnSDK::Config()->AppId);
  params->Set("game_open_id", login->game_open_id);
  params->Set("access_token", login->access_token);
  Send(p_subscribe ? WebAPI::Subscribe : WebAPI::Unsubscribe, HttpVerb::POST, std::move(params),
       [p_subscribe, p_topics, cb = std::move(p_callback), end = std::move(p_on_end)](UserManager& self, const std::shared_ptr<ResultInfo>& info) {
         // A network failure shows a popup and skips p_callback, since there is no server verdict
         // to pass on.
         if (info->ioerror()) {
           self.PopInfo(PopupType::NoNetwork);
         } else if (cb) {
           GuardedCallback(p_subscribe ? "ZarnSDK.User.Subscribe" : "ZarnSDK.User.Unsubscribe", [&] { cb(info->success, p_topics); });
         }
         // Outside the branches above, so it runs after success, refusal and network failure
         // alike; a caller can use it to release what it held during the request.
         if (end) GuardedCallback(p_subscribe ? "ZarnSDK.User.Subscribe" : "ZarnSDK.User.Unsubscribe", end);
       });
  return true;
}

}  // namespace com::zarn::sdk
