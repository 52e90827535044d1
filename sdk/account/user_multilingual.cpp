// The account client's translation fetch.
#include <fmt/format.h>

#include "engine/log.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"

namespace com::zarn::sdk {

// True means only that the request was handed to Send; the outcome arrives through
// OnMultilingualInited. Translations already held give false, with no request and no event.
bool UserManager::GetMultilingual() {
  auto runtime = ZarnSDK::Runtime();
  if (runtime && runtime->HasTranslateInfo()) return false;
  if (!CheckRunable("GetMultLanguage", true)) return false;
  SwitchBusy(true, BusyReason::MultLanguage);
  auto params = std::make_shared<StringMap>();
  // runtime may be null here, since the first check lets that through; the language is then sent
  // empty.
  params->Set("language", runtime ? runtime->language : std::string());
  Send(WebAPI::MultLanguage, HttpVerb::GET, std::move(params), &UserManager::OnMultilingualAnswer);
  return true;
}

void UserManager::OnMultilingualAnswer(const std::shared_ptr<ResultInfo>& p_info) {
  SwitchBusy(false, BusyReason::MultLanguage);
  if (p_info && p_info->success) {
    // A success of another result type, or without data, stores nothing, yet the event below still
    // fires.
    if (auto lang = std::dynamic_pointer_cast<LanguageInfo>(p_info); lang && lang->data)
      if (auto runtime = ZarnSDK::Runtime()) runtime->SetRegionInfo(lang->data);
  } else if (p_info) {
    engine::Log::Warning(fmt::format("{0}.GetMultilingual failed:{1}, {2}", TAG, p_info->error, p_info->message));
  }
  OnMultilingualInited.Invoke(p_info);
}

}  // namespace com::zarn::sdk
