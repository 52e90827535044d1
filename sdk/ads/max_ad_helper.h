#pragma once
// The ad service on the mediation SDK: one `AdUnit` per rewarded or interstitial unit id, one
// `BannerAd` per banner unit id. Loads the configured units once the mediation SDK is up, plays
// an ad at once when it is ready or loads it and plays it when the load completes, retries failed
// loads after 2, 4, 8, 16, 32, then 64 s, and turns every revenue report into an `AdPaidInfo`.
//
// An SDK module (order 40): `ZarnSDK::Initialize` builds it and `ZarnSDK::Ad()` returns it.
// Everything runs on the main thread; the mediation SDK's events arrive there.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/object.h"
#include "platform/services/ad_mediation.h"
#include "sdk/ads/advert_manager.h"
#include "sdk/core/sdk_modules.h"
#include "sdk/core/zarn_config.h"

namespace com::zarn::sdk {

class ZarnSDK;

class MaxAdHelper : public AdvertManager, public HoldOnInitAttribute {
 public:
  class AdUnit {
   public:
    static constexpr const char* TAG = "ZarnSDK.Ad.AdUnit";
    AdUnit(MaxAdHelper* p_helper, std::string p_ad_uid, bool p_is_reward)
        : helper_(p_helper), ad_uid_(std::move(p_ad_uid)), is_reward_(p_is_reward) {}

    bool play_onload() const { return play_onload_; }
    bool is_played() const { return is_played_; }
    bool is_reward() const { return is_reward_; }
    const std::string& ad_uid() const { return ad_uid_; }
    // The mediation SDK's readiness for this unit.
    bool is_loaded() const;

    void Load(bool p_play_onload);
    // The retry form: `play_onload` as it is when the retry runs.
    void Load() { Load(play_onload_); }
    void Play();
    void OnPlayCallback(bool p_succ);

    int failed_count = 0;
    ResultCallback callback;
    Placement placement;

   private:
    MaxAdHelper* helper_;  // the owner, which keeps this unit for its whole life
    std::string ad_uid_;
    bool is_reward_;
    bool play_onload_ = false;
    bool is_played_ = false;
  };

  class BannerAd {
   public:
    BannerAd(std::string p_ad_uid, bool p_is_top) : ad_uid_(std::move(p_ad_uid)), is_top_(p_is_top) {}
    bool is_show() const { return is_show_; }
    bool is_top() const { return is_top_; }
    void Show();
    void Hide();

   private:
    bool is_show_ = false;
    std::string ad_uid_;
    bool is_top_;
    bool inited_ = false;
  };

  explicit MaxAdHelper(const engine::Ref<ZarnSDK>& p_sdk);
  ~MaxAdHelper() override;

  void ShowConsole() override;
  bool IsRewardLoaded(const std::string& p_ad_uid) override;
  void ShowReward(ResultCallback p_callback) override;
  void ShowReward(const std::string& p_ad_uid, ResultCallback p_callback) override;
  void ShowRewardForPlacement(const Placement& p_placement, ResultCallback p_callback) override;
  void ShowRewardForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback) override;
  bool IsInsertLoaded(const std::string& p_ad_uid) override;
  void ShowInsert(ResultCallback p_callback) override;
  void ShowInsert(const std::string& p_ad_uid, ResultCallback p_callback) override;
  void ShowInsertForPlacement(const Placement& p_placement, ResultCallback p_callback) override;
  void ShowInsertForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback) override;
  bool IsBannerShow(const std::string& p_ad_uid) override;
  void ShowBanner(const std::string& p_ad_uid, bool p_top) override;
  void HideBanner(const std::string& p_ad_uid) override;

  // Inspection (tests).
  const AdUnit* FindUnit(const std::string& p_ad_uid) const;
  const BannerAd* FindBanner(const std::string& p_ad_uid) const;

 private:
  void OnInit();
  void OnSdkInited();
  void InitReward();
  void InitInsert();
  void InitBanner();
  AdUnit& GetUnit(const std::string& p_uid, bool p_is_reward);
  BannerAd* GetBanner(const std::string& p_uid, bool p_auto_create, bool p_is_top);
  // The id to use: `p_ad_uid`, else the configured one; empty (with a warning) when both are.
  std::optional<std::string> UnitId(const std::string& p_ad_uid, const std::string& p_configured, const char* p_operation);
  void ShowForPlacement(const std::string& p_ad_uid, const Placement& p_placement, ResultCallback p_callback, bool p_reward);
  // The show's refusal: false on the next frame, never inside the call.
  void RefuseShow(ResultCallback p_callback);

  void OnLoaded(const std::string& p_id, bool p_reward);
  void OnLoadFailed(const std::string& p_id, const std::optional<services::AdErrorInfo>& p_error, bool p_reward);
  void OnDisplayFailed(const std::string& p_id, const std::optional<services::AdErrorInfo>& p_error, bool p_reward);
  void OnRewardHidden(const std::string& p_id);
  void OnInsertHidden(const std::string& p_id);
  void OnRewardReceived(const std::string& p_id);
  void OnBannerLoaded(const std::string& p_id);
  void OnBannerLoadFailed(const std::string& p_id, const std::optional<services::AdErrorInfo>& p_error);
  void OnRevenuePaid(const std::string& p_id, const std::optional<services::AdInfo>& p_info);

  ZarnConfig::AdConfig config_;
  std::map<std::string, std::unique_ptr<AdUnit>> video_ads_;
  std::map<std::string, std::unique_ptr<BannerAd>> banner_ads_;
  // Handlers given to outside events and delayed retries hold this weakly: once the helper is
  // gone they do nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace com::zarn::sdk
