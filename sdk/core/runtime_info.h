#pragma once
// The SDK's runtime state: the device's language, region and id, the server's regions and
// translations, the player's location and whether a player is logged in.
#include <functional>
#include <memory>
#include <string>

#include "engine/delegate.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class RuntimeInfo : public SerializeBase, public std::enable_shared_from_this<RuntimeInfo> {
 public:
  RuntimeInfo();

  std::string language;
  std::string region_code;
  std::string device_id;

  bool UseGUI() const { return use_gui_; }
  void set_UseGUI(bool v) { use_gui_ = v; }
  const RegionList& RegionInfos() const { return region_infos_; }
  void set_RegionInfos(RegionList v) { region_infos_ = std::move(v); }
  const std::shared_ptr<StringMap>& TranslateInfo() const { return translate_info_; }
  void set_TranslateInfo(std::shared_ptr<StringMap> v) { translate_info_ = std::move(v); }
  bool HasTranslateInfo() const { return has_translate_info_; }
  void set_HasTranslateInfo(bool v) { has_translate_info_ = v; }
  bool IsLogin() const { return is_login_; }
  void set_IsLogin(bool v) { is_login_ = v; }
  const std::shared_ptr<LocationInfo>& location() const { return location_; }
  void set_location(std::shared_ptr<LocationInfo> v) { location_ = std::move(v); }

  // Stores the three device strings and writes one info line.
  void SetClientInfo(std::string p_device_id, std::string p_language, std::string p_region_code);
  // Takes the translations and the regions of an init or translation answer; an empty part
  // keeps what was there. Both are replaced, never merged.
  void SetRegionInfo(const std::shared_ptr<RegionArray>& p_region);
  void SetLocaltion(std::shared_ptr<LocationInfo> p_location);
  void SetUseGUI() { use_gui_ = true; }

  // Follows the SDK's init: calls OnInit at once when the SDK has inited, otherwise when
  // `onInited` fires. `subscribeUser` joins this object's account handlers to the account
  // client (see SubscribeAccount); it runs once, from the first OnInit.
  template <class InitEvent>
  void WatchInit(bool isInited, InitEvent& onInited, std::function<void(RuntimeInfo&)> subscribeUser);

  // Joins OnLoginResult, OnLogoutResult and OnDeleteResult to the account client's events.
  template <class LoginEvent, class LogoutEvent, class DeleteEvent>
  void SubscribeAccount(LoginEvent& onLogin, LogoutEvent& onLogout, DeleteEvent& onDelete);

  void OnInit(bool succ);
  void OnLoginResult(const std::shared_ptr<ResultInfo>& p_info);
  void OnLogoutResult();
  void OnDeleteResult(const std::shared_ptr<ResultInfo>& p_info);

  static const FieldTable<RuntimeInfo>& Fields();
  std::string ToString() const override;

 private:
  // Handlers hold the object weakly; it must be owned by a shared pointer.
  std::weak_ptr<RuntimeInfo> SharedSelf();

  bool use_gui_ = false;
  RegionList region_infos_;
  std::shared_ptr<StringMap> translate_info_;
  bool has_translate_info_ = false;
  bool is_login_ = false;
  std::shared_ptr<LocationInfo> location_;
  std::function<void(RuntimeInfo&)> subscribe_user_;
  bool user_subscribed_ = false;
};

template <class InitEvent>
void RuntimeInfo::WatchInit(bool isInited, InitEvent& onInited, std::function<void(RuntimeInfo&)> subscribeUser) {
  subscribe_user_ = std::move(subscribeUser);
  if (isInited) {
    OnInit(true);
    return;
  }
  std::weak_ptr<RuntimeInfo> weak = SharedSelf();
  onInited.Add([weak](bool succ) {
    if (auto self = weak.lock()) self->OnInit(succ);
  });
}

template <class LoginEvent, class LogoutEvent, class DeleteEvent>
void RuntimeInfo::SubscribeAccount(LoginEvent& onLogin, LogoutEvent& onLogout, DeleteEvent& onDelete) {
  std::weak_ptr<RuntimeInfo> weak = SharedSelf();
  onLogin.Add([weak](const auto& info) {
    if (auto self = weak.lock()) self->OnLoginResult(info);
  });
  onLogout.Add([weak]() {
    if (auto self = weak.lock()) self->OnLogoutResult();
  });
  onDelete.Add([weak](const auto& info) {
    if (auto self = weak.lock()) self->OnDeleteResult(info);
  });
}

}  // namespace com::zarn::sdk
