#pragma once
// The sample game logic's account road, as a component: once the SDK's init has ended it
// registers a player by e-mail (typing the code the service sent), logs out, logs in by e-mail
// and password, then logs in again with the cached token. Each result goes to the log as one
// "AccountSample.<step>" line (never an identifier, token or password).
//
//   auto flow = engine::SceneObject::Create("sample")->AddComponent<AccountSampleFlow>();
//   flow->email = "player@example.com";
//   flow->password = "Sample123";
//   flow->verify_code = "<the code the service sends>";
//   flow->Begin();
//   // ... run frames until flow->finished(); flow->succeeded() tells the outcome.
#include <memory>
#include <string>

#include "engine/delegate.h"
#include "engine/scene.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UserManager;

class AccountSampleFlow : public engine::Component {
 public:
  static constexpr const char* TAG = "AccountSample";

  enum class Stage { Idle, WaitInit, Register, Verify, Logout, LoginEmail, LoginAuth, Done, Failed };

  AccountSampleFlow() = default;
  AccountSampleFlow(const AccountSampleFlow&) = delete;
  AccountSampleFlow& operator=(const AccountSampleFlow&) = delete;

  // Set before Begin.
  std::string email = "player@example.com";
  std::string password = "Sample123";
  std::string verify_code;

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

  Stage stage_ = Stage::Idle;
  std::shared_ptr<UserManager> user_;
  bool subscribed_ = false;
};

}  // namespace com::zarn::sdk
