#pragma once
// The sample game logic's account road, as a component: once the SDK's init has ended it
// registers a player by e-mail (typing the code the service sent), logs out, logs in by e-mail
// and password, then logs in again with the cached token. With `upkeep` on it goes on: fetches
// the translations, checks that its e-mail is taken, binds a phone number (with the code) and
// the Facebook account, sets its security questions, uploads the avatar the picker saved, logs
// out, recovers the password by an e-mail code, logs in with it, changes it, logs out and in
// again, deletes the account and sees a login fail with 404. Each result goes to the log as one
// "AccountSample.<step>" line (never an identifier, token, code or password).
//
//   auto flow = engine::SceneObject::Create("sample")->AddComponent<AccountSampleFlow>();
//   flow->email = "player@example.com";
//   flow->password = "Sample123";
//   flow->verify_code = "<the code the service sends>";
//   flow->Begin();
//   // ... run frames until flow->finished(); flow->succeeded() tells the outcome.
#include <memory>
#include <string>
#include <vector>

#include "engine/delegate.h"
#include "engine/scene.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UserManager;

class AccountSampleFlow : public engine::Component {
 public:
  static constexpr const char* TAG = "AccountSample";

  enum class Stage {
    Idle, WaitInit, Register, Verify, Logout, LoginEmail, LoginAuth,
    // The upkeep road.
    Multilingual, CheckUsable, BindPhoneCode, BindPhone, BindFacebook, Questions, ConfirmQuestions, ChooseAvatar, UploadAvatar,
    LogoutForRecovery, RecoveryCode, RecoveryCheck, Recovery, LoginRecovered, ResetPassword, LogoutAfterReset, LoginReset, Delete,
    LoginDeleted,
    Done, Failed
  };

  AccountSampleFlow() = default;
  AccountSampleFlow(const AccountSampleFlow&) = delete;
  AccountSampleFlow& operator=(const AccountSampleFlow&) = delete;

  // Set before Begin.
  std::string email = "player@example.com";
  std::string password = "Sample123";
  std::string verify_code;
  // The upkeep road after the relogin (off: the road ends with the relogin).
  bool upkeep = true;
  std::string phone = "44-7700900123";
  std::string recovered_password = "Sample456";
  std::string reset_password = "Sample789";

  // Starts the road, at once when the SDK's init has ended, else when it ends. Once only.
  void Begin();

  Stage stage() const { return stage_; }
  bool finished() const { return stage_ == Stage::Done || stage_ == Stage::Failed; }
  bool succeeded() const { return stage_ == Stage::Done; }
  // Raised once at the end, with whether every step succeeded.
  engine::Event<void(bool)> OnFinished;

  void OnDestroy() override;

 private:
  void OnSdkInited(bool p_succ);
  void Run();
  void StartLoginEmail();
  void OnSendVerifyResult(const std::shared_ptr<ResultInfo>& p_info, AccountType p_type, const std::string& p_account);
  void OnRegistResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnLoginResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnLogoutResult();
  void OnRegistered(const std::shared_ptr<ResultInfo>& p_info);
  // Writes the step's result line; false (and the road fails) when it did not succeed.
  bool Report(const char* p_step, const std::shared_ptr<ResultInfo>& p_info);
  void Fail(const std::string& p_why);
  void Finish(bool p_ok);
  void Subscribe();
  void Unsubscribe();
  // The upkeep road.
  void StartUpkeep();
  void StartCheckUsable();
  void OnUsable(bool p_usable);
  void StartBindFacebook();
  void StartQuestions();
  void StartChooseAvatar();
  void OnOriginalEvent(const std::vector<std::string>& p_params);
  void OnMultilingualInited(const std::shared_ptr<ResultInfo>& p_info);
  void OnBindResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnGetQuestionResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnConfirmQuestionResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnUploadAvatarResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnFindBackPasswordVerifyResult(bool p_ok);
  void OnFindBackPasswordResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnResetPasswordResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnDeleteResult(const std::shared_ptr<ResultInfo>& p_info);

  Stage stage_ = Stage::Idle;
  std::shared_ptr<UserManager> user_;
  bool subscribed_ = false;
};

}  // namespace com::zarn::sdk
