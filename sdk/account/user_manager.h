#pragma once
// The SDK's account client, reached as `ZarnSDK::User()`. It serves one operation at a time:
// each public operation passes the run guard, switches the busy state on, hands one request to
// the web-service client and returns at once whether it started. The outcome arrives later
// through one of the events below, always after the busy state is off again; refusals that
// the user must see come as `OnPopInfo` notices inside the call, the others as error lines.
//
//   auto user = ZarnSDK::User();
//   user->OnLoginResult += [](const std::shared_ptr<ResultInfo>& r) { ... };
//   if (!user->LoginEmail("player@example.com", "Secret123")) { /* refused, already reported */ }
//
// The class is split by area: state, run guard, busy state and module results
// (user_manager.cpp), verification codes (user_verify.cpp), logins and logout
// (user_login.cpp), registrations (user_regist.cpp) and the bind request (user_bind.cpp).
// It must be owned by a shared pointer: answers and module results reach it through weak
// handles, so nothing calls a client that is gone.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/delegate.h"
#include "sdk/account/login_interface.h"
#include "sdk/account/popup_type.h"
#include "sdk/core/busy_reason.h"
#include "sdk/core/define.h"
#include "sdk/core/string_map.h"
#include "sdk/core/records.h"
#include "sdk/core/web_api.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {

class LocalCache;

class UserManager : public std::enable_shared_from_this<UserManager> {
 public:
  static constexpr const char* TAG = Define::TAG_USER;
  // An operation may override a busy state this old (seconds on the monotonic clock).
  static constexpr int64_t BUSY_OVERRIDE_SECONDS = 30;
  static constexpr int32_t EMAIL_VERIFY_SECONDS = 180;
  static constexpr int32_t PHONE_VERIFY_SECONDS = 60;
  static constexpr int32_t OTHER_VERIFY_SECONDS = 300;
  // The shortest SMS code a phone login sends, in UTF-16 code units.
  static constexpr size_t PHONE_CODE_MIN_LENGTH = 4;

  using ResultEvent = engine::Event<void(const std::shared_ptr<ResultInfo>&)>;

  UserManager();
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  // Installs the account client into the SDK entry's links (done once at load; idempotent).
  static bool Link();

  // ---- events ----
  ResultEvent OnLoginResult;
  engine::Event<void()> OnLogoutResult;
  ResultEvent OnRegistResult;
  // The code request's result, the channel and the account it went to.
  engine::Event<void(const std::shared_ptr<ResultInfo>&, AccountType, const std::string&)> OnSendVerifyResult;
  ResultEvent OnDeleteResult;
  ResultEvent OnBindResult;
  engine::Event<void(bool, BusyReason)> OnBusySwitch;
  ResultEvent OnResetPasswordResult;
  engine::Event<void(bool)> OnFindBackPasswordVerifyResult;
  ResultEvent OnFindBackPasswordResult;
  engine::Event<void(PopupType)> OnPopInfo;
  ResultEvent OnUploadAvatarResult;
  ResultEvent OnGetQuestionResult;
  ResultEvent OnConfirmQuestionResult;
  ResultEvent OnMultilingualInited;

  // ---- state, run guard, busy state (user_manager.cpp) ----
  bool IsBusying() const { return is_busying_; }
  // SDK-internal: the end of the SDK's first init request. Creates the local cache and joins
  // the login modules.
  void OnInited();
  // SDK-internal: raises OnBusySwitch every time; records and logs only real changes.
  void SwitchBusy(bool p_busy, BusyReason p_reason);
  // SDK-internal: whether an operation named `p_api_name` may run now (reports a refusal).
  bool CheckRunable(const std::string& p_api_name, bool p_check_busy);
  // SDK-internal: the result handler of every login module and of the Google sign-in.
  void OnInternalLoginResult(AccountType p_type, bool succ, const std::string& p_uid, const std::string& p_token,
                             const std::string& p_social_email, const std::shared_ptr<StringMap>& p_params);

  // ---- verification codes (user_verify.cpp) ----
  bool ResendVerify(AccountType p_type);
  // Routes the user's code to the flow in progress; true once the run guard passed.
  bool FinishVerify(AccountType p_type, const std::string& p_code);
  // Seconds left on the pending code's resend hold (negative once passed); 0 for another channel.
  int32_t GetVerifyRemainSeconds(AccountType p_type);
  int32_t GetVerifyValidTotalSeconds(AccountType p_type) const;

  // ---- logins and logout (user_login.cpp) ----
  bool LoginEmail(const std::string& p_email, const std::string& p_password);
  // Starts the SMS code request of a phone login; FinishVerify(Phone, code) then logs in.
  bool LoginPhoneNo(const std::string& p_phone_number);
  // The Google sign-in through the publisher's plug-in.
  bool LoginOriginal();
  bool LoginFacebook();
  bool LoginOriginalGame();
  // Token relogin with the cached login.
  bool LoginAuth();
  // Token relogin when a valid login is cached, else the outside-service sign-in.
  bool LoginAuthWithOriginal();
  bool LoginAuthWithOriginalGame();
  bool LoginAuthWithFacebook();
  // Drops the cached login, tells the service and raises OnLogoutResult at once.
  bool Logout();

  // ---- registrations (user_regist.cpp) ----
  // Start the code request; FinishVerify(Email or Phone, code) then sends the registration.
  bool RegistEmail(const std::string& p_email, const std::string& p_password, bool p_agree_marketing, const std::string& p_username = "",
                   const std::string& p_firstname = "", const std::string& p_lastname = "", const std::string& p_avatar_id = "");
  bool RegistPhone(const std::string& p_phone_number, bool p_agree_marketing, const std::string& p_username = "",
                   const std::string& p_firstname = "", const std::string& p_lastname = "", const std::string& p_avatar_id = "");
  NextOnRegisterFinish GetNextActionOnRegistFinish() const;

  // ---- account upkeep (user_upkeep.cpp) ----
  // Answer lists may be null (missing); a null entry among those sent is refused.
  using QuestionList = QuestionInfo::QuestionList;
  // Start the code request; FinishVerify(Email or Phone, code) then sends the bind.
  bool BindEmail(const std::string& p_email);
  bool BindPhoneNo(const std::string& p_phone_number);
  // Outside-service sign-ins whose result is bound to the logged-in account.
  bool BindOriginal();
  bool BindOriginalGame();
  bool BindFacebook();
  // Whether an account name is free; `p_cover` shows the busy cover while it runs.
  bool CheckUsable(const std::string& p_value, std::function<void(bool, const std::string&)> p_callback, bool p_cover);
  bool SendVerifyFindBackPassword(AccountType p_account_type, const std::string& p_account);
  bool FindBackPassword(const std::string& p_password);
  bool GetQuestionsForVerify(const std::string& p_email);
  bool ConfirmQuestionsForVerify(const std::string& p_email, const QuestionList& p_answer_list);
  bool ResetPassword(const std::string& p_new, const std::string& p_old);
  bool GetQuestionsForUpdate();
  bool ConfirmQuestionsForUpdate(const QuestionList& p_answer_list);
  bool UploadAvatar(const std::vector<uint8_t>& p_avatar, const std::string& p_type);
  bool DeleteAccount(AccountType p_type, const std::string& p_account);
  bool DeleteAccount();
  // SDK-internal (remote push): the device's push registration id and its topics.
  bool UploadRegistrationId(const std::string& p_rid, int32_t p_type);
  using TopicCallback = std::function<void(bool, const std::vector<std::string>&)>;
  // `p_on_end` runs after every answer, a network failure included (the callback does not).
  bool Subscribe(const std::vector<std::string>& p_topics, TopicCallback p_callback, std::function<void()> p_on_end = nullptr);
  bool Unsubscribe(const std::vector<std::string>& p_topics, TopicCallback p_callback, std::function<void()> p_on_end = nullptr);

  // ---- translations (user_multilingual.cpp) ----
  // Fetches the translations and regions when the SDK holds no translations yet; false when it
  // holds some (no guard, log or notice) or when the run guard refuses.
  bool GetMultilingual();

  // ---- the cached login ----
  // The cache's own LoginInfo (shared with the client), or null before OnInited or when none.
  std::shared_ptr<LoginInfo> GetLoginInfo();
  void ClearLoginInfo();

 private:
  friend class UserManagerTestPeer;
  using AnswerFn = std::function<void(UserManager&, const std::shared_ptr<ResultInfo>&)>;

  void OnMultilingualAnswer(const std::shared_ptr<ResultInfo>& p_info);

  // Verification.
  bool SendVerify(AccountType p_type, const std::string& p_account);
  void CheckVerifyValid(AccountType p_type, const std::string& p_account, const std::string& p_code, AnswerFn p_handler);
  void ClearVerify();
  void OnSendVerifyAnswer(AccountType p_type, const std::shared_ptr<ResultInfo>& p_info);
  void OnFindBackVerifyAnswer(const std::shared_ptr<ResultInfo>& p_info);

  // Logins.
  bool Login(AccountType p_type, const std::string& p_account, const std::string& p_token, const std::shared_ptr<StringMap>& p_thrid_info);
  bool InternalLoginOriginal(ProcessType p_process);
  bool InternalLoginOriginalGame(ProcessType p_process);
  // Starts a module's sign-in with the busy state on; a throwing module switches it off again.
  void StartModuleLogin(ILoginInterface& p_module, ProcessType p_process);
  void OnLoginAnswer(const std::shared_ptr<ResultInfo>& p_info);
  void OnLoginAuthAnswer(const std::shared_ptr<ResultInfo>& p_info);
  // The sign-in that replaces an expired token, by the cached account-type code; true when one started.
  bool RelaunchSignIn(int32_t p_account_type);

  // Registrations.
  void InternalRegistEmail(const std::string& p_email, const std::string& p_code);
  void InternalRegistPhone(const std::string& p_phone, const std::string& p_code);
  // Keeps the profile of a registration that waits for its verification code.
  void KeepRegistProfile(bool p_agree_marketing, const std::string& p_username, const std::string& p_firstname,
                         const std::string& p_lastname, const std::string& p_avatar_id);
  // The fields both registrations send after the account's own: language to avatar id.
  void AddRegistProfile(StringMap& p_params) const;
  void OnRegistEmailAnswer(const std::shared_ptr<ResultInfo>& p_info);
  void OnRegistPhoneAnswer(const std::shared_ptr<ResultInfo>& p_info);

  // The bind request (the end of a bind flow).
  bool Bind(AccountType p_type, const std::string& p_account, const std::string& p_token, const std::string& p_social_email);
  void OnBindAnswer(const std::shared_ptr<ResultInfo>& p_info);

  // Upkeep answers.
  bool SendTopics(bool p_subscribe, const std::vector<std::string>& p_topics, TopicCallback p_callback, std::function<void()> p_on_end);
  void OnDeleteAnswer(const std::shared_ptr<ResultInfo>& p_info);
  void OnUploadRegistrationAnswer(const std::string& p_rid, const std::shared_ptr<ResultInfo>& p_info);

  // Helpers.
  // The cached login when it is valid, else null.
  std::shared_ptr<LoginInfo> ValidLogin();
  void PopInfo(PopupType p_type) { OnPopInfo.Invoke(p_type); }
  // Sends one request whose answer reaches `p_handler` while this client lives.
  void Send(WebAPI p_api, HttpVerb p_verb, std::shared_ptr<StringMap> p_params, AnswerFn p_handler);
  // The fields every request of this client takes from the runtime state.
  static std::string Language();
  static std::string Country();
  static std::string DeviceId();

  std::shared_ptr<LocalCache> catch_;
  bool is_busying_ = false;
  // Per reason, the monotonic time at which it switched the client from idle to busy.
  std::map<BusyReason, double> busy_times_;
  VerifyInfo verify_info_;
  OpreateInfo opreate_info_;
  std::shared_ptr<ILoginInterface> facebook_;
  std::shared_ptr<ILoginInterface> playgame_;
  std::shared_ptr<ILoginInterface> gamecenter_;
  // Whole monotonic seconds at the last switch from idle to busy.
  int64_t busy_record_ = 0;
  bool inited_ = false;
};

}  // namespace com::zarn::sdk
