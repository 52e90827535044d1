#pragma once
// The SDK's ad service as the game logic sees it (`ZarnSDK::Ad()`): rewarded videos,
// interstitials ("insert") and banners by ad-unit id, and four events.
//
//   ZarnSDK::Ad()->OnPaided += [](const std::shared_ptr<AdPaidInfo>& info) { ... };
//   ZarnSDK::Ad()->ShowReward([](bool granted) { ... });   // empty id: the configured unit
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/delegate.h"
#include "sdk/core/serialize_base.h"

namespace com::zarn::sdk {

class ZarnConfig;

enum class AdSdkType : int32_t { ApplivinMax = 0 };
const char* EnumName(AdSdkType t);

// One paid impression.
class AdPaidInfo : public SerializeBase {
 public:
  AdSdkType sdk_type = AdSdkType::ApplivinMax;
  double amount = 0;
  std::string currency;
  std::string network_name;
  std::string ad_identifier;
  std::string placement;

  static const FieldTable<AdPaidInfo>& Fields();
  std::string ToString() const override;
};

class AdvertManager {
 public:
  static constexpr const char* TAG = "ZarnSDK.Ad";
  using ResultCallback = std::function<void(bool)>;
  using Placement = std::optional<std::string>;

  virtual ~AdvertManager() = default;

  engine::Event<void()> OnInited;
  engine::Event<void(bool)> OnObstructed;
  engine::Event<void(const std::shared_ptr<AdPaidInfo>&)> OnPaided;
  engine::Event<void(const std::string& ad_uid, int error_code, const std::string& message)> OnFailed;

  bool IsInited() const { return inited_; }
  bool obstructed() const { return obstructed_; }

  virtual void ShowConsole() = 0;
  virtual bool IsRewardLoaded(const std::string& p_ad_uid) = 0;
  virtual void ShowReward(ResultCallback p_callback) = 0;
  virtual void ShowReward(const std::string& p_ad_uid, ResultCallback p_callback) = 0;
  virtual void ShowRewardForPlacement(const Placement& p_placement, ResultCallback p_callback) = 0;
  virtual void ShowRewardForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback) = 0;
  virtual bool IsInsertLoaded(const std::string& p_ad_uid) = 0;
  virtual void ShowInsert(ResultCallback p_callback) = 0;
  virtual void ShowInsert(const std::string& p_ad_uid, ResultCallback p_callback) = 0;
  virtual void ShowInsertForPlacement(const Placement& p_placement, ResultCallback p_callback) = 0;
  virtual void ShowInsertForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback) = 0;
  virtual bool IsBannerShow(const std::string& p_ad_uid) = 0;
  virtual void ShowBanner(const std::string& p_ad_uid, bool p_top) = 0;
  virtual void HideBanner(const std::string& p_ad_uid) = 0;

 protected:
  // Runs `p_action` after `p_time` seconds of scaled game time, as a routine of the SDK
  // component; dropped when there is no SDK component or it is destroyed before then.
  void Invoke(std::function<void()> p_action, float p_time);
  void SetObstructed(bool p_bool);
  void SendPaid(const std::shared_ptr<AdPaidInfo>& p_info);
  void SendFailed(const std::string& ad_uid, int error_code, const std::string& message);
  std::shared_ptr<ZarnConfig> GetConfig();
  void SetInited();

 private:
  bool inited_ = false;
  bool obstructed_ = false;
};

}  // namespace com::zarn::sdk
