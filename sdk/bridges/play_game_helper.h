#pragma once
// The login module for games-service accounts: configures and activates the games platform on
// every sign-in (id token and e-mail requested), signs the local user in and reports the user
// id, the id token and the e-mail.
//
// Every failure, an exception at any step included, ends in one report with code "0".
#include <memory>
#include <optional>
#include <string>

#include "engine/object.h"
#include "sdk/account/login_interface.h"
#include "sdk/core/sdk_modules.h"

namespace com::zarn::sdk {

class PlayGameHelper : public ILoginInterface, public HoldOnInitAttribute {
 public:
  static constexpr const char* TAG = "ZarnSDK.PlayGame";

  explicit PlayGameHelper(const engine::Ref<ZarnSDK>& p_sdk);
  PlayGameHelper(const PlayGameHelper&) = delete;
  PlayGameHelper& operator=(const PlayGameHelper&) = delete;

  AccountType GetAccountType() override { return AccountType::PlayGame; }
  void Login() override;
  // Keeps the first handler; a later one is refused with an error line.
  void RegisteOnLoginResult(OnLoginResultHandler p_handler) override;

 private:
  struct Outcome {
    bool succ = false;
    std::string uid, token, email;
  };
  // The sign-in's end: the log line and the outcome; may throw (the games service's getters).
  Outcome ResultStep(bool p_success, const std::string& p_message);
  static Outcome Failure(const std::exception& p_ex);
  static Outcome Failure(const std::string& p_full_text, const std::string& p_message);
  void OnAuthenticated(bool p_success, const std::optional<std::string>& p_message);
  void Report(const Outcome& p_outcome);

  OnLoginResultHandler login_handler_;
  std::shared_ptr<PlayGameHelper*> life_ = std::make_shared<PlayGameHelper*>(this);
};

}  // namespace com::zarn::sdk
