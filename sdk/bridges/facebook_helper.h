#pragma once
// The social backend "facebook": activates the app with the social SDK (and again on every
// resume), logs mapped app events and purchases, and signs the player in as the login module
// for Facebook accounts: read permissions, then the profile query.
//
// Results reach the one handler registered (the account client's); failures carry "0" (no
// result), "1" (cancelled) or "2" (any other failure) as their code.
#include <memory>
#include <string>

#include "engine/delegate.h"
#include "engine/object.h"
#include "sdk/account/login_interface.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/trace/trace_base.h"

namespace services {
struct SocialLoginResult;
struct SocialGraphResult;
}  // namespace services

namespace com::zarn::sdk {

class FacebookHelper : public TraceBase, public ILoginInterface, public IAppliationPauseInterface, public HoldOnInitAttribute {
 public:
  static constexpr const char* TRACE_NAME = "facebook";
  static constexpr const char* PROFILE_QUERY = "me?fields=email,short_name";

  // The last FacebookHelper made, while it lives (null otherwise).
  static FacebookHelper* Instance();

  explicit FacebookHelper(const engine::Ref<ZarnSDK>& p_sdk);
  ~FacebookHelper() override;
  FacebookHelper(const FacebookHelper&) = delete;
  FacebookHelper& operator=(const FacebookHelper&) = delete;

  // The social SDK finished initialising through this module.
  engine::Event<void()> OnInited;
  // The social SDK reports itself initialised.
  bool IsInited() const;

  std::string GetTraceName() override { return TRACE_NAME; }
  void LogEvent(const std::string& p_event_type, const TraceParamsPtr& p_params) override;
  // A plain purchase: the event type is not mapped.
  void LogPurchaseEvent(const std::string& p_event_type, float p_amount, const std::string& p_currency,
                        const TraceParamsPtr& p_params) override;

  AccountType GetAccountType() override { return AccountType::Facebook; }
  void Login() override;
  // Keeps the first handler; a later one is refused with an error line.
  void RegisteOnLoginResult(OnLoginResultHandler p_handler) override;

  // Activates the app again on resume.
  void OnApplicationPause(bool p_pause) override;

 private:
  void ActivateApp();
  void OnInitComplete();
  void OnLoginHandler(const services::SocialLoginResult* p_result);
  void OnProfileHandler(const services::SocialGraphResult& p_result);
  void Report(bool p_succ, const std::string& p_uid, const std::string& p_token, const std::string& p_email,
              const std::shared_ptr<StringMap>& p_params);
  bool ForceLogin() const;

  engine::Ref<ZarnSDK> zarnsdk_;
  OnLoginResultHandler login_handler_;
  // The first initialisation is under way: a resume meanwhile starts no second one.
  bool init_pending_ = false;
  // Held weakly by every callback handed to the social SDK.
  std::shared_ptr<FacebookHelper*> life_ = std::make_shared<FacebookHelper*>(this);
};

}  // namespace com::zarn::sdk
