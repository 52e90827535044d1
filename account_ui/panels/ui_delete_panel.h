#pragma once
// The account deletion confirmation: sure deletes the logged-in account and puts the interface
// back in login mode.
#include <memory>

#include "account_ui/panels/ui_panel.h"
#include "sdk/core/records.h"

namespace com::zarn::sdk {

class UIDeletePanel : public UIPanel {
 public:
  void Awake() override;
  void OnDestroy() override;
  engine::Ref<ShowAnim> GetShowAnim() override;
  void OnClickSureHandler() override;
  void OnDeleteResultHandler(const std::shared_ptr<ResultInfo>& p_info);

 private:
  bool __subscribed = false;
};

}  // namespace com::zarn::sdk
